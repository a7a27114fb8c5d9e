// Reading and writing message stanzas.

#include "message.h"

#include "delaystamp_p.h"
#include "message_p.h"
#include "protocol.h"
#include "xmlhelpers.h"

namespace XMPP {

namespace {

// Turns XMPP message stanzas into Message data and back. fromStanza() first tries a fast path:
// readsParsed() checks that the stanza holds nothing but common, flat children, and fromParsed()
// then fills the data from the parsed nodes. Other message stanzas are read from their DOM form,
// where one walk sorts children into Payloads and later blocks interpret them. Both paths have to
// agree on the same stanza, so a change in one usually needs its twin. toStanza() is not an exact
// mirror: pubsub events and room status codes are read but not written, while forwarding is
// written but not read here.
const QString messageXmlNS = QStringLiteral("http://www.w3.org/XML/1998/namespace");
const QString xhtmlImNS = QStringLiteral("http://jabber.org/protocol/xhtml-im");
const QString messageXhtmlNS = QStringLiteral("http://www.w3.org/1999/xhtml");
const QString oobNS = QStringLiteral("jabber:x:oob");
const QString eventNS = QStringLiteral("jabber:x:event");
const QString chatStatesNS = QStringLiteral("http://jabber.org/protocol/chatstates");
const QString receiptsNS = QStringLiteral("urn:xmpp:receipts");
const QString signedNS = QStringLiteral("jabber:x:signed");
const QString encryptedNS = QStringLiteral("jabber:x:encrypted");
const QString emeNS = QStringLiteral("urn:xmpp:eme:0");
const QString conferenceNS = QStringLiteral("jabber:x:conference");
const QString nickNS = QStringLiteral("http://jabber.org/protocol/nick");
const QString correctNS = QStringLiteral("urn:xmpp:message-correct:0");
const QString hintsNS = QStringLiteral("urn:xmpp:hints");
const QString sidNS = QStringLiteral("urn:xmpp:sid:0");
const QString reactionsNS = QStringLiteral("urn:xmpp:reactions:0");
const QString retractNS = QStringLiteral("urn:xmpp:message-retract:1");
const QString markersNS = QStringLiteral("urn:xmpp:chat-markers:0");
const QString legacyDelayNS = QStringLiteral("jabber:x:delay");
const QString messageBobNS = QStringLiteral("urn:xmpp:bob");
const QString addressesNS = QStringLiteral("http://jabber.org/protocol/address");
const QString messageRosterxNS = QStringLiteral("http://jabber.org/protocol/rosterx");
const QString sxeNS = QStringLiteral("http://jabber.org/protocol/sxe");
const QString mucUserNS = QStringLiteral("http://jabber.org/protocol/muc#user");
const QString httpAuthNS = QStringLiteral("http://jabber.org/protocol/http-auth");
const QString messageXdataNS = QStringLiteral("jabber:x:data");
const QString messageCaptchaNS = QStringLiteral("urn:xmpp:captcha");
const QString ibbNS = QStringLiteral("http://jabber.org/protocol/ibb");
const QString pubsubEventNS = QStringLiteral("http://jabber.org/protocol/pubsub#event");

// The position in this table is the chat state's number minus one: readers store index + 1 and
// cast it to ChatState, and toStanza() looks up chatState - 1. The order must therefore follow the
// enumerators from StateActive to StateGone.
const char *const chatStateNames[] = { "active", "composing", "paused", "inactive", "gone" };

// Pairs a processing hint with its element name, so that reading and writing share one table. The
// hints are combined with |= and queried with testFlag(), so each enumerator has to be a distinct
// flag.
struct HintName {
    Message::ProcessingHint hint;
    const char *name;
};

const HintName hintNames[] = {
    { Message::NoPermanentStore, "no-permanent-store" },
    { Message::NoStore, "no-store" },
    { Message::NoCopy, "no-copy" },
    { Message::Store, "store" },
};

// Looks at direct children alone and matches on namespace plus local name, so a prefixed element
// is found too. Without a match the result is a null element, which callers test with isNull().
QDomElement firstChild(const QDomElement &root, const QString &ns, const QString &name)
{
    for (QDomElement c = root.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        if (c.namespaceURI() == ns && c.localName() == name)
            return c;
    }
    return QDomElement();
}

// The payloads a message is read from, found in one walk over its children: the first
// of each kind, all of those that may repeat.
struct Payloads {
    // These may occur several times in a message, so add() appends them in stanza order instead of
    // keeping the first.
    QList<QDomElement> bobs, links, references;
    QDomElement html, delay, legacyDelay, events, receiptRequest, receiptReceived, xsigned, xencrypted, addresses,
        rosterx, conference, nick, sxe, mucUser, confirm, captcha, form, ibb, replace, reactions, retract, displayed;
    // Index in chatStateNames plus one; 0 means that no chat state was seen.
    int chatState = 0;

