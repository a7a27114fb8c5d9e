/*
 * Declares the values that Jingle sessions, contents and transports share: actions, roles, states,
 * transport capabilities, and the data of the jingle element, content attributes, reasons and
 * errors. JingleElement and Reason keep their data behind a shared pointer, and isNull() tells
 * whether there is one, while ContentAttributes is a plain value with public fields. All three are
 * built from a QDomElement and written back with toXml(), which takes the document the new element
 * is made for.
 */
#pragma once

#include "jid.h"
#include "stanza.h"

#include <QtCore/QFlags>
#include <QtCore/QSharedDataPointer>
#include <QtCore/QString>

class QDomDocument;
class QDomElement;

namespace XMPP {
namespace Jingle {

extern const QString NS;
extern const QString ERROR_NS;

// Ordered: a session sends the pending update with the lowest value first, so transport
// negotiation goes ahead of session information, content changes and session actions.
enum class Action {
    NoAction,
    TransportAccept,
    TransportInfo,
    TransportReject,
    TransportReplace,
    SessionInfo,
    ContentAccept,
    ContentAdd,
    ContentModify,
    ContentReject,
    ContentRemove,
    DescriptionInfo,
    SecurityInfo,
    SessionAccept,
    SessionInitiate,
    SessionTerminate
};

// NoAction for a name not in the table; case-sensitive.
Action actionFromName(const QString &name);
QString actionName(Action action);

enum class Origin { None, Both, Initiator, Responder };
Origin negateOrigin(Origin origin);

// Shared by sessions, contents and transports. Transports name the second and third
// states Prepared and Sent.
enum class State {
    // The order carries meaning: callers test ranges such as state() > State::Accepted, which
    // holds from Connecting through Finished, so a new state must go where those tests stay true.
    // Prepared and Sent are the same numbers as ReadyToSend and AwaitingAck, so one switch cannot
    // list both names of a pair.
    Created,
    ReadyToSend,
    AwaitingAck,
    Pending,
    Accepted,
    Connecting,
    Active,
    Finishing,
    Finished,
    Prepared = ReadyToSend,
    Sent = AwaitingAck
};

// Each value is a single bit, so that sets combine with OR: 0x0028 is InOrder together with
// Lossless.
enum class TransportFeature : quint32 {
    IceRouted = 0x0001,
    ServerRouted = 0x0002,
    InOrder = 0x0008,
    Lossy = 0x0010,
    Lossless = 0x0020,
    HighThroughput = 0x0040,
    LowOverhead = 0x0080,
    Streamed = 0x0200,
    Datagrams = 0x0400,
    DataTransfer = 0x0800,
    RealTime = 0x1000
};
Q_DECLARE_FLAGS(TransportFeatures, TransportFeature)

enum JingleErrorCondition { OutOfOrder = 1, TieBreak, UnknownSession, UnsupportedInfo };

// The attributes of one "jingle" element; null when it did not parse.
class JingleElement {
public:
    JingleElement();
    JingleElement(Action action, const QString &sid);
    explicit JingleElement(const QDomElement &e);
    // Copying and destruction are defined out of line because Private is incomplete here, and
    // QSharedDataPointer needs the full type to count references and delete it.
    JingleElement(const JingleElement &other);
    JingleElement &operator=(const JingleElement &other);
    ~JingleElement();

    bool isNull() const { return !d; }
    Action action() const;
    QString sid() const;
    Jid initiator() const;
    Jid responder() const;
    void setInitiator(const Jid &jid);
    void setResponder(const Jid &jid);
    QDomElement toXml(QDomDocument *doc) const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

// The attributes every "content" element has.
class ContentAttributes {
public:
    ContentAttributes() = default;
    ContentAttributes(Origin creator, const QString &name);
    explicit ContentAttributes(const QDomElement &content);

    QDomElement toXml(QDomDocument *doc, const QString &tagName, const QString &ns = QString()) const;

    // Default-built attributes name no creator, yet already let both sides send.
    Origin creator = Origin::None;
    QString name;
    Origin senders = Origin::Both;
    QString disposition;
};

class Reason {
public:
    enum Condition {
        NoReason,
        AlternativeSession,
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

    Reason();
    // Not explicit, so a bare condition such as Reason::Cancel converts wherever a Reason is
    // expected.
    Reason(Condition condition, const QString &text = QString());
    explicit Reason(const QDomElement &e);
    Reason(const Reason &other);
    Reason &operator=(const Reason &other);
    ~Reason();

    bool isNull() const { return !d; }
    Condition condition() const;
    QString text() const;
    QDomElement toXml(QDomDocument *doc) const;

private:
    class Private;
    QSharedDataPointer<Private> d;
};

Stanza::Error makeJingleError(
    QDomDocument *doc, JingleErrorCondition jingleCond, int type, int condition, const QString &text = QString());
Stanza::Error makeTieBreakError(QDomDocument *doc);
void attachJingleErrorCondition(QDomDocument *doc, Stanza::Error &error, JingleErrorCondition jingleCond);

} // namespace Jingle
} // namespace XMPP

Q_DECLARE_OPERATORS_FOR_FLAGS(XMPP::Jingle::TransportFeatures)
