/*
 * Holds the events that wait for the user and moves them to and from the queue's XML. KivEvent
 * keeps the origin, lateness, time, address and account; the derived classes add their content and
 * choose type, priority and description. When storing, a derived toXml() extends the element the
 * base has made, or returns a null element for an event that must not outlive the run. When
 * reading, a derived fromXml() calls the base first, which checks the stored class name, and then
 * reads its own children.
 */
#include "kivevent.h"

#include "dummystream.h"
#include "filetransfer.h"
#include "httpauthrequest.h"
#include "incomingtransfer.h"
#include "jinglesession.h"
#include "url.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <cstdio>

namespace {

const QString confirmNamespace = QStringLiteral("http://jabber.org/protocol/http-auth");

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QDomElement textElement(QDomDocument *doc, const QString &name, const QString &text)
{
    QDomElement element = doc->createElement(name);
    element.appendChild(doc->createTextNode(text));
    return element;
}

// A missing child reads as an empty string, because a null element has empty text.
QString childText(const QDomElement &parent, const QString &name)
{
    return parent.firstChildElement(name).text();
}

// A time stamp as QDateTime::toString(Qt::ISODateWithMs) writes it, made by hand for the
// local and UTC stamps every event has: Qt's formatting costs more than the rest of an
// event's text.
QString isoStamp(const QDateTime &stamp)
{
    const Qt::TimeSpec spec = stamp.timeSpec();
    if (!stamp.isValid() || (spec != Qt::LocalTime && spec != Qt::UTC))
        return stamp.toString(Qt::ISODateWithMs);
    const QDate date = stamp.date();
    const QTime time = stamp.time();
    // Only years of four digits are written by hand; the rest go through Qt's own formatting.
    if (date.year() < 1000 || date.year() > 9999)
        return stamp.toString(Qt::ISODateWithMs);
    // A four-digit year makes at most 24 characters with the Z, plus the terminator, so the text
    // is never cut.
    char text[32];
    // For 7:08:09 and 45 ms the time part is T07:08:09.045, followed by Z in UTC and by nothing in
    // local time. fromXml() tells the two kinds of stamp apart by that Z.
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%s", date.year(), date.month(), date.day(),
        time.hour(), time.minute(), time.second(), time.msec(), spec == Qt::UTC ? "Z" : "");
    return QString::fromLatin1(text);
}

QDomElement firstConfirmElement(const QDomElement &stanza)
{
    const QDomNodeList found = stanza.elementsByTagNameNS(confirmNamespace, QStringLiteral("confirm"));
    return found.isEmpty() ? QDomElement() : found.at(0).toElement();
}

} // namespace

KivEvent::KivEvent(KivAccount *account)
    : account_(account)
{
}

// A QObject cannot be copied, so the copy starts with a new one, without parent or connections,
// and takes over the fields only.
KivEvent::KivEvent(const KivEvent &from)
    : QObject()
    , originLocal_(from.originLocal_)
    , late_(from.late_)
    , tsLocalOnRead_(from.tsLocalOnRead_)
    , ts_(from.ts_)
    , jid_(from.jid_)
    , account_(from.account_)
{
}

KivEvent::~KivEvent() = default;

QDateTime KivEvent::timeStamp() const
{
    return tsLocalOnRead_ ? ts_.toLocalTime() : ts_;
}

// Derived classes that store themselves call this first and append their own children to the
// result.
QDomElement KivEvent::toXml(QDomDocument *doc) const
{
    QDomElement element = doc->createElement(QStringLiteral("event"));
    // The class name of the actual object, not the Type code, identifies the event in storage.
    // Renaming a class therefore makes its stored events unreadable.
    element.setAttribute(QStringLiteral("type"), QString::fromLatin1(metaObject()->className()));
    element.appendChild(textElement(doc, QStringLiteral("originLocal"), boolText(originLocal_)));
    element.appendChild(textElement(doc, QStringLiteral("late"), boolText(late_)));
    // The stamp is written as it is kept, not as timeStamp() shows it. Converted to local time it
    // would lose the Z, and with it the mark that it came in UTC.
    element.appendChild(textElement(doc, QStringLiteral("ts"), isoStamp(ts_)));
    if (!jid_.full().isEmpty())
        element.appendChild(textElement(doc, QStringLiteral("jid"), jid_.full()));
    return element;
}