    // Files one direct child of the message under its kind. Elements nested deeper are not passed
    // in, which is why a form inside a CAPTCHA element has to be looked up separately later.
    void add(const QDomElement &e, const QString &ns, const QString &name);
};

void keepFirst(QDomElement &slot, const QDomElement &e)
{
    // An unset QDomElement is null, so the slot itself records whether something was found. With
    // two delay elements, the first one's stamp counts and the second is ignored.
    if (slot.isNull())
        slot = e;
}

void Payloads::add(const QDomElement &e, const QString &ns, const QString &name)
{
    // The namespace picks the branch and the local name is checked inside it. An element with a
    // known namespace but another name falls through silently, as does one whose namespace is not
    // listed.
    if (ns == delayNS) {
        if (name == QLatin1String("delay"))
            keepFirst(delay, e);
    } else if (ns == chatStatesNS) {
        // The bound 5 is the length of chatStateNames. When several states are present, the one
        // furthest down the table wins whatever their order in the stanza: composing gives 2 and
        // paused gives 3, so both together give 3. fromParsed() applies the same rule.
        for (int i = 0; i < 5; ++i) {
            if (name == QLatin1String(chatStateNames[i]))
                chatState = qMax(chatState, i + 1);
        }
    } else if (ns == receiptsNS) {
        if (name == QLatin1String("request"))
            keepFirst(receiptRequest, e);
        else if (name == QLatin1String("received"))
            keepFirst(receiptReceived, e);
    } else if (ns == referenceNS) {
        if (name == QLatin1String("reference"))
            references.append(e);
    } else if (ns == messageBobNS) {
        if (name == QLatin1String("data"))
            bobs.append(e);
    } else if (ns == oobNS) {
        if (name == QLatin1String("x"))
            links.append(e);
    } else if (ns == xhtmlImNS) {
        if (name == QLatin1String("html"))
            keepFirst(html, e);
    } else if (ns == legacyDelayNS) {
        if (name == QLatin1String("x"))
            keepFirst(legacyDelay, e);
    } else if (ns == eventNS) {
        if (name == QLatin1String("x"))
            keepFirst(events, e);
    } else if (ns == signedNS) {
        if (name == QLatin1String("x"))
            keepFirst(xsigned, e);
    } else if (ns == encryptedNS) {
        if (name == QLatin1String("x"))
            keepFirst(xencrypted, e);
    } else if (ns == addressesNS) {
        if (name == QLatin1String("addresses"))
            keepFirst(addresses, e);
    } else if (ns == messageRosterxNS) {
        if (name == QLatin1String("x"))
            keepFirst(rosterx, e);
    } else if (ns == conferenceNS) {
        if (name == QLatin1String("x"))
            keepFirst(conference, e);
    } else if (ns == nickNS) {
        if (name == QLatin1String("nick"))
            keepFirst(nick, e);
    } else if (ns == sxeNS) {
        if (name == QLatin1String("sxe"))
            keepFirst(sxe, e);
    } else if (ns == mucUserNS) {
        if (name == QLatin1String("x"))
            keepFirst(mucUser, e);
    } else if (ns == httpAuthNS) {
        if (name == QLatin1String("confirm"))
            keepFirst(confirm, e);
    } else if (ns == messageCaptchaNS) {
        if (name == QLatin1String("captcha"))
            keepFirst(captcha, e);
    } else if (ns == messageXdataNS) {
        if (name == QLatin1String("x"))
            keepFirst(form, e);
    } else if (ns == ibbNS) {
        if (name == QLatin1String("data"))
            keepFirst(ibb, e);
    } else if (ns == correctNS) {
        if (name == QLatin1String("replace"))
            keepFirst(replace, e);
    } else if (ns == reactionsNS) {
        if (name == QLatin1String("reactions"))
            keepFirst(reactions, e);
    } else if (ns == retractNS) {
        if (name == QLatin1String("retract"))
            keepFirst(retract, e);
    } else if (ns == markersNS) {
        if (name == QLatin1String("displayed"))
            keepFirst(displayed, e);
    }
}

// The map key of an element's xml:lang; false when the language is unknown.
bool languageKey(const QDomElement &e, QString *key)
{
    // No xml:lang is a valid case and yields the empty key, under which the text without a
    // language is stored. A language that is present but that langToBcp47() turns into an empty
    // string yields false, so it cannot overwrite that default entry.
    const QString lang = e.attributeNS(messageXmlNS, QStringLiteral("lang"));
    if (lang.isEmpty()) {
        key->clear();
        return true;
    }
    *key = langToBcp47(lang);
    return !key->isEmpty();
}

// Every descendant element with the tag name, in document order. Walked without
// recursion: the nesting depth comes from the sender.
QList<QDomElement> descendants(const QDomElement &root, const QString &name)
{
    // For a root holding a, which holds b, followed by c, the walk visits a, b, c. A null root has
    // no first child and gives an empty list.
    QList<QDomElement> out;
    QDomElement e = root.firstChildElement();
    while (!e.isNull()) {
        if (e.tagName() == name)
            out.append(e);
        // Go down first, so that a parent is listed before its children.
        QDomElement next = e.firstChildElement();
        if (next.isNull()) {
            // On a leaf, take the next sibling, or climb until an ancestor has one. The test
            // against root stops the climb before root's own siblings are looked at, so the walk
            // stays inside the subtree; reaching root leaves next null and ends the outer loop.
            for (QDomElement up = e; next.isNull() && up != root; up = up.parentNode().toElement())
                next = up.nextSiblingElement();
        }
        e = next;
    }
    return out;
}

// Appends to the caller's lists without clearing them, so several event elements in one message
// add up. The node name is overwritten by each items element, which leaves the last one's name.
void readPubsubEvent(
    const QDomElement &event, QString *node, QList<PubSubItem> *items, QList<PubSubRetraction> *retractions)
{
    for (QDomElement list = event.firstChildElement(); !list.isNull(); list = list.nextSiblingElement()) {
        if (list.tagName() != QLatin1String("items"))
            continue;
        *node = list.attribute(QStringLiteral("node"));
        for (QDomElement c = list.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            if (c.tagName() == QLatin1String("item")) {
                const QString id = c.attribute(QStringLiteral("id"));
                // One PubSubItem is made per payload element, not per item: an item with two child
                // elements gives two entries sharing its id, and an item without child elements
                // gives none.
                for (QDomElement payload = c.firstChildElement(); !payload.isNull();
                     payload = payload.nextSiblingElement())
                    items->append(PubSubItem(id, payload));
            } else if (c.tagName() == QLatin1String("retract")) {
                retractions->append(PubSubRetraction(c.attribute(QStringLiteral("id"))));
            }
        }
    }
}

// Gathers the content of a room user element, so that the caller can copy it into the message in
// one step.
struct MucUserData {
    QList<int> statuses;
    QList<MUCInvite> invites;
    MUCDecline decline;
    QString password;
};

MucUserData readMucUser(const QDomElement &x)
{
    MucUserData out;
    for (QDomElement c = x.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        const QString tag = c.tagName();
        if (tag == QLatin1String("status")) {
            // toInt() gives 0 for a missing or non-numeric code, so such a status still appears in
            // the list, as 0.
            out.statuses.append(c.attribute(QStringLiteral("code")).toInt());
        } else if (tag == QLatin1String("invite")) {
            MUCInvite invite;
            // An invite that is null after parsing is dropped. Repeated invites accumulate,
            // whereas a later decline or password replaces an earlier one.
            invite.fromXml(c);
            if (!invite.isNull())
                out.invites.append(invite);
        } else if (tag == QLatin1String("decline")) {
            MUCDecline decline;
            decline.fromXml(c);
            out.decline = decline;
        } else if (tag == QLatin1String("password")) {
            out.password = c.text();
        }
    }
    return out;
}

// A delayed message keeps the stamp it came with, any other one the time it arrived.
template<typename MessageData>
void setReceivedStamp(MessageData *p, const QDateTime &stamp, bool useTimeZoneOffset, int timeZoneOffset)
{
    // An invalid stamp covers both a message without a delay element and one whose stamp could not
    // be parsed; either way the message counts as having arrived now.
    if (stamp.isValid()) {
        if (useTimeZoneOffset) {
            // The offset is in whole hours. The shifted date and clock time are then relabelled as
            // local time without a conversion: 10:00 with an offset of 2 becomes 12:00 local time.
            // Converting with toLocalTime() instead would apply the machine's own zone on top.
            const QDateTime shifted = stamp.addSecs(qint64(timeZoneOffset) * 3600);
            p->timeStamp = QDateTime(shifted.date(), shifted.time(), Qt::LocalTime);
        } else {
            p->timeStamp = stamp;
            // The stamp is stored as it came, and this flag marks it as still to be turned into
            // local time on reading. The branch above does not set it, because its value is
            // already labelled local.
            p->timeStampLocalOnRead = true;
        }
        // toStanza() writes the delay elements only when this is set, so a delayed message that is
        // read and written again keeps its stamp, while the arrival time set below is not sent.
        p->timeStampSend = true;
        p->spooled = true;
    } else {
        p->timeStamp = QDateTime::currentDateTimeUtc();
        p->timeStampLocalOnRead = true;
        p->timeStampSend = false;
        p->spooled = false;
    }
}

QDateTime legacyStamp(const QString &text)
{
    // The legacy stamp's date and clock digits are kept and merely labelled UTC; no hours are
    // added or removed. An invalid stamp is passed on as it is, for setReceivedStamp() to handle.
    QDateTime stamp = parseDelayStamp(text);
    if (stamp.isValid())
        stamp = QDateTime(stamp.date(), stamp.time(), Qt::UTC);
    return stamp;
}

// The children of the common messages, read straight from a parsed stanza. Each has
// attributes and text at most; a message with anything else is read from its DOM form.
enum class Simple {
    None,
    Body,
    Subject,
    Thread,
    ChatState,
    Delay,
    LegacyDelay,
    ReceiptRequest,
    ReceiptReceived,
    Hint,
    OriginId,
    StanzaId,
    Replace
};

// A result other than None is a promise that fromParsed() reads that element completely, because
// readsParsed() accepts the message on the strength of it. A new value here thus needs a case in
// the switch of fromParsed(), or the element would be lost instead of being read through the DOM.
Simple simpleChild(const QString &ns, const QString &name, const QString &baseNS)
{
    // The base namespace is that of the stanza itself and comes from the caller, so it cannot be
    // one of the constants above.
    if (ns == baseNS) {
        if (name == QLatin1String("body"))
            return Simple::Body;
        if (name == QLatin1String("subject"))
            return Simple::Subject;
        if (name == QLatin1String("thread"))
            return Simple::Thread;
    } else if (ns == chatStatesNS) {
        for (const char *state : chatStateNames) {
            if (name == QLatin1String(state))
                return Simple::ChatState;
        }
    } else if (ns == delayNS) {
        if (name == QLatin1String("delay"))
            return Simple::Delay;
    } else if (ns == sidNS) {
        if (name == QLatin1String("stanza-id"))
            return Simple::StanzaId;
        if (name == QLatin1String("origin-id"))
            return Simple::OriginId;
    } else if (ns == receiptsNS) {
        if (name == QLatin1String("request"))
            return Simple::ReceiptRequest;
        if (name == QLatin1String("received"))
            return Simple::ReceiptReceived;
    } else if (ns == hintsNS) {
        for (const HintName &h : hintNames) {
            if (name == QLatin1String(h.name))
                return Simple::Hint;
        }
    } else if (ns == legacyDelayNS) {
        if (name == QLatin1String("x"))
            return Simple::LegacyDelay;
    } else if (ns == correctNS) {
        if (name == QLatin1String("replace"))
            return Simple::Replace;
    }
    // An unknown namespace and an unknown name in a known namespace end here alike, and either one
    // sends the whole message to the DOM path.
    return Simple::None;
}

// What the DOM form's text() gives: the text runs inside, joined.
QString textOf(const ParsedElement &e, int index)
{
    // Starts as an empty but non-null string. toStanza() skips subjects that are null, not those
    // that are empty, so an element without text has to stay distinguishable from no subject.
    QString text(QLatin1String(""));
    // Collects direct child nodes without checking their kind. That holds because readsParsed()
    // has already turned away children with elements inside; there, nameOrText would be an element
    // name and not text.
    for (int c = e.node(index).firstChild; c >= 0; c = e.node(c).nextSibling)
        text += e.node(c).nameOrText;
    return text;
}

// The map key of a child's xml:lang, as languageKey() gives it.
bool languageKey(const ParsedElement &e, int index, QString *key)
{
    const QString lang = e.languageOf(index);
    if (lang.isEmpty()) {
        key->clear();
        return true;
    }
    *key = langToBcp47(lang);
    return !key->isEmpty();
}

// A missing or unrecognised type is treated as a normal message, so there is no failure value to
// check.
int typeFromString(const QString &s)
{
    if (s == QLatin1String("chat"))
        return Message::Chat;
    if (s == QLatin1String("error"))
        return Message::Error;
    if (s == QLatin1String("groupchat"))
        return Message::Groupchat;
    if (s == QLatin1String("headline"))
        return Message::Headline;
    return Message::Normal;
}

} // namespace

// Reads without a time zone offset: the stamp is kept as received and converted on reading.
bool Message::fromStanza(const Stanza &s)
{
    return fromStanza(s, false, 0);
}

// Decides whether fromParsed() may handle the stanza. It only inspects, so a refusal costs nothing
// but the check, and one unsuitable child is enough to send the whole message to the DOM path.
bool Message::readsParsed(const ParsedElement &e, int node, const QString &baseNS)
{
    if (e.isNull() || e.isBuilt() || !e.hasPlainAttributes(node))
        return false;
    // Error messages carry an error element, which the DOM path reads with s.error(); the fast
    // path has no code for it.
    if (e.attributeValue(node, QLatin1String("type")) == QLatin1String("error"))
        return false;
    for (int c = e.node(node).firstChild; c >= 0; c = e.node(c).nextSibling) {
        const ParsedElement::Node &n = e.node(c);
        // Text directly inside the message, such as whitespace between elements, carries no
        // payload and is skipped. The test has to come first because nameOrText holds an element's
        // name or a text run's characters, depending on the node.
        if (n.isText)
            continue;
        if (simpleChild(n.namespaceUri, n.nameOrText, baseNS) == Simple::None || !e.hasPlainAttributes(c))
            return false;
        // The children may contain text runs but no elements, which is what textOf() relies on. A
        // body with an element nested in it therefore goes to the DOM path.
        for (int t = n.firstChild; t >= 0; t = e.node(t).nextSibling) {
            if (!e.node(t).isText)
                return false;
        }
    }
    return true;
}

bool Message::fromParsed(
    const ParsedElement &e, int node, const QString &baseNS, bool useTimeZoneOffset, int timeZoneOffset)
{
    // Checked before the data is replaced, so a refusal leaves the message as it was and
    // fromStanza() can go on to the DOM path.
    if (!readsParsed(e, node, baseNS))
        return false;
    // A fresh Private drops what an earlier read left behind; the optional fields below are set
    // only when their element is present.
    d = new Private;
    Private *p = d.data();
    p->to = Jid(e.attributeValue(node, QLatin1String("to")));
    p->from = Jid(e.attributeValue(node, QLatin1String("from")));
    p->id = e.attributeValue(node, QLatin1String("id"));
    // The stanza id is the default, and an origin-id child replaces it in the loop below. With id
    // "a1" and no such child, originId is "a1".
    p->originId = p->id;
    p->lang = e.languageOf(node);
    p->type = typeFromString(e.attributeValue(node, QLatin1String("type")));

    bool hasSubject = false;
    bool hasBodyOrThread = false;
    // Node indices start at 0, so -1 stands for not found. The elements are only noted during the
    // loop and evaluated after it, which makes the result independent of their order in the
    // stanza.
    int delay = -1;
    int legacyDelay = -1;
    int chatState = 0;
    int receiptReceived = -1;
    bool receiptRequest = false;
    int replace = -1;
    for (int c = e.node(node).firstChild; c >= 0; c = e.node(c).nextSibling) {
        const ParsedElement::Node &n = e.node(c);
        if (n.isText)
            continue;
        const QString &name = n.nameOrText;
        QString key;
        switch (simpleChild(n.namespaceUri, name, baseNS)) {
        case Simple::Body:
            // Set even when the language is unusable and the text is dropped, because pureSubject
            // below depends on the element being present and not on its text.
            hasBodyOrThread = true;
            if (languageKey(e, c, &key))
                p->body[key] = textOf(e, c);
            break;
        case Simple::Subject:
            hasSubject = true;
            if (languageKey(e, c, &key))
                p->subject[key] = textOf(e, c);
            break;
        case Simple::Thread:
            hasBodyOrThread = true;
            p->thread = textOf(e, c);
            break;
        case Simple::ChatState:
            // Same rule as in Payloads::add(): the state furthest down the table wins.
            for (int i = 0; i < 5; ++i) {
                if (name == QLatin1String(chatStateNames[i]))
                    chatState = qMax(chatState, i + 1);
            }
            break;
        case Simple::Delay:
            if (delay < 0)
                delay = c;
            break;
        case Simple::LegacyDelay:
            if (legacyDelay < 0)
                legacyDelay = c;
            break;
        case Simple::ReceiptRequest:
            receiptRequest = true;
            break;
        case Simple::ReceiptReceived:
            if (receiptReceived < 0)
                receiptReceived = c;
            break;
        case Simple::Hint:
            for (const HintName &h : hintNames) {
                if (name == QLatin1String(h.name)) {
                    // Hints accumulate across children: no-store followed by no-copy leaves both
                    // flags set.
                    p->processingHints |= h.hint;
                    break;
                }
            }
            break;
        case Simple::OriginId:
            p->originId = e.attributeValue(c, QLatin1String("id"));
            break;
        case Simple::StanzaId:
            // A later stanza-id replaces an earlier one. Id and assigning address are taken from
            // the same element, so the pair stays consistent.
            p->stanzaId = e.attributeValue(c, QLatin1String("id"));
            p->stanzaIdBy = Jid(e.attributeValue(c, QLatin1String("by")));
            break;
        case Simple::Replace:
            if (replace < 0)
                replace = c;
            break;
        case Simple::None:
            break;
        }
    }
    // True for a message that has a subject but neither body nor thread. A subject with an empty
    // body element next to it is not a pure subject.
    p->pureSubject = hasSubject && !hasBodyOrThread;

    QDateTime stamp;
    // The newer delay element has priority. If it is present but its stamp does not parse, the
    // legacy one is not consulted and the arrival time is used.
    if (delay >= 0)
        stamp = parseUtcStamp(e.attributeValue(delay, QLatin1String("stamp")));
    else if (legacyDelay >= 0)
        stamp = legacyStamp(e.attributeValue(legacyDelay, QLatin1String("stamp")));
    setReceivedStamp(p, stamp, useTimeZoneOffset, timeZoneOffset);

    if (chatState)
        p->chatState = ChatState(chatState);
    if (receiptRequest) {
        p->messageReceipt = ReceiptRequest;
        p->messageReceiptId.clear();
    }
    // Handled after the request, so a message with both elements ends up as ReceiptReceived. If
    // the element names no id, the id of this message itself is used in its place.
    if (receiptReceived >= 0) {
        p->messageReceipt = ReceiptReceived;
        p->messageReceiptId = e.attributeValue(receiptReceived, QLatin1String("id"));
        if (p->messageReceiptId.isEmpty())
            p->messageReceiptId = p->id;
    }
    if (replace >= 0)
        p->replaceId = e.attributeValue(replace, QLatin1String("id"));
    return true;
}

bool Message::fromStanza(const Stanza &s, bool useTimeZoneOffset, int timeZoneOffset)
{
    // A stanza of another kind is refused before anything changes, so the message keeps its
    // previous content.
    if (s.kind() != Stanza::Message)
        return false;
    // Index 0 is the root node of the parsed form, that is, the message element itself. A false
    // result means that the DOM has to be read; it is not an error.
    if (fromParsed(s.parsedElement(), 0, s.baseNS(), useTimeZoneOffset, timeZoneOffset))
        return true;

    d = new Private;
    Private *p = d.data();

    p->to = s.to();
    p->from = s.from();
    p->id = s.id();
    p->originId = p->id;
    p->lang = s.lang();
    p->type = typeFromString(s.type());

    const QDomElement root = s.element();
    const QString baseNS = s.baseNS();

    bool hasSubject = false;
    bool hasBodyOrThread = false;
    Payloads payloads;
    // The single walk over the children. Each is offered to payloads for the blocks further down,
    // while simple or accumulating parts are read on the spot.
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString ns = e.namespaceURI();
        const QString tag = e.tagName();
        payloads.add(e, ns, e.localName());
        if (ns == baseNS) {
            QString key;
            if (tag == QLatin1String("subject")) {
                // As in fromParsed(), the element counts as present even if its language is
                // unusable and its text is skipped.
                hasSubject = true;
                if (languageKey(e, &key))
                    p->subject[key] = e.text();
            } else if (tag == QLatin1String("body")) {
                hasBodyOrThread = true;
                if (languageKey(e, &key))
                    p->body[key] = e.text();
            } else if (tag == QLatin1String("thread")) {
                hasBodyOrThread = true;
                p->thread = e.text();
            }
        } else if (ns == pubsubEventNS && tag == QLatin1String("event")) {
            readPubsubEvent(e, &p->pubsubNode, &p->pubsubItems, &p->pubsubRetractions);
        } else if (ns == hintsNS) {
            for (const HintName &h : hintNames) {
                if (tag == QLatin1String(h.name)) {
                    p->processingHints |= h.hint;
                    break;
                }
            }
        } else if (ns == sidNS) {
            if (tag == QLatin1String("origin-id")) {
                p->originId = e.attribute(QStringLiteral("id"));
            } else if (tag == QLatin1String("stanza-id")) {
                p->stanzaId = e.attribute(QStringLiteral("id"));
                p->stanzaIdBy = Jid(e.attribute(QStringLiteral("by")));
            }
        }
    }
    p->pureSubject = hasSubject && !hasBodyOrThread;

