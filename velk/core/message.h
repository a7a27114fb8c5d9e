#pragma once

#include "address.h"
#include "jid.h"
#include "rosterexchangeitem.h"
#include "stanza.h"

#include <QtCore/QDateTime>
#include <QtCore/QExplicitlySharedDataPointer>
#include <QtCore/QMap>
#include <QtCore/QMetaType>
#include <QtCore/QSet>

namespace XMPP {

class BoBData;
class Forwarding;
class HTMLElement;
class HTTPAuthRequest;
class IBBData;
class MUCDecline;
class MUCInvite;
class PubSubItem;
class PubSubRetraction;
class Reference;
class Url;
class XData;

enum MsgEvent { OfflineEvent, DeliveredEvent, DisplayedEvent, ComposingEvent, CancelEvent };
enum ChatState { StateNone, StateActive, StateComposing, StatePaused, StateInactive, StateGone };
enum MessageReceipt { ReceiptNone, ReceiptRequest, ReceiptReceived };

// Reactions (XEP-0444) to the message with the target id.
struct Reactions {
    QString targetId;
    QSet<QString> reactions;
};

// One message stanza with its extensions. Copies share one record and every
// setter writes into it, so a change is seen through all copies; only
// fromStanza gives a handle a record of its own.
class Message {
public:
    enum Type { Chat, Error, Groupchat, Headline, Normal };

    enum ProcessingHint { NoPermanentStore = 1, NoStore = 2, NoCopy = 4, Store = 8 };
    Q_DECLARE_FLAGS(ProcessingHints, ProcessingHint)

    Message();
    Message(const Jid &to);
    Message(const Message &from);
    Message &operator=(const Message &from);
    ~Message();

    bool isNull() const { return !d; }

    Jid to() const;
    Jid from() const;
    QString id() const;
    QString lang() const;
    int type() const;
    QString typeStr() const;
    QString subject(const QString &lang = QString()) const;
    QMap<QString, QString> subjectMap() const;
    QString body(const QString &lang = QString()) const;
    // The bodies by their xml:lang; the empty key holds the one in the message's language.
    QMap<QString, QString> bodyMap() const;
    HTMLElement html(const QString &lang = QString()) const;
    bool containsHTML() const;
    QString thread() const;
    Stanza::Error error() const;
    QDateTime timeStamp() const;
    // The same instant in UTC; unlike timeStamp(), no look at the time zone for a
    // received message.
    QDateTime timeStampUtc() const;
    bool isPureSubject() const;

    void setTo(const Jid &j);
    void setFrom(const Jid &j);
    void setId(const QString &s);
    void setLang(const QString &s);
    void setType(int type);
    void setSubject(const QString &s, const QString &lang = QString());
    void setBody(const QString &s, const QString &lang = QString());
    void setHTML(const HTMLElement &s, const QString &lang = QString());
    void setThread(const QString &s, bool send = false);
    void setError(const Stanza::Error &err);
    void setTimeStamp(const QDateTime &ts, bool delayed = false);

    QList<Url> urlList() const;
    void addUrl(const Url &u);
    void setUrlList(const QList<Url> &list);

    AddressList addresses() const;
    AddressList findAddresses(Address::Type type) const;
    void addAddress(const Address &a);

    RosterExchangeItems rosterExchangeItems() const;

    QString messageReceiptId() const;
    void setMessageReceiptId(const QString &s);
    MessageReceipt messageReceipt() const;
    void setMessageReceipt(MessageReceipt r);

    QString nick() const;
    void setNick(const QString &nick);

    QString eventId() const;
    void setEventId(const QString &id);
    bool containsEvents() const;
    bool containsEvent(MsgEvent e) const;
    void addEvent(MsgEvent e);

    ChatState chatState() const;
    void setChatState(ChatState state);

    QString xsigned() const;
    void setXSigned(const QString &s);
    QString xencrypted() const;
    void setXEncrypted(const QString &s);

    QString invite() const;
    void setInvite(const QString &s);

    QString pubsubNode() const;
    QList<PubSubItem> pubsubItems() const;
    QList<PubSubRetraction> pubsubRetractions() const;

    void setHttpAuthRequest(const HTTPAuthRequest &req);

    XData getForm() const;
    void setForm(const XData &form);

    IBBData ibbData() const;

    QDomElement sxe() const;
    void setSxe(const QDomElement &e);

    QList<BoBData> bobDataList() const;