// Returns false and leaves the event untouched when the tag or the class name differs.
// metaObject() is virtual, so a derived class that calls this is checked against its own name.
bool KivEvent::fromXml(KivAccount *account, const QDomElement *element)
{
    if (element->tagName() != QLatin1String("event")
        || element->attribute(QStringLiteral("type")) != QLatin1String(metaObject()->className()))
        return false;
    // Any text other than exactly "true", or a missing child, reads as false.
    originLocal_ = childText(*element, QStringLiteral("originLocal")) == QLatin1String("true");
    late_ = childText(*element, QStringLiteral("late")) == QLatin1String("true");
    ts_ = QDateTime::fromString(childText(*element, QStringLiteral("ts")), Qt::ISODateWithMs);
    // A stamp written in UTC was kept so to be shown in local time.
    tsLocalOnRead_ = ts_.timeSpec() == Qt::UTC;
    const QDomElement jid = element->firstChildElement(QStringLiteral("jid"));
    jid_ = jid.isNull() ? XMPP::Jid() : XMPP::Jid(jid.text());
    // The event belongs to the account whose queue reads it, whatever name it was stored under.
    account_ = account;
    return true;
}

// Kinds that do not override this rank at -1. In the overrides, headlines and roster suggestions
// have 0, other messages 1, and subscription and file events 2.
int KivEvent::priority() const
{
    return -1;
}

QString KivEvent::description() const
{
    return QString();
}

KivEvent *KivEvent::copy() const
{
    return nullptr;
}

MessageEvent::MessageEvent(KivAccount *account)
    : KivEvent(account)
{
}

MessageEvent::MessageEvent(const XMPP::Message &message, KivAccount *account)
    : KivEvent(account)
{
    setMessage(message);
}

MessageEvent::MessageEvent(const MessageEvent &from)
    : KivEvent(from)
    , message_(from.message_)
    , sentToChatDlg_(from.sentToChatDlg_)
    , receivedDigest_(from.receivedDigest_)
{
}

KivEvent::Type MessageEvent::type() const
{
    return Message;
}

// In a room the resource is the speaker's nick. Dropping it gives all messages of one room the
// same sender address.
XMPP::Jid MessageEvent::from() const
{
    const XMPP::Jid shown = message_.displayJid();
    if (message_.displayMessage().type() == XMPP::Message::Groupchat)
        return XMPP::Jid(shown.bare());
    return shown;
}

void MessageEvent::setFrom(const XMPP::Jid &from)
{
    message_.setFrom(from);
}

QDomElement MessageEvent::toXml(QDomDocument *doc) const
{
    // What arrived encrypted stays in memory: its plain text never reaches the disk.
    if (message_.wasEncrypted() || message_.displayMessage().wasEncrypted())
        return QDomElement();
    QDomElement element = KivEvent::toXml(doc);
    // Built in the event's own document: no copy of the stanza to make and free.
    const DummyStream stream;
    const XMPP::Stanza stanza = message_.toStanza(*doc, stream.baseNS());
    if (!stanza.isNull())
        element.appendChild(stanza.element());
    return element;
}