    if (p->type == Error)
        p->error = s.error();

    // bits of binary
    for (const QDomElement &b : std::as_const(payloads.bobs)) {
        BoBData bob;
        bob.fromXml(b);
        p->bobDataList.append(bob);
    }

    // XHTML bodies
    const QDomElement html = payloads.html;
    // Takes bodies from the first html element; a null one simply has no children. Elements that
    // are not an XHTML body, or whose language is unusable, are skipped, and a repeated language
    // replaces the earlier body.
    for (QDomElement b = html.firstChildElement(); !b.isNull(); b = b.nextSiblingElement()) {
        if (b.tagName() != QLatin1String("body") || b.namespaceURI() != messageXhtmlNS)
            continue;
        QString key;
        if (!languageKey(b, &key))
            continue;
        HTMLElement body(b);
        // QDomElement is a handle onto a shared node, not a copy. Scripts are removed through that
        // handle before the body is filed under its language, so the order of these lines matters.
        QDomElement stored = body.body();
        HTMLElement::stripScripts(stored);
        p->htmlElements[key] = body;
    }

    // time stamp
    QDateTime stamp;
    const QDomElement delay = payloads.delay;
    // The legacy element is looked at only when no delay element exists, even if the stamp in the
    // latter cannot be parsed.
    if (!delay.isNull()) {
        stamp = parseUtcStamp(delay.attribute(QStringLiteral("stamp")));
    } else {
        const QDomElement legacy = payloads.legacyDelay;
        if (!legacy.isNull())
            stamp = legacyStamp(legacy.attribute(QStringLiteral("stamp")));
    }
    setReceivedStamp(p, stamp, useTimeZoneOffset, timeZoneOffset);

