/*
 * Holds the storage and the accessors of a message handle. A handle points to a counted record
 * that is created by the first setter, or at once when a recipient is given; getters on a handle
 * without one return defaults. Copies of a handle with a record keep pointing to the same one, and
 * setters do not split it. Records are created and dropped often, so their memory is recycled
 * through a small store kept per thread. A few setters also update a second field, which makes the
 * order of some calls matter.
 */
#include "message.h"

#include "message_p.h"

namespace XMPP {

namespace {

// Raw memory blocks waiting for reuse, taken last in, first out. No live object sits in them, so
// the destructor only returns memory and runs no Private destructor.
struct SpareMessageBlocks {
    static constexpr int MaxBlocks = 64;
    void *blocks[MaxBlocks];
    int count = 0;
    ~SpareMessageBlocks()
    {
        while (count > 0)
            ::operator delete(blocks[--count]);
    }
};

// One store per thread needs no lock. A record may be created on one thread and dropped on
// another: its block then joins the store of the thread that dropped it, which works because every
// block comes from the global operator new.
thread_local SpareMessageBlocks spareMessageBlocks;

} // namespace

void *Message::Private::operator new(size_t size)
{
    SpareMessageBlocks &spare = spareMessageBlocks;
    // Stored blocks are all exactly sizeof(Private) bytes, so a request of another size has to go
    // to the global allocator.
    if (size == sizeof(Private) && spare.count > 0)
        return spare.blocks[--spare.count];
    return ::operator new(size);
}

// Runs after the destructor of Private, so block is plain memory here. With 64 blocks already
// stored, the next one goes back to the global allocator, which bounds what a thread holds after a
// burst of messages.
void Message::Private::operator delete(void *block, size_t size)
{
    SpareMessageBlocks &spare = spareMessageBlocks;
    if (size == sizeof(Private) && spare.count < SpareMessageBlocks::MaxBlocks) {
        spare.blocks[spare.count++] = block;
        return;
    }
    ::operator delete(block);
}

Message::Message() = default;

// The message is non-null from the start, even when the address given is empty.
Message::Message(const Jid &to)
    : d(new Private)
{
    d->to = to;
}

// Copying shares the record and only raises its count. Code that needs an independent message
// cannot get one by copying the handle.
Message::Message(const Message &from) = default;
Message &Message::operator=(const Message &from) = default;
Message::~Message() = default;

// data() does not detach for an explicitly shared pointer, so a write reaches every handle on the
// record. A null handle has nothing to share: if it is copied and then one of the two is set, only
// that one gets a record. After this call d is non-null, which is why setters may use d directly
// in their later lines.
Message::Private *Message::ensureD()
{
    if (!d)
        d = new Private;
    return d.data();
}

Jid Message::to() const
{
    return d ? d->to : Jid();
}

Jid Message::from() const
{
    return d ? d->from : Jid();
}

QString Message::id() const
{
    return d ? d->id : QString();
}

QString Message::lang() const
{
    return d ? d->lang : QString();
}

int Message::type() const
{
    return d ? d->type : Normal;
}

// Normal gives an empty string, as does a number outside the enum, since setType stores any int
// unchecked.
QString Message::typeStr() const
{
    switch (type()) {
    case Chat:
        return QStringLiteral("chat");
    case Error:
        return QStringLiteral("error");
    case Groupchat:
        return QStringLiteral("groupchat");
    case Headline:
        return QStringLiteral("headline");
    default:
        return QString();
    }
}

// Exact match only: a language without a subject gives an empty string, with no fallback like the
// one in body.
QString Message::subject(const QString &lang) const
{
    return d ? d->subject.value(lang) : QString();
}

QMap<QString, QString> Message::subjectMap() const
{
    return d ? d->subject : QMap<QString, QString>();
}

QString Message::body(const QString &lang) const
{
    if (!d || d->body.isEmpty())
        return QString();
    // Falls back to the first entry in key order when the language is missing: with bodies for
    // "en" and "fr", asking for "de" gives the "en" one. The empty key sorts before the others, so
    // the body in the message's own language wins when it exists.
    const auto it = d->body.constFind(lang);
    if (it != d->body.constEnd())
        return *it;
    return d->body.first();
}

QMap<QString, QString> Message::bodyMap() const
{
    return d ? d->body : QMap<QString, QString>();
}

// Picks the language the same way as body, with the first entry as fallback.
HTMLElement Message::html(const QString &lang) const
{
    if (!d || d->htmlElements.isEmpty())
        return HTMLElement();
    const auto it = d->htmlElements.constFind(lang);
    if (it != d->htmlElements.constEnd())
        return *it;
    return d->htmlElements.first();
}

bool Message::containsHTML() const
{
    return d && !d->htmlElements.isEmpty();
}

QString Message::thread() const
{
    return d ? d->thread : QString();
}

Stanza::Error Message::error() const
{
    return d ? d->error : Stanza::Error();
}

QDateTime Message::timeStamp() const
{
    if (!d)
        return QDateTime();
    // With the flag set, the stored value is kept in UTC and turned into local time at each read:
    // 12:00 UTC reads as 14:00 in a zone two hours ahead. Without it, the value is returned as it
    // was set.
    return d->timeStampLocalOnRead ? d->timeStamp.toLocalTime() : d->timeStamp;
}

QDateTime Message::timeStampUtc() const
{
    if (!d)
        return QDateTime();
    // The reverse of timeStamp: a flagged value is already in UTC and needs no conversion.
    return d->timeStampLocalOnRead ? d->timeStamp : d->timeStamp.toUTC();
}

bool Message::isPureSubject() const
{
    return d && d->pureSubject;
}

void Message::setTo(const Jid &j)
{
    ensureD()->to = j;
}

void Message::setFrom(const Jid &j)
{
    ensureD()->from = j;
}

// The origin id follows the id, so a different origin id must be set after this call; set before,
// it would be overwritten.
void Message::setId(const QString &s)
{
    ensureD()->id = s;
    d->originId = s;
}

void Message::setLang(const QString &s)
{
    ensureD()->lang = s;
}

void Message::setType(int type)
{
    ensureD()->type = type;
}

void Message::setSubject(const QString &s, const QString &lang)
{
    ensureD()->subject[lang] = s;
    // The flag behind isPureSubject is stored, not worked out on read, so it is refreshed after
    // the new value is in place. setBody and setThread do the same.
    d->updatePureSubject();
}

void Message::setBody(const QString &s, const QString &lang)
{
    ensureD()->body[lang] = s;
    d->updatePureSubject();
}

void Message::setHTML(const HTMLElement &e, const QString &lang)
{
    ensureD()->htmlElements[lang] = e;
}

// send is stored on each call, so calling again with the default turns off an earlier request to
// send the thread.
void Message::setThread(const QString &s, bool send)
{
    ensureD()->threadSend = send;
    d->thread = s;
    d->updatePureSubject();
}

// Stores the error only; the type stays as it was and has to be set to Error separately.
void Message::setError(const Stanza::Error &err)
{
    ensureD()->error = err;
}

void Message::setTimeStamp(const QDateTime &ts, bool delayed)
{
    ensureD()->timeStampSend = delayed;
    d->timeStamp = ts;
    // The caller's value must come back from timeStamp unchanged, so the local conversion left on
    // by an earlier value is switched off.
    d->timeStampLocalOnRead = false;
}

QList<Url> Message::urlList() const
{
    return d ? d->urlList : QList<Url>();
}

void Message::addUrl(const Url &u)
{
    ensureD()->urlList.append(u);
}

void Message::setUrlList(const QList<Url> &list)
{
    ensureD()->urlList = list;
}

AddressList Message::addresses() const
{
    return d ? d->addressList : AddressList();
}

AddressList Message::findAddresses(Address::Type type) const
{
    AddressList matches;
    if (!d)
        return matches;
    // d gives non-const access even in a const method; as_const keeps the loop from detaching the
    // list when a caller still holds a copy from addresses().
    for (const Address &a : std::as_const(d->addressList)) {
        if (a.type() == type)
            matches.append(a);
    }
    return matches;
}

void Message::addAddress(const Address &a)
{
    ensureD()->addressList.append(a);
}

RosterExchangeItems Message::rosterExchangeItems() const
{
    return d ? d->rosterExchangeItems : RosterExchangeItems();
}

QString Message::messageReceiptId() const
{
    return d ? d->messageReceiptId : QString();
}

void Message::setMessageReceiptId(const QString &s)
{
    ensureD()->messageReceiptId = s;
}

MessageReceipt Message::messageReceipt() const
{
    return d ? d->messageReceipt : ReceiptNone;
}

void Message::setMessageReceipt(MessageReceipt r)
{
    ensureD()->messageReceipt = r;
}

QString Message::nick() const
{
    return d ? d->nick : QString();
}

void Message::setNick(const QString &nick)
{
    ensureD()->nick = nick;
}

QString Message::eventId() const
{
    return d ? d->eventId : QString();
}

void Message::setEventId(const QString &id)
{
    ensureD()->eventId = id;
}

bool Message::containsEvents() const
{
    return d && !d->eventList.isEmpty();
}

bool Message::containsEvent(MsgEvent e) const
{
    return d && d->eventList.contains(e);
}

void Message::addEvent(MsgEvent e)
{
    Private *p = ensureD();
    // Checked before the clearing below, so a repeated event, a second cancellation included,
    // changes nothing.
    if (p->eventList.contains(e))
        return;
    // A cancellation is never kept beside other events.
    if (e == CancelEvent || p->eventList.contains(CancelEvent))
        p->eventList.clear();
    p->eventList.append(e);
}

ChatState Message::chatState() const
{
    return d ? d->chatState : StateNone;
}

void Message::setChatState(ChatState state)
{
    ensureD()->chatState = state;
}

QString Message::xsigned() const
{
    return d ? d->xsigned : QString();
}

void Message::setXSigned(const QString &s)
{
    ensureD()->xsigned = s;
}

QString Message::xencrypted() const
{
    return d ? d->xencrypted : QString();
}

void Message::setXEncrypted(const QString &s)
{
    ensureD()->xencrypted = s;
}

QString Message::invite() const
{
    return d ? d->invite : QString();
}

void Message::setInvite(const QString &s)
{
    ensureD()->invite = s;
}

QString Message::pubsubNode() const
{
    return d ? d->pubsubNode : QString();
}

QList<PubSubItem> Message::pubsubItems() const
{
    return d ? d->pubsubItems : QList<PubSubItem>();
}

QList<PubSubRetraction> Message::pubsubRetractions() const
{
    return d ? d->pubsubRetractions : QList<PubSubRetraction>();
}

void Message::setHttpAuthRequest(const HTTPAuthRequest &req)
{
    ensureD()->httpAuthRequest = req;
}

XData Message::getForm() const
{
    return d ? d->xdata : XData();
}

void Message::setForm(const XData &form)
{
    ensureD()->xdata = form;
}

IBBData Message::ibbData() const
{
    return d ? d->ibbData : IBBData();
}

QDomElement Message::sxe() const
{
    return d ? d->sxe : QDomElement();
}

// A QDomElement is a reference to a node, so later changes the caller makes to that element show
// up here too.
void Message::setSxe(const QDomElement &e)
{
    ensureD()->sxe = e;
}

QList<BoBData> Message::bobDataList() const
{
    return d ? d->bobDataList : QList<BoBData>();
}

QList<int> Message::mucStatusCodes() const
{
    return d ? d->mucStatuses : QList<int>();
}

QList<MUCInvite> Message::mucInvites() const
{
    return d ? d->mucInvites : QList<MUCInvite>();
}

void Message::addMUCInvite(const MUCInvite &i)
{
    ensureD()->mucInvites.append(i);
}

MUCDecline Message::mucDecline() const
{
    return d ? d->mucDecline : MUCDecline();
}

QString Message::mucPassword() const
{
    return d ? d->mucPassword : QString();
}

void Message::setMUCPassword(const QString &p)
{
    ensureD()->mucPassword = p;
}

bool Message::hasMUCUser() const
{
    return d && d->hasMUCUser;
}

bool Message::spooled() const
{
    return d && d->spooled;
}

void Message::setSpooled(bool spooled)
{
    ensureD()->spooled = spooled;
}

bool Message::wasEncrypted() const
{
    return d && d->wasEncrypted;
}

void Message::setWasEncrypted(bool wasEncrypted)
{
    ensureD()->wasEncrypted = wasEncrypted;
}

bool Message::encryptionRequired() const
{
    return d && d->encryptionRequired;
}

void Message::setEncryptionRequired(bool required)
{
    ensureD()->encryptionRequired = required;
}

QString Message::encryptionProtocol() const
{
    return d ? d->encryptionProtocol : QString();
}

void Message::setEncryptionProtocol(const QString &protocol)
{
    ensureD()->encryptionProtocol = protocol;
}

Message::ProcessingHints Message::processingHints() const
{
    return d ? d->processingHints : ProcessingHints();
}

void Message::setProcessingHints(ProcessingHints hints)
{
    ensureD()->processingHints = hints;
}

QString Message::replaceId() const
{
    return d ? d->replaceId : QString();
}

void Message::setReplaceId(const QString &id)
{
    ensureD()->replaceId = id;
}

QString Message::originId() const
{
    return d ? d->originId : QString();
}

void Message::setOriginId(const QString &id)
{
    ensureD()->originId = id;
}

QString Message::stanzaId() const
{
    return d ? d->stanzaId : QString();
}

Jid Message::stanzaIdBy() const
{
    return d ? d->stanzaIdBy : Jid();
}

// The id and the address that assigned it are replaced together, so an id never stays paired with
// an earlier address.
void Message::setStanzaId(const QString &id, const Jid &by)
{
    ensureD()->stanzaId = id;
    d->stanzaIdBy = by;
}

QList<Reference> Message::references() const
{
    return d ? d->references : QList<Reference>();
}

void Message::setReferences(const QList<Reference> &refs)
{
    ensureD()->references = refs;
}

Forwarding Message::forwarded() const
{
    return d ? d->forwarding : Forwarding();
}

// The Forwarding holds a handle to the wrapped message, not a deep copy: the wrapped record lives
// at least as long as this one, and changes made to it through other handles are seen here.
void Message::setForwarded(const Forwarding &frw)
{
    ensureD()->forwarding = frw;
}

Jid Message::displayJid() const
{
    if (!d)
        return Jid();
    // The peer is the other side of the chat: the sender of a received copy, but the recipient of
    // a sent one, whose sender is the user. A plain forward falls to the default and shows the
    // forwarder.
    switch (d->forwarding.type()) {
    case Forwarding::CarbonReceived:
        return d->forwarding.message().from();
    case Forwarding::CarbonSent:
        return d->forwarding.message().to();
    default:
        return d->from;
    }
}

// Either result is a handle on an existing record, so a setter called on it changes the wrapped
// message or this one.
Message Message::displayMessage() const
{
    if (d && d->forwarding.isCarbon())
        return d->forwarding.message();
    return *this;
}

Reactions Message::reactions() const
{
    return d ? d->reactions : Reactions();
}

void Message::setReactions(const Reactions &reactions)
{
    ensureD()->reactions = reactions;
}

QString Message::retraction() const
{
    return d ? d->retraction : QString();
}

// Holds the id of the message being taken back, not this message's own id.
void Message::setRetraction(const QString &retractedMessageId)
{
    ensureD()->retraction = retractedMessageId;
}

QString Message::displayedId() const
{
    return d ? d->displayedId : QString();
}

void Message::setDisplayedId(const QString &messageId)
{
    ensureD()->displayedId = messageId;
}

} // namespace XMPP