// The message is parsed into a local and replaces message_ only after the last check. The base
// fields are already overwritten by then, so an event for which this returns false should not be
// used.
bool MessageEvent::fromXml(KivAccount *account, const QDomElement *element)
{
    if (!KivEvent::fromXml(account, element))
        return false;
    const QDomElement stored = element->firstChildElement(QStringLiteral("message"));
    if (stored.isNull())
        return false;
    DummyStream stream;
    const XMPP::Stanza stanza = stream.createStanza(XMPP::correctClientNamespace(stored));
    XMPP::Message message;
    if (stanza.isNull() || !message.fromStanza(stanza))
        return false;
    // A message without a delay stamp was stamped "now" by the reader: give it back its time.
    if (qAbs(message.timeStamp().msecsTo(QDateTime::currentDateTime())) < 1000)
        message.setTimeStamp(timeStamp(), false);
    // Assigned directly, because setMessage() would overwrite the time and the late flag just read
    // from storage.
    message_ = message;
    return true;
}

int MessageEvent::priority() const
{
    return message_.displayMessage().type() == XMPP::Message::Headline ? 0 : 1;
}

// Joins subject, body and links in that order, leaving out an empty subject or body. The subject
// "Hi", no body and a link u described as d give two lines, "Hi" and "u(d)".
QString MessageEvent::description() const
{
    const XMPP::Message shown = message_.displayMessage();
    QStringList lines;
    if (!shown.subject().isEmpty())
        lines.append(shown.subject());
    if (!shown.body().isEmpty())
        lines.append(shown.body());
    for (const XMPP::Url &url : shown.urlList()) {
        QString line = url.url();
        if (!url.desc().isEmpty())
            line += QStringLiteral("(%1)").arg(url.desc());
        lines.append(line);
    }
    return lines.join(QLatin1Char('\n'));
}

KivEvent *MessageEvent::copy() const
{
    return new MessageEvent(*this);
}

// Replaces the event's time and late flag along with the message, so values set earlier by other
// means are lost.
void MessageEvent::setMessage(const XMPP::Message &message)
{
    message_ = message;
    setTimeStampUtc(message.timeStampUtc());
    setLate(message.spooled());
}

QString MessageEvent::nick() const
{
    return message_.displayMessage().nick();
}

SxeEvent::SxeEvent(int id, KivAccount *account)
    : MessageEvent(account)
    , id_(id)
{
}

KivEvent::Type SxeEvent::type() const
{
    return Sxe;
}

QDomElement SxeEvent::toXml(QDomDocument *) const
{
    // The invitation names a session of this run only.
    return QDomElement();
}

// A request that came as a message is parsed as one. An IQ has no message to parse, so one is put
// together from its sender, the present time and its confirm element; the inherited methods then
// work the same for both.
HttpAuthEvent::HttpAuthEvent(const KivHttpAuthRequest &request, KivAccount *account)
    : MessageEvent(account)
    , request_(request)
{
    const XMPP::Stanza &stanza = request.stanza();
    XMPP::Message message;
    if (stanza.kind() == XMPP::Stanza::Message) {
        message.fromStanza(stanza);
    } else {
        message.setFrom(stanza.from());
        message.setTimeStamp(QDateTime::currentDateTime(), false);
        message.setHttpAuthRequest(XMPP::HTTPAuthRequest(firstConfirmElement(stanza.element())));
    }
    // Comes last because it copies the time and the late flag out of the finished message.
    setMessage(message);
}

KivEvent::Type HttpAuthEvent::type() const
{
    return HttpAuth;
}

QString HttpAuthEvent::description() const
{
    return tr("HTTP Authentication Request");
}

QDomElement HttpAuthEvent::toXml(QDomDocument *) const
{
    // The answer belongs to the session the request came in; a restart drops it.
    return QDomElement();
}

AuthEvent::AuthEvent(const XMPP::Jid &from, const QString &authType, KivAccount *account)
    : KivEvent(account)
    , from_(from)
    , authType_(authType)
{
}

AuthEvent::AuthEvent(const AuthEvent &from)
    : KivEvent(from)
    , from_(from.from_)
    , nick_(from.nick_)
    , authType_(from.authType_)
{
}

KivEvent::Type AuthEvent::type() const
{
    return Auth;
}

XMPP::Jid AuthEvent::from() const
{
    return from_;
}