    // out-of-band links
    for (const QDomElement &x : std::as_const(payloads.links)) {
        // Finds the first url at any depth below x. A missing url or desc gives a null element,
        // whose text is empty, so the link is still added with an empty part.
        const QString url = x.elementsByTagName(QStringLiteral("url")).item(0).toElement().text();
        const QString desc = x.elementsByTagName(QStringLiteral("desc")).item(0).toElement().text();
        p->urlList.append(Url(url, desc));
    }

    // legacy message events
    const QDomElement events = payloads.events;
    if (!events.isNull()) {
        for (QDomElement e = events.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            const QString evtag = e.tagName();
            if (evtag == QLatin1String("id"))
                p->eventId = e.text();
            else if (evtag == QLatin1String("displayed"))
                p->eventList.append(DisplayedEvent);
            else if (evtag == QLatin1String("composing"))
                p->eventList.append(ComposingEvent);
            else if (evtag == QLatin1String("delivered"))
                p->eventList.append(DeliveredEvent);
        }
        // An event element that names none of the three events above is stored as a cancel event,
        // for example one that holds just an id.
        if (p->eventList.isEmpty())
            p->eventList.append(CancelEvent);
    }

    // chat state
    if (payloads.chatState)
        p->chatState = ChatState(payloads.chatState);