    QList<int> mucStatusCodes() const;
    QList<MUCInvite> mucInvites() const;
    void addMUCInvite(const MUCInvite &i);
    MUCDecline mucDecline() const;
    QString mucPassword() const;
    void setMUCPassword(const QString &p);
    bool hasMUCUser() const;

    bool spooled() const;
    void setSpooled(bool spooled);
    bool wasEncrypted() const;
    void setWasEncrypted(bool wasEncrypted);
    QString encryptionProtocol() const;
    void setEncryptionProtocol(const QString &protocol);
    // Never on the wire: a message whose body is for the peer's eyes only goes out
    // encrypted by the session's encryption handler, or not at all.
    bool encryptionRequired() const;
    void setEncryptionRequired(bool required);

    ProcessingHints processingHints() const;
    void setProcessingHints(ProcessingHints hints);

    QString replaceId() const;
    void setReplaceId(const QString &id);

    QString originId() const;
    void setOriginId(const QString &id);
    QString stanzaId() const;
    Jid stanzaIdBy() const;
    void setStanzaId(const QString &id, const Jid &by);

    QList<Reference> references() const;
    void setReferences(const QList<Reference> &refs);

    Forwarding forwarded() const;
    void setForwarded(const Forwarding &frw);
    // The copied message's peer for a carbon copy, else the sender.
    Jid displayJid() const;
    // The copied message for a carbon copy, else this message.
    Message displayMessage() const;

    Reactions reactions() const;
    void setReactions(const Reactions &reactions);
    QString retraction() const;
    void setRetraction(const QString &retractedMessageId);
    // The id of the message a chat marker (XEP-0333) says the peer has shown, else empty.
    QString displayedId() const;
    void setDisplayedId(const QString &messageId);

    // The message stanza, built in doc in the stream's base namespace; null for a null message.
    Stanza toStanza(QDomDocument &doc, const QString &baseNS) const;
    bool fromStanza(const Stanza &s);
    bool fromStanza(const Stanza &s, bool useTimeZoneOffset, int timeZoneOffset);
    // fromStanza() for the message element at node of a parsed element whose tree is not
    // built: false, having read nothing, unless readsParsed().
    bool fromParsed(
        const ParsedElement &e, int node, const QString &baseNS, bool useTimeZoneOffset, int timeZoneOffset);
    // Whether that message reads without its tree: it is no error and holds only the
    // common children (bodies, subjects, thread, chat states, delays, receipts, hints,
    // ids, corrections), each with plain attributes and text alone.
    static bool readsParsed(const ParsedElement &e, int node, const QString &baseNS);

private:
    class Private;
    Private *ensureD();
    QExplicitlySharedDataPointer<Private> d;
};

// A message that arrived wrapped in another one: a forward (XEP-0297) or a
// carbon copy (XEP-0280).
class Forwarding {
public:
    enum Type { NotForwarded, Forwarded, CarbonReceived, CarbonSent };

    Forwarding();
    Forwarding(const Forwarding &other);
    Forwarding &operator=(const Forwarding &other);
    ~Forwarding();

    Type type() const { return type_; }
    // The carbon types make the wrapped message's addresses stand for the
    // wrapper's (Message::displayJid): set them only after the carbons code has
    // checked that the wrapper came from the user's own bare address.
    void setType(Type type);
    bool isCarbon() const;

    QDateTime timeStamp() const;
    void setTimeStamp(const QDateTime &ts) { ts_ = ts; }
    Message message() const { return msg_; }
    void setMessage(const Message &msg) { msg_ = msg; }

    // Reads a "forwarded" element; true when it held a readable message. The time
    // zone arguments are those of Message::fromStanza.
    bool fromXml(const QDomElement &e, bool useTimeZoneOffset = false, int timeZoneOffset = 0);
    // fromXml() for the element at node of a parsed element that needs no namespace
    // fix, when readsParsed() holds for it.
    bool fromParsed(const ParsedElement &e, int node, bool useTimeZoneOffset = false, int timeZoneOffset = 0);
    // Whether each message it forwards reads without its tree (Message::readsParsed).
    static bool readsParsed(const ParsedElement &e, int node);
    // The "forwarded" element, with the message in the base namespace; null when
    // there is nothing to write.
    QDomElement toXml(QDomDocument &doc, const QString &baseNS) const;

private:
    Type type_ = NotForwarded;
    QDateTime ts_;
    Message msg_;
};

} // namespace XMPP

Q_DECLARE_OPERATORS_FOR_FLAGS(XMPP::Message::ProcessingHints)
Q_DECLARE_METATYPE(XMPP::Message)