void AuthEvent::setFrom(const XMPP::Jid &from)
{
    from_ = from;
}

// The child names must match those in fromXml(). An empty nick is written as an empty child and
// reads back as an empty string.
QDomElement AuthEvent::toXml(QDomDocument *doc) const
{
    QDomElement element = KivEvent::toXml(doc);
    element.appendChild(textElement(doc, QStringLiteral("from"), from_.full()));
    element.appendChild(textElement(doc, QStringLiteral("authType"), authType_));
    element.appendChild(textElement(doc, QStringLiteral("nick"), nick_));
    return element;
}

bool AuthEvent::fromXml(KivAccount *account, const QDomElement *element)
{
    if (!KivEvent::fromXml(account, element))
        return false;
    from_ = XMPP::Jid(childText(*element, QStringLiteral("from")));
    authType_ = childText(*element, QStringLiteral("authType"));
    nick_ = childText(*element, QStringLiteral("nick"));
    return true;
}

int AuthEvent::priority() const
{
    return 2;
}

// Both ways of ending a subscription share one text, and an unknown authType gives an empty
// description.
QString AuthEvent::description() const
{
    if (authType_ == QLatin1String("subscribe"))
        return tr("%1 wants to subscribe to your presence.").arg(from_.full());
    if (authType_ == QLatin1String("subscribed"))
        return tr("%1 authorized you to view his status.").arg(from_.full());
    if (authType_ == QLatin1String("unsubscribed") || authType_ == QLatin1String("unsubscribe"))
        return tr("%1 removed your authorization to view his status!").arg(from_.full());
    return QString();
}

KivEvent *AuthEvent::copy() const
{
    return new AuthEvent(*this);
}

FileEvent::FileEvent(const XMPP::Jid &from, XMPP::FileTransfer *fileTransfer, KivAccount *account)
    : KivEvent(account)
    , from_(from)
    , transfer_(fileTransfer)
{
}

// Deletes a transfer that nobody has taken. The pointer is null once takeFileTransfer() has
// cleared it or the transfer was destroyed elsewhere, and deleting null does nothing. A Jingle
// transfer in incoming_ is left alone.
FileEvent::~FileEvent()
{
    delete transfer_.data();
}

// Leaves the plain transfer null, so fileTransfer() tells this kind of offer from the other. The
// caller owns the new event.
FileEvent *FileEvent::forIncomingTransfer(const XMPP::Jid &from, IncomingTransfer *transfer, KivAccount *account)
{
    auto *event = new FileEvent(from, nullptr, account);
    event->incoming_ = transfer;
    return event;
}

KivEvent::Type FileEvent::type() const
{
    return File;
}

XMPP::Jid FileEvent::from() const
{
    return from_;
}

void FileEvent::setFrom(const XMPP::Jid &from)
{
    from_ = from;
}

QDomElement FileEvent::toXml(QDomDocument *) const
{
    // A file offer lives and dies with the session it came in.
    return QDomElement();
}

int FileEvent::priority() const
{
    return 2;
}

QString FileEvent::description() const
{
    return tr("This user wants to send you a file.");
}

KivEvent *FileEvent::copy() const
{
    // The transfer stays with this event: there is no copyable transfer to hand over.
    auto *copied = new FileEvent(from_, nullptr, account());
    copied->setOriginLocal(originLocal());
    copied->setLate(late());
    // timeStamp() has already turned a UTC stamp into local time, so the copy keeps a local stamp
    // that needs no conversion on reading.
    copied->setTimeStamp(timeStamp());
    copied->setJid(jid());
    return copied;
}

XMPP::FileTransfer *FileEvent::fileTransfer() const
{
    return transfer_;
}

IncomingTransfer *FileEvent::incomingTransfer() const
{
    return incoming_;
}

// Null as well once the Jingle transfer has been taken or destroyed, since incoming_ is then
// empty.
XMPP::Jingle::Session *FileEvent::jingleSession() const
{
    return incoming_ ? incoming_->session() : nullptr;
}