    // receipts
    if (!payloads.receiptRequest.isNull()) {
        p->messageReceipt = ReceiptRequest;
        p->messageReceiptId.clear();
    }
    const QDomElement received = payloads.receiptReceived;
    if (!received.isNull()) {
        // Overrides a request set just before, so the answer wins when both are present.
        p->messageReceipt = ReceiptReceived;
        p->messageReceiptId = received.attribute(QStringLiteral("id"));
        if (p->messageReceiptId.isEmpty())
            p->messageReceiptId = p->id;
    }

    // legacy signed and encrypted content
    p->xsigned = payloads.xsigned.text();
    // Reading text() or attribute() from a null element gives an empty string, so these fields
    // need no test for a missing payload. The invite, nick, correction, retraction and marker
    // fields rely on the same thing.
    p->xencrypted = payloads.xencrypted.text();

    // extended addresses
    const QDomElement addresses = payloads.addresses;
    for (const QDomElement &a : descendants(addresses, QStringLiteral("address"))) {
        Address address;
        address.fromXml(a);
        p->addressList.append(address);
    }

    // roster exchange
    const QDomElement rosterx = payloads.rosterx;
    for (const QDomElement &i : descendants(rosterx, QStringLiteral("item"))) {
        const RosterExchangeItem item(i);
        if (!item.isNull())
            p->rosterExchangeItems.append(item);
    }

