/*
 * Offers incoming message stanzas to subscribers and emits message() for those that nobody claims.
 * take() works on the DOM tree: decryption first, then XML subscribers chosen by child tag and
 * namespace, then message subscribers on the finished Message, then the signal. takeParsed() keeps
 * the order of the later steps on a ParsedElement, but returns false for a stanza that needs
 * decryption or a DOM tree. Both paths share the same subscriber lists, and a subscriber that
 * returns true ends the search among the others.
 */
#include "jt_pushmessage.h"

#include "client.h"
#include "encryptionhandler.h"
#include "message.h"
#include "stream.h"
#include "xmlhelpers.h"

#include <QtXml/QDomElement>

namespace XMPP {

using SubscriberList = QList<QPair<JT_PushMessage::Subscriber *, int>>;

class JT_PushMessage::Private {
public:
    EncryptionHandler *encryptionHandler = nullptr;
    // Keyed by subscriberKey(). The subscribers are not owned and their base destructor does not
    // unregister them, so each must unsubscribe before it is destroyed.
    QHash<QString, SubscriberList> xmlSubscribers;
    SubscriberList messageSubscribers;
};

static QString subscriberKey(const QString &tagName, const QString &xmlns)
{
    // For example, "body" and "jabber:client" give "body&jabber:client". An ampersand cannot occur
    // in an element name, so two different pairs never share a key.
    return tagName + QLatin1Char('&') + xmlns;
}

// Parsed elements carry their namespace, hand-built ones may only have the attribute.
static QString pushElementNS(const QDomElement &e)
{
    const QString ns = e.namespaceURI();
    return ns.isEmpty() ? e.attribute(QStringLiteral("xmlns")) : ns;
}

static bool listHas(const SubscriberList &list, JT_PushMessage::Subscriber *sbs)
{
    for (const auto &entry : list) {
        if (entry.first == sbs)
            return true;
    }
    return false;
}

static bool removeFirst(SubscriberList &list, JT_PushMessage::Subscriber *sbs)
{
    for (int i = 0; i < list.size(); ++i) {
        if (list.at(i).first == sbs) {
            list.removeAt(i);
            return true;
        }
    }
    return false;
}

JT_PushMessage::Subscriber::~Subscriber() = default;

bool JT_PushMessage::Subscriber::xmlEvent(const QDomElement &, QDomElement &, Client *, int, bool)
{
    return false;
}

bool JT_PushMessage::Subscriber::messageEvent(Message &, int, bool)
{
    return false;
}

bool JT_PushMessage::Subscriber::readsParsed(const ParsedElement &, int, Client *, int, bool)
{
    // Refusing by default makes takeParsed() give up, so a subscriber that implements only
    // xmlEvent() is not passed over.
    return false;
}

bool JT_PushMessage::Subscriber::parsedXmlEvent(const ParsedElement &, int, bool *, Client *, int, bool)
{
    return false;
}

JT_PushMessage::JT_PushMessage(Task *parent, EncryptionHandler *encryptionHandler)
    : Task(parent)
    , d(new Private)
{
    d->encryptionHandler = encryptionHandler;
}

JT_PushMessage::~JT_PushMessage()
{
    delete d;
}

void JT_PushMessage::setEncryptionHandler(EncryptionHandler *handler)
{
    d->encryptionHandler = handler;
}

void JT_PushMessage::subscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns, int userData)
{
    SubscriberList &list = d->xmlSubscribers[subscriberKey(tagName, xmlns)];
    // One entry per subscriber and key: subscribing again with another userData changes nothing,
    // the first value stays.
    if (!listHas(list, sbs))
        list.append(qMakePair(sbs, userData));
}

void JT_PushMessage::unsubscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns)
{
    auto it = d->xmlSubscribers.find(subscriberKey(tagName, xmlns));
    if (it == d->xmlSubscribers.end())
        return;
    removeFirst(*it, sbs);
    // Dropping the empty list keeps xmlSubscribers.isEmpty() a true sign that no walk is needed.
    if (it->isEmpty())
        d->xmlSubscribers.erase(it);
}

void JT_PushMessage::subscribeMessage(Subscriber *sbs, int userData)
{
    if (!listHas(d->messageSubscribers, sbs))
        d->messageSubscribers.append(qMakePair(sbs, userData));
}

void JT_PushMessage::unsubscribeMessage(Subscriber *sbs)
{
    removeFirst(d->messageSubscribers, sbs);
}

bool JT_PushMessage::processXmlSubscribers(QDomElement &root, Client *client, bool nested)
{
    // Without subscribers the walk could only find nothing: skip it for every message.
    if (d->xmlSubscribers.isEmpty())
        return false;
    bool consumed = false;
    QDomElement child = root.firstChildElement();
    while (!child.isNull()) {
        // Fetched before the callbacks, because a child removed from root no longer has a sibling
        // to go on from.
        const QDomElement next = child.nextSiblingElement();
        const QString tag = child.tagName();
        const QString xmlns = pushElementNS(child);
        const auto it = d->xmlSubscribers.constFind(subscriberKey(tag, xmlns));
        if (it != d->xmlSubscribers.constEnd()) {
            // The subscribers get a handle they may null; the walk removes through its own.
            const QDomElement own = child;
            QDomElement handle = child;
            bool taken = false;
            // A copy, because a callback may subscribe or unsubscribe and thereby change the hash
            // and the list being walked.
            const SubscriberList list = *it;
            for (const auto &entry : list) {
                if (entry.first->xmlEvent(root, handle, client, entry.second, nested)) {
                    taken = true;
                    break;
                }
                // The remaining subscribers registered for the old tag and namespace, so they must
                // not be called once a callback has nulled the handle or turned it into another
                // element.
                if (handle.isNull() || handle.tagName() != tag || pushElementNS(handle) != xmlns)
                    break;
            }
            // A nulled handle removes the child without claiming it, so it does not count towards
            // consumed.
            if (taken || handle.isNull())
                root.removeChild(own);
            consumed = consumed || taken;
        }
        child = next;
    }
    // The message is finished only if something was claimed and nothing is left. With a body next
    // to a claimed child, the child goes and the message travels on with its body.
    return consumed && !root.hasChildNodes();
}

