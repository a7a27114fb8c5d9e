#pragma once

#include "ice176.h"
#include "jid.h"
#include "task.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtXml/QDomElement>

class QDomDocument;

namespace XMPP {

class JingleRtpPayloadParameter {
public:
    QString name;
    QString value;

    bool operator==(const JingleRtpPayloadParameter &o) const { return name == o.name && value == o.value; }
};

// One RTP payload type as the call sessions offer and accept it; id -1 marks it invalid.
class JingleRtpPayload {
public:
    int id = -1;
    QString name;
    int clockrate = -1;
    int channels = -1;
    int ptime = -1;
    int maxptime = -1;
    QList<JingleRtpPayloadParameter> parameters;

    bool isValid() const { return id != -1; }
    bool operator==(const JingleRtpPayload &o) const;
};

class JingleRtpReason {
public:
    enum Condition {
        AlternativeSession = 0,
        Busy,
        Cancel,
        ConnectivityError,
        Decline,
        Expired,
        FailedApplication,
        FailedTransport,
        GeneralError,
        Gone,
        IncompatibleParameters,
        MediaError,
        SecurityError,
        Success,
        Timeout,
        UnsupportedApplications,
        UnsupportedTransports
    };

    int condition = -1;
    QString text;
};

class JingleRtpContent {
public:
    QString creator;
    QString disposition;
    QString name;
    QString senders;

    struct Description {
        QString media;
        QList<JingleRtpPayload> payloadTypes;
    } description;

    struct Transport {
        QString ufrag;
        QString pwd;
        bool ice2 = false;
        bool gatheringComplete = false;
        bool iceZero = false;
        QList<Ice176::Candidate> candidates;
    } transport;
};

// One Jingle RTP request, as sent or as received.
class JingleRtpEnvelope {
public:
    QString action;
    QString initiator;
    QString responder;
    QString sid;
    QList<JingleRtpContent> contents;
    JingleRtpReason reason;
};

QDomElement payloadInfoToXml(QDomDocument *doc, const JingleRtpPayload &info);
JingleRtpPayload payloadInfoFromXml(const QDomElement &e);
QDomElement reasonToXml(QDomDocument *doc, const JingleRtpReason &reason);
JingleRtpReason reasonFromXml(const QDomElement &e);

// Sends one Jingle RTP request and finishes on its reply.
class JT_JingleRtp : public Task {
    Q_OBJECT
public:
    explicit JT_JingleRtp(Task *parent);

    void request(const Jid &to, const JingleRtpEnvelope &envelope);
    bool take(const QDomElement &x) override;

protected:
    void onGo() override;

private:
    Jid m_to;
    QDomElement m_iq;
};

// Takes every Jingle IQ set offered to it and hands on the requests it can read; the
// ones it cannot read are answered with legacy errors here.
class JT_PushJingleRtp : public Task {
    Q_OBJECT
public:
    explicit JT_PushJingleRtp(Task *parent);

    bool take(const QDomElement &x) override;
    bool takesMessages() const override { return false; }
    void respondSuccess(const Jid &to, const QString &id);
    void respondError(const Jid &to, const QString &id, int code, const QString &text);

signals:
    void incomingRequest(const XMPP::Jid &from, const QString &iq_id, const XMPP::JingleRtpEnvelope &envelope);
};

} // namespace XMPP