    // conference invitation and nickname
    p->invite = payloads.conference.attribute(QStringLiteral("jid"));
    p->nick = payloads.nick.text();

    // shared editing
    p->sxe = payloads.sxe;

    // room user element
    const QDomElement mucUser = payloads.mucUser;
    if (!mucUser.isNull()) {
        const MucUserData muc = readMucUser(mucUser);
        // Records that the element was there at all, even if it was empty and the fields below
        // stay empty too.
        p->hasMUCUser = true;
        p->mucStatuses = muc.statuses;
        p->mucInvites = muc.invites;
        p->mucDecline = muc.decline;
        p->mucPassword = muc.password;
    }

    // HTTP authentication request
    const QDomElement confirm = payloads.confirm;
    if (confirm.isNull())
        p->httpAuthRequest = HTTPAuthRequest();
    else
        p->httpAuthRequest.fromXml(confirm);

    // data form, possibly wrapped as a CAPTCHA challenge
    const QDomElement captcha = payloads.captcha;
    // With a CAPTCHA element present, only the form inside it counts; a form directly in the
    // message is then ignored, even if the CAPTCHA holds none.
    const QDomElement form
        = captcha.isNull() ? payloads.form : firstChild(captcha, messageXdataNS, QStringLiteral("x"));
    if (!form.isNull())
        p->xdata.fromXml(form);

    // in-band bytestream packet
    const QDomElement ibb = payloads.ibb;
    if (!ibb.isNull())
        p->ibbData.fromXml(ibb);

    // correction
    p->replaceId = payloads.replace.attribute(QStringLiteral("id"));

    // references
    for (const QDomElement &r : std::as_const(payloads.references)) {
        Reference ref;
        if (ref.fromXml(r))
            p->references.append(ref);
    }

    // reactions
    const QDomElement reactions = payloads.reactions;
    if (!reactions.isNull()) {
        p->reactions.targetId = reactions.attribute(QStringLiteral("id"));
        // Reactions without a target id are not read. With a target but no reaction children, the
        // target is still kept and the list stays empty, a state that toStanza() writes out.
        if (!p->reactions.targetId.isEmpty()) {
            for (QDomElement r = reactions.firstChildElement(QStringLiteral("reaction")); !r.isNull();
                 r = r.nextSiblingElement(QStringLiteral("reaction")))
                p->reactions.reactions.insert(r.text().trimmed());
        }
    }

    // retraction
    p->retraction = payloads.retract.attribute(QStringLiteral("id"));

    // chat marker
    p->displayedId = payloads.displayed.attribute(QStringLiteral("id"));

    return true;
}