// Passes ownership to the caller. Without the clearing, the destructor would delete a transfer
// that is in use elsewhere. A second call returns null.
XMPP::FileTransfer *FileEvent::takeFileTransfer()
{
    XMPP::FileTransfer *transfer = transfer_.data();
    transfer_.clear();
    return transfer;
}

// After this the event no longer refers to the offer, and jingleSession() returns null too. The
// result is null if the transfer was destroyed while the event waited.
IncomingTransfer *FileEvent::takeIncomingTransfer()
{
    IncomingTransfer *transfer = incoming_.data();
    incoming_.clear();
    return transfer;
}

RosterExchangeEvent::RosterExchangeEvent(
    const XMPP::Jid &from, const QList<XMPP::RosterExchangeItem> &items, const QString &text, KivAccount *account)
    : KivEvent(account)
    , from_(from)
    , items_(items)
    , text_(text)
{
}

KivEvent::Type RosterExchangeEvent::type() const
{
    return RosterExchange;
}

XMPP::Jid RosterExchangeEvent::from() const
{
    return from_;
}

void RosterExchangeEvent::setFrom(const XMPP::Jid &from)
{
    from_ = from;
}

QDomElement RosterExchangeEvent::toXml(QDomDocument *doc) const
{
    QDomElement element = KivEvent::toXml(doc);
    element.appendChild(textElement(doc, QStringLiteral("from"), from_.full()));
    element.appendChild(textElement(doc, QStringLiteral("text"), text_));
    DummyStream stream;
    // An item writes itself with the help of a stanza, so an empty message is made just for that
    // and is not stored.
    XMPP::Stanza stanza = stream.createStanza(XMPP::Stanza::Message, XMPP::Jid());
    // The items' elements come from another document, hence the deep import into the document of
    // the event.
    for (const XMPP::RosterExchangeItem &item : items_)
        element.appendChild(doc->importNode(item.toXml(stanza), true));
    return element;
}

bool RosterExchangeEvent::fromXml(KivAccount *account, const QDomElement *element)
{
    if (!KivEvent::fromXml(account, element))
        return false;
    from_ = XMPP::Jid(childText(*element, QStringLiteral("from")));
    text_ = childText(*element, QStringLiteral("text"));
    // Reading replaces the list; without this, items already held would stay in front of the
    // stored ones.
    items_.clear();
    for (QDomElement item = element->firstChildElement(QStringLiteral("item")); !item.isNull();
         item = item.nextSiblingElement(QStringLiteral("item"))) {
        // Items that cannot be read are dropped one by one, and the event still loads, even with
        // an empty list.
        XMPP::RosterExchangeItem read(item);
        if (!read.isNull())
            items_.append(read);
    }
    return true;
}

int RosterExchangeEvent::priority() const
{
    return 0;
}

QString RosterExchangeEvent::description() const
{
    return tr("This user wants to modify your roster.");
}

// The address comes as text and is kept as a Jid, so activate() reports it in the form that Jid
// gives it.
PluginEvent::PluginEvent(int pluginAccountId, const QString &jid, const QString &text, KivAccount *account)
    : KivEvent(account)
    , from_(jid)
    , text_(text)
    , pluginAccountId_(pluginAccountId)
{
}

KivEvent::Type PluginEvent::type() const
{
    return Plugin;
}

XMPP::Jid PluginEvent::from() const
{
    return from_;
}

void PluginEvent::setFrom(const XMPP::Jid &from)
{
    from_ = from;
}

QDomElement PluginEvent::toXml(QDomDocument *) const
{
    // The plug-in's callback is wired at run time only.
    return QDomElement();
}

QString PluginEvent::description() const
{
    return text_;
}

// Does nothing but emit, so the effect depends on what is connected. It reports the present from_,
// including a change made by setFrom(), and the plug-in's account number given at construction.
void PluginEvent::activate()
{
    emit activated(from_.full(), pluginAccountId_);
}
