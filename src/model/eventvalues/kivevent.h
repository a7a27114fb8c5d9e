#pragma once

#include "jid.h"
#include "kivhttpauthrequest.h"
#include "message.h"
#include "rosterexchangeitem.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSharedPointer>

class KivAccount;
class QDomDocument;
class QDomElement;

class IncomingTransfer;

namespace XMPP {
class FileTransfer;
namespace Jingle {
class Session;
}
} // namespace XMPP

// One thing that arrived for the user and waits to be seen or answered.
class KivEvent : public QObject {
    Q_OBJECT

public:
    using Ptr = QSharedPointer<KivEvent>;

    // The codes are compared throughout the program; 3 is not used.
    enum Type {
        Message = 0,
        Sxe = 1,
        Auth = 2,
        File = 4,
        RosterExchange = 5,
        HttpAuth = 6,
        AvCall = 7,
        Plugin = 8,
        SharedEdit = Sxe,
        Call = AvCall
    };
    Q_ENUM(Type)

    explicit KivEvent(KivAccount *account);
    KivEvent(const KivEvent &from);
    ~KivEvent() override;

    bool originLocal() const { return originLocal_; }
    void setOriginLocal(bool local) { originLocal_ = local; }
    bool late() const { return late_; }
    // In local time when the stamp was given in UTC to be shown so.
    QDateTime timeStamp() const;
    void setTimeStamp(const QDateTime &ts)
    {
        ts_ = ts;
        tsLocalOnRead_ = false;
    }
    XMPP::Jid jid() const { return jid_; }
    void setJid(const XMPP::Jid &jid) { jid_ = jid; }
    KivAccount *account() const { return account_; }

    virtual Type type() const = 0;
    virtual XMPP::Jid from() const = 0;
    virtual void setFrom(const XMPP::Jid &from) = 0;
    // The "event" element of the queue file; the queue adds the account's name.
    virtual QDomElement toXml(QDomDocument *doc) const;
    virtual bool fromXml(KivAccount *account, const QDomElement *element);
    virtual int priority() const;
    virtual QString description() const;
    // A new event owned by the caller, or null for kinds that cannot be copied.
    virtual KivEvent *copy() const;

protected:
    void setLate(bool late) { late_ = late; }
    // A stamp kept in UTC and turned into local time when read: converting it for every
    // message that comes in asks for the time zone each time.
    void setTimeStampUtc(const QDateTime &utc)
    {
        ts_ = utc;
        tsLocalOnRead_ = true;
    }

private:
    bool originLocal_ = false;
    bool late_ = false;
    bool tsLocalOnRead_ = false;
    QDateTime ts_;
    XMPP::Jid jid_;
    KivAccount *account_;
};

// An incoming message.
class MessageEvent : public KivEvent {
    Q_OBJECT

public:
    explicit MessageEvent(KivAccount *account);
    explicit MessageEvent(const XMPP::Message &message, KivAccount *account = nullptr);
    MessageEvent(const MessageEvent &from);

    Type type() const override;
    XMPP::Jid from() const override;
    void setFrom(const XMPP::Jid &from) override;
    QDomElement toXml(QDomDocument *doc) const override;
    bool fromXml(KivAccount *account, const QDomElement *element) override;
    int priority() const override;
    QString description() const override;
    KivEvent *copy() const override;

    const XMPP::Message &message() const { return message_; }
    void setMessage(const XMPP::Message &message);
    QString nick() const;
    bool sentToChatDlg() const { return sentToChatDlg_; }
    void setSentToChatDlg(bool sent) { sentToChatDlg_ = sent; }
    // What tells this received message apart from every other, kept with its history row
    // so that the same message sent again is known; empty when nothing does for certain.
    QByteArray receivedDigest() const { return receivedDigest_; }
    void setReceivedDigest(const QByteArray &digest) { receivedDigest_ = digest; }

private:
    XMPP::Message message_;
    bool sentToChatDlg_ = false;
    QByteArray receivedDigest_;
};

// An invitation to a shared-editing session.
class SxeEvent : public MessageEvent {
    Q_OBJECT

public:
    SxeEvent(int id, KivAccount *account);