Stanza Message::toStanza(QDomDocument &doc, const QString &baseNS) const
{
    // A message without data gives a null stanza. Below this point d can be used without further
    // checks.
    if (!d)
        return Stanza();

    Stanza s(doc, baseNS, Stanza::Message, d->to, typeStr());
    if (!d->from.full().isEmpty())
        s.setFrom(d->from);
    if (!d->id.isEmpty())
        s.setId(d->id);
    if (!d->lang.isEmpty())
        s.setLang(d->lang);

    // Appends the element first and returns a handle to it. QDomElement refers to a shared node,
    // so attributes and children that callers add afterwards still end up in the stanza.
    auto appendEmpty = [&s](const QString &ns, const QString &name) {
        QDomElement e = s.createElement(ns, name);
        s.appendChild(e);
        return e;
    };

    for (auto it = d->subject.cbegin(); it != d->subject.cend(); ++it) {
        // Only a null subject is skipped; an empty one is written, so that a subject can be
        // cleared. Bodies below differ: an empty body is left out.
        if (it->isNull())
            continue;
        QDomElement e = s.createTextElement(baseNS, QStringLiteral("subject"), *it);
        // The empty key marks the text without a language, so it gets no xml:lang. That matches
        // what languageKey() does on reading.
        if (!it.key().isEmpty())
            e.setAttributeNS(messageXmlNS, QStringLiteral("xml:lang"), it.key());
        s.appendChild(e);
    }
    for (auto it = d->body.cbegin(); it != d->body.cend(); ++it) {
        if (it->isEmpty())
            continue;
        QDomElement e = s.createTextElement(baseNS, QStringLiteral("body"), *it);
        if (!it.key().isEmpty())
            e.setAttributeNS(messageXmlNS, QStringLiteral("xml:lang"), it.key());
        s.appendChild(e);
    }

    if (!d->htmlElements.isEmpty()) {
        // One html wrapper holds the bodies of the different languages. They are deep copies made
        // through importNode(), since the stored nodes may belong to another document and
        // appending them directly would move them.
        QDomElement html = appendEmpty(xhtmlImNS, QStringLiteral("html"));
        for (const HTMLElement &h : std::as_const(d->htmlElements))
            html.appendChild(doc.importNode(h.body(), true));
    }

    if (d->type == Error)
        s.setError(d->error);

    if (d->threadSend && !d->thread.isEmpty())
        s.appendChild(s.createTextElement(baseNS, QStringLiteral("thread"), d->thread));

    if (d->timeStampSend && !d->timeStamp.isNull()) {
        // The stamp goes out in both the current and the legacy form. The legacy reader labels the
        // digits as UTC without converting, hence the toUTC() before formatting.
        QDomElement delay = appendEmpty(delayNS, QStringLiteral("delay"));
        delay.setAttribute(QStringLiteral("stamp"), formatUtcStamp(d->timeStamp));
        QDomElement legacy = appendEmpty(legacyDelayNS, QStringLiteral("x"));
        legacy.setAttribute(QStringLiteral("stamp"), formatDelayStamp(d->timeStamp.toUTC()));
    }

    for (const Url &u : std::as_const(d->urlList)) {
        QDomElement x = appendEmpty(oobNS, QStringLiteral("x"));
        x.appendChild(s.createTextElement(oobNS, QStringLiteral("url"), u.url()));
        if (!u.desc().isEmpty())
            x.appendChild(s.createTextElement(oobNS, QStringLiteral("desc"), u.desc()));
    }

    if (!d->eventList.isEmpty()) {
        QDomElement x = appendEmpty(eventNS, QStringLiteral("x"));
        // The id refers to an earlier message, so it is written only when this message has no body
        // of its own.
        if (d->body.isEmpty())
            x.appendChild(s.createTextElement(eventNS, QStringLiteral("id"), d->eventId));
        for (MsgEvent ev : std::as_const(d->eventList)) {
            static const char *const names[] = { "offline", "delivered", "displayed", "composing" };
            // The event value is the index into names, so the enumerators from OfflineEvent to
            // ComposingEvent have to run from 0 to 3 in this order. Events outside the range add
            // no child and leave the x element as it is.
            if (ev >= OfflineEvent && ev <= ComposingEvent)
                x.appendChild(s.createElement(eventNS, QLatin1String(names[ev])));
        }
    }

    // The range check keeps the table index valid: 1 gives index 0, active, while 0 for no state
    // would give -1.
    if (d->chatState >= StateActive && d->chatState <= StateGone)
        appendEmpty(chatStatesNS, QLatin1String(chatStateNames[d->chatState - 1]));

    if (d->messageReceipt == ReceiptRequest) {
        appendEmpty(receiptsNS, QStringLiteral("request"));
    } else if (d->messageReceipt == ReceiptReceived) {
        QDomElement e = appendEmpty(receiptsNS, QStringLiteral("received"));
        if (!d->messageReceiptId.isEmpty())
            e.setAttribute(QStringLiteral("id"), d->messageReceiptId);
    }

    if (!d->xsigned.isEmpty())
        s.appendChild(s.createTextElement(signedNS, QStringLiteral("x"), d->xsigned));

    // Encrypted content brings companions: requests not to copy the message to other devices, and
    // a marker that names the encryption method.
    if (!d->xencrypted.isEmpty()) {
        s.appendChild(s.createTextElement(encryptedNS, QStringLiteral("x"), d->xencrypted));
        appendEmpty(hintsNS, QStringLiteral("no-copy"));
        appendEmpty(carbonsNS, QStringLiteral("private"));
        QDomElement eme = appendEmpty(emeNS, QStringLiteral("encryption"));
        eme.setAttribute(QStringLiteral("namespace"), encryptedNS);
    }

    if (!d->addressList.isEmpty()) {
        QDomElement addresses = appendEmpty(addressesNS, QStringLiteral("addresses"));
        for (const Address &a : std::as_const(d->addressList))
            addresses.appendChild(a.toXml(s));
    }

    if (!d->rosterExchangeItems.isEmpty()) {
        QDomElement x = appendEmpty(messageRosterxNS, QStringLiteral("x"));
        for (const RosterExchangeItem &i : std::as_const(d->rosterExchangeItems))
            x.appendChild(i.toXml(s));
    }

    if (!d->invite.isEmpty()) {
        QDomElement x = appendEmpty(conferenceNS, QStringLiteral("x"));
        x.setAttribute(QStringLiteral("jid"), d->invite);
    }

    if (!d->nick.isEmpty())
        s.appendChild(s.createTextElement(nickNS, QStringLiteral("nick"), d->nick));

    // A copy: the element may live in another document.
    if (!d->sxe.isNull())
        s.appendChild(doc.importNode(d->sxe, true).toElement());

    if (!d->mucInvites.isEmpty()) {
        QDomElement x = appendEmpty(mucUserNS, QStringLiteral("x"));
        // Invites and a decline share one kind of x element and are exclusive here: with any
        // invite present, the decline is not written. The password goes out only along with
        // invites.
        for (const MUCInvite &i : std::as_const(d->mucInvites))
            x.appendChild(i.toXml(doc));
        if (!d->mucPassword.isEmpty())
            x.appendChild(s.createTextElement(mucUserNS, QStringLiteral("password"), d->mucPassword));
    } else if (!d->mucDecline.to().full().isEmpty() || !d->mucDecline.from().full().isEmpty()) {
        QDomElement x = appendEmpty(mucUserNS, QStringLiteral("x"));
        QDomElement decline = doc.createElement(QStringLiteral("decline"));
        if (!d->mucDecline.to().full().isEmpty())
            decline.setAttribute(QStringLiteral("to"), d->mucDecline.to().full());
        if (!d->mucDecline.from().full().isEmpty())
            decline.setAttribute(QStringLiteral("from"), d->mucDecline.from().full());
        if (!d->mucDecline.reason().isEmpty())
            decline.appendChild(textTag(doc, QStringLiteral("reason"), d->mucDecline.reason()));
        x.appendChild(decline);
    }

    if (!d->httpAuthRequest.isEmpty())
        s.appendChild(d->httpAuthRequest.toXml(doc));

    // A cancelled form may have no fields, so its type is tested as well. Without that test a
    // cancellation would be dropped as an empty form.
    if (!d->xdata.fields().isEmpty() || d->xdata.type() == XData::Cancel) {
        const bool submit = d->xdata.type() == XData::Submit || d->xdata.type() == XData::Cancel;
        const QDomElement form = d->xdata.toXml(&doc, submit);
        // Puts the form back into a CAPTCHA element when its form type asks for it, the
        // counterpart of the unwrapping in fromStanza().
        if (d->xdata.registrationFormType() == messageCaptchaNS)
            appendEmpty(messageCaptchaNS, QStringLiteral("captcha")).appendChild(form);
        else
            s.appendChild(form);
    }

    for (const BoBData &b : std::as_const(d->bobDataList))
        s.appendChild(b.toXml(&doc));

    if (!d->replaceId.isEmpty()) {
        QDomElement e = appendEmpty(correctNS, QStringLiteral("replace"));
        e.setAttribute(QStringLiteral("id"), d->replaceId);
    }

    if (d->processingHints) {
        for (const HintName &h : hintNames) {
            if (d->processingHints.testFlag(h.hint))
                appendEmpty(hintsNS, QLatin1String(h.name));
        }
    }

    if (!d->originId.isEmpty()) {
        QDomElement e = appendEmpty(sidNS, QStringLiteral("origin-id"));
        e.setAttribute(QStringLiteral("id"), d->originId);
    }
    // Both parts are required, since a stanza id means something only together with the entity
    // that assigned it.
    if (!d->stanzaId.isEmpty() && d->stanzaIdBy.isValid()) {
        QDomElement e = appendEmpty(sidNS, QStringLiteral("stanza-id"));
        e.setAttribute(QStringLiteral("id"), d->stanzaId);
        e.setAttribute(QStringLiteral("by"), d->stanzaIdBy.full());
    }

    if (d->forwarding.type() != Forwarding::NotForwarded) {
        const QDomElement fwd = d->forwarding.toXml(doc, baseNS);
        // toXml() can return a null element even though the type says forwarded; nothing is
        // appended then.
        if (!fwd.isNull())
            s.appendChild(fwd);
    }

    for (const Reference &r : std::as_const(d->references))
        s.appendChild(r.toXml(&doc));

    // The target id alone decides. An empty list still gives a reactions element without children.
    // The store hint below asks servers to keep a message that has no body.
    if (!d->reactions.targetId.isEmpty()) {
        QDomElement e = appendEmpty(reactionsNS, QStringLiteral("reactions"));
        e.setAttribute(QStringLiteral("id"), d->reactions.targetId);
        for (const QString &r : std::as_const(d->reactions.reactions))
            e.appendChild(s.createTextElement(reactionsNS, QStringLiteral("reaction"), r));
        appendEmpty(hintsNS, QStringLiteral("store"));
    }

    if (!d->retraction.isEmpty()) {
        QDomElement e = appendEmpty(retractNS, QStringLiteral("retract"));
        e.setAttribute(QStringLiteral("id"), d->retraction);
        appendEmpty(hintsNS, QStringLiteral("store"));
    }

    if (!d->displayedId.isEmpty())
        appendEmpty(markersNS, QStringLiteral("displayed")).setAttribute(QStringLiteral("id"), d->displayedId);

    return s;
}

} // namespace XMPP