bool JT_PushMessage::processMessageSubscribers(Message &msg, bool nested)
{
    // Copied for the same reason as in processXmlSubscribers(). Subscribers are asked in the order
    // they subscribed, and the first to return true keeps the message from the rest.
    const SubscriberList list = d->messageSubscribers;
    for (const auto &entry : list) {
        if (entry.first->messageEvent(msg, entry.second, nested))
            return true;
    }
    return false;
}

bool JT_PushMessage::hasXmlSubscribers(const ParsedElement &e, int node) const
{
    if (d->xmlSubscribers.isEmpty())
        return false;
    // Looks at the direct children of node only; a negative index ends the sibling chain.
    for (int c = e.node(node).firstChild; c >= 0; c = e.node(c).nextSibling) {
        const ParsedElement::Node &n = e.node(c);
        if (!n.isText && d->xmlSubscribers.contains(subscriberKey(n.nameOrText, n.namespaceUri)))
            return true;
    }
    return false;
}

// processXmlSubscribers() on a message read without its tree, for subscribers that
// all said they read it so.
bool JT_PushMessage::processParsedSubscribers(const ParsedElement &root, Client *client)
{
    bool consumed = false;
    for (int c = root.node(0).firstChild; c >= 0;) {
        const ParsedElement::Node &n = root.node(c);
        const int next = n.nextSibling;
        // A text node counts as not found, since its nameOrText holds text and not a tag name.
        const auto it = n.isText ? d->xmlSubscribers.constEnd()
                                 : d->xmlSubscribers.constFind(subscriberKey(n.nameOrText, n.namespaceUri));
        if (it != d->xmlSubscribers.constEnd()) {
            bool taken = false;
            bool remove = false;
            const SubscriberList list = *it;
            for (const auto &entry : list) {
                if (entry.first->parsedXmlEvent(root, c, &remove, client, entry.second, false)) {
                    taken = true;
                    break;
                }
                // Setting remove without returning true corresponds to a nulled handle in the DOM
                // walk: the child goes, but the message is not claimed.
                if (remove)
                    break;
            }
            if (taken || remove)
                const_cast<ParsedElement &>(root).removeChild(c);
            consumed = consumed || taken;
        }
        c = next;
    }
    return consumed && !root.hasChildNodes(0);
}

bool JT_PushMessage::takeParsed(const Stanza &s)
{
    const ParsedElement e = s.parsedElement();
    if (e.isNull() || e.isBuilt() || e.needsNamespaceFix() || s.kind() != Stanza::Message)
        return false;
    if (d->encryptionHandler && d->encryptionHandler->wantsMessage(e))
        return false;
    // Every subscriber concerned is asked before any parsedXmlEvent() runs. A single refusal
    // returns false while nothing has been handled yet, so the message can still go through take()
    // without a subscriber seeing a child twice.
    bool subscribed = false;
    if (!d->xmlSubscribers.isEmpty()) {
        for (int c = e.node(0).firstChild; c >= 0; c = e.node(c).nextSibling) {
            const ParsedElement::Node &n = e.node(c);
            if (n.isText)
                continue;
            const auto it = d->xmlSubscribers.constFind(subscriberKey(n.nameOrText, n.namespaceUri));
            if (it == d->xmlSubscribers.constEnd())
                continue;
            for (const auto &entry : *it) {
                if (!entry.first->readsParsed(e, c, client(), entry.second, false))
                    return false;
            }
            subscribed = true;
        }
    }

    if (subscribed && processParsedSubscribers(e, client()))
        return true;
    Message m;
    if (!m.fromStanza(s, client()->manualTimeZoneOffset(), client()->timeZoneOffset()))
        return false;
    if (processMessageSubscribers(m, false))
        return true;
    // Reached only without a handler or after the handler did not want the message, so nothing was
    // decrypted.
    m.setWasEncrypted(false);
    // Read without its DOM form, the message had nothing but the common children.
    m.setEncryptionProtocol(e.isBuilt() ? encryptionProtocol(e.element()) : QString());
    emit message(m);
    return true;
}

bool JT_PushMessage::take(const QDomElement &e)
{
    if (e.tagName() != QLatin1String("message"))
        return false;

    QDomElement handle = e;
    bool decrypted = false;
    if (d->encryptionHandler) {
        decrypted = d->encryptionHandler->decryptMessageElement(handle);
        // Decrypted with a null handle means that the handler used up the message: it is claimed
        // and there is nothing left to deliver.
        if (decrypted && handle.isNull())
            return true;
    }

    // Runs before the Message is built, so children removed by subscribers do not get into it.
    if (processXmlSubscribers(handle, client(), false))
        return true;

    Stream *stream = client()->stream();
    if (!stream)
        return false;
    const Stanza s = stream->createStanza(withClientNamespace(handle));
    if (s.isNull())
        return false;

    Message m;
    if (!m.fromStanza(s, client()->manualTimeZoneOffset(), client()->timeZoneOffset()))
        return false;

    if (processMessageSubscribers(m, false))
        return true;

    // Only the handler's own word counts: a sender can put any child into a message.
    m.setWasEncrypted(decrypted);
    m.setEncryptionProtocol(encryptionProtocol(e));
    emit message(m);
    return true;
}

} // namespace XMPP