    Type type() const override;
    QDomElement toXml(QDomDocument *doc) const override;
    int id() const { return id_; }

private:
    int id_;
};

// A web site asks the user to confirm an HTTP request (XEP-0070).
class HttpAuthEvent : public MessageEvent {
    Q_OBJECT

public:
    HttpAuthEvent(const KivHttpAuthRequest &request, KivAccount *account);

    Type type() const override;
    QDomElement toXml(QDomDocument *doc) const override;
    QString description() const override;
    const KivHttpAuthRequest &request() const { return request_; }

private:
    KivHttpAuthRequest request_;
};

// A presence-subscription request or answer.
class AuthEvent : public KivEvent {
    Q_OBJECT

public:
    AuthEvent(const XMPP::Jid &from, const QString &authType, KivAccount *account);
    AuthEvent(const AuthEvent &from);

    Type type() const override;
    XMPP::Jid from() const override;
    void setFrom(const XMPP::Jid &from) override;
    QDomElement toXml(QDomDocument *doc) const override;
    bool fromXml(KivAccount *account, const QDomElement *element) override;
    int priority() const override;
    QString description() const override;
    KivEvent *copy() const override;

    QString nick() const { return nick_; }
    void setNick(const QString &nick) { nick_ = nick; }
    QString authType() const { return authType_; }

private:
    XMPP::Jid from_;
    QString nick_;
    QString authType_;
};

// A file offer. The event owns the offered transfer until someone takes it; a Jingle
// session is only referred to.
class FileEvent : public KivEvent {
    Q_OBJECT

public:
    FileEvent(const XMPP::Jid &from, XMPP::FileTransfer *fileTransfer, KivAccount *account);
    ~FileEvent() override;

    // A Jingle offer of files; the event holds it while it is queued.
    static FileEvent *forIncomingTransfer(const XMPP::Jid &from, IncomingTransfer *transfer, KivAccount *account);

    Type type() const override;
    XMPP::Jid from() const override;
    void setFrom(const XMPP::Jid &from) override;
    QDomElement toXml(QDomDocument *doc) const override;
    int priority() const override;
    QString description() const override;
    KivEvent *copy() const override;

    XMPP::FileTransfer *fileTransfer() const;
    IncomingTransfer *incomingTransfer() const;
    // The session of the Jingle offer; null for any other.
    XMPP::Jingle::Session *jingleSession() const;
    XMPP::FileTransfer *takeFileTransfer();
    IncomingTransfer *takeIncomingTransfer();

private:
    XMPP::Jid from_;
    QPointer<XMPP::FileTransfer> transfer_;
    QPointer<IncomingTransfer> incoming_;
};

// A contact suggests changes to the roster.
class RosterExchangeEvent : public KivEvent {
    Q_OBJECT

public:
    RosterExchangeEvent(
        const XMPP::Jid &from, const QList<XMPP::RosterExchangeItem> &items, const QString &text, KivAccount *account);

    Type type() const override;
    XMPP::Jid from() const override;
    void setFrom(const XMPP::Jid &from) override;
    QDomElement toXml(QDomDocument *doc) const override;
    bool fromXml(KivAccount *account, const QDomElement *element) override;
    int priority() const override;
    QString description() const override;

    const QList<XMPP::RosterExchangeItem> &rosterExchangeItems() const { return items_; }
    void setRosterExchangeItems(const QList<XMPP::RosterExchangeItem> &items) { items_ = items; }
    QString text() const { return text_; }

private:
    XMPP::Jid from_;
    QList<XMPP::RosterExchangeItem> items_;
    QString text_;
};

// A notice made by a plug-in; opening it calls the plug-in back.
class PluginEvent : public KivEvent {
    Q_OBJECT

public:
    PluginEvent(int pluginAccountId, const QString &jid, const QString &text, KivAccount *account);

    Type type() const override;
    XMPP::Jid from() const override;
    void setFrom(const XMPP::Jid &from) override;
    QDomElement toXml(QDomDocument *doc) const override;
    QString description() const override;

    void activate();

signals:
    void activated(const QString &jid, int account);

private:
    XMPP::Jid from_;
    QString text_;
    int pluginAccountId_;
};
