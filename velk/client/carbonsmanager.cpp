/*
 * Unpacks the copies of messages that the server forwards from the account's other resources. The
 * manager registers one subscriber with the push task for both wrapper elements and for messages.
 * An XML event, working on a DOM tree or on the parsed form, checks the sender and puts the first
 * usable copy into m_forwarding; the message event then moves it into the message. That member
 * carries state from one event to the next, so every XML event resets it first. Subscriptions
 * begin before the server is asked to enable carbons and last until it has answered a request to
 * disable them.
 */
#include "carbonsmanager.h"

#include "carbonssubscriber.h"
#include "client.h"
#include "jid.h"
#include "jt_messagecarbons.h"
#include "protocol.h"

#include <QtCore/QPointer>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

namespace {

// Elements from the stream carry their namespace; hand-built ones may only have the attribute.
bool isForwardedElement(const QDomElement &e)
{
    return e.tagName() == QLatin1String("forwarded")
        && (e.namespaceURI() == forwardNS || e.attribute(QStringLiteral("xmlns")) == forwardNS);
}

// Reads one forwarded copy. Its message is first offered to the push task's
// subscribers, as nested, like every received message; one that they take is no copy.
bool readCopy(const QDomElement &e, Client *client, Forwarding *out)
{
    if (!client || !isForwardedElement(e))
        return false;
    JT_PushMessage *push = client->messagePushTask();
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
        // The nested flag goes along with the offer. This file's own handlers return early on it,
        // so a carbon inside a copy is not unpacked in turn.
        if (c.tagName() == QLatin1String("message") && push && push->offerElementToSubscribers(c, client, true))
            return false;
    }

    Forwarding f;
    if (!f.fromXml(e, client->manualTimeZoneOffset(), client->timeZoneOffset()))
        return false;
    Message msg = f.message();
    if (push && push->offerMessageToSubscribers(msg, true))
        return false;
    *out = f;
    return true;
}

bool isForwardedNode(const ParsedElement &e, int node)
{
    const ParsedElement::Node &n = e.node(node);
    return !n.isText && n.nameOrText == QLatin1String("forwarded") && n.namespaceUri == forwardNS;
}

// readCopy() for a message read without its tree.
bool readParsedCopy(const ParsedElement &e, int node, Client *client, Forwarding *out)
{
    // Nothing is offered as a tree here: readsParsed() answers false for messages that have
    // subscribers wanting one, and those take the DOM route.
    if (!client || !isForwardedNode(e, node))
        return false;
    Forwarding f;
    if (!f.fromParsed(e, node, client->manualTimeZoneOffset(), client->timeZoneOffset()))
        return false;
    Message msg = f.message();
    JT_PushMessage *push = client->messagePushTask();
    if (push && push->offerMessageToSubscribers(msg, true))
        return false;
    *out = f;
    return true;
}

// Only the own server, speaking for the own bare JID, may hand us copies; anyone else
// could forge conversations this way.
bool isGenuine(const QString &fromText, const QString &toText)
{
    // The sender must be a bare JID, and it must match the recipient with the resource left out of
    // the comparison. A missing sender is empty and fails.
    const Jid from(fromText);
    const Jid to(toText);
    return !from.isEmpty() && from.resource().isEmpty() && from.compare(to, false);
}

} // namespace

CarbonsSubscriber::~CarbonsSubscriber() = default;

bool CarbonsSubscriber::xmlEvent(const QDomElement &root, QDomElement &e, Client *client, int userData, bool nested)
{
    m_forwarding.setType(Forwarding::NotForwarded);
    if (nested)
        return false;

    const bool genuine = isGenuine(root.attribute(QStringLiteral("from")), root.attribute(QStringLiteral("to")));

    // A wrapper from anyone else stays consumed, so the whole message ends here. A genuine one
    // returns false and lets the outer message go on to messageEvent(), even when no copy could be
    // read.
    bool consumed = true;
    if (genuine) {
        consumed = false;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            Forwarding f;
            if (readCopy(c, client, &f)) {
                // Assigned only once readCopy() is back: its nested offers may reach this same
                // subscriber, which resets m_forwarding before it looks at the nested flag.
                m_forwarding = f;
                m_forwarding.setType(static_cast<Forwarding::Type>(userData));
                break;
            }
        }
    }
    // Cleared for genuine and forged wrappers alike; parsedXmlEvent() sets its remove flag for the
    // same purpose.
    e = QDomElement();
    return consumed;
}

bool CarbonsSubscriber::readsParsed(const ParsedElement &root, int node, Client *client, int, bool nested)
{
    // True means the parsed form is enough. A nested message, or one without a client, has no
    // copies unpacked, so no tree is needed.
    if (nested || !client)
        return true;
    // What the copies' reader would offer the push task's subscribers as trees.
    JT_PushMessage *push = client->messagePushTask();
    for (int c = root.node(node).firstChild; c >= 0; c = root.node(c).nextSibling) {
        if (!isForwardedNode(root, c))
            continue;
        for (int m = root.node(c).firstChild; m >= 0; m = root.node(m).nextSibling) {
            const ParsedElement::Node &n = root.node(m);
            // One subscriber that wants the inner message as XML is enough to send the whole
            // stanza down the DOM route.
            if (!n.isText && n.nameOrText == QLatin1String("message") && push && push->hasXmlSubscribers(root, m))
                return false;
        }
        if (!Forwarding::readsParsed(root, c))
            return false;
    }
    return true;
}

bool CarbonsSubscriber::parsedXmlEvent(
    const ParsedElement &root, int node, bool *remove, Client *client, int userData, bool nested)
{
    m_forwarding.setType(Forwarding::NotForwarded);
    if (nested)
        return false;

    const bool genuine
        = isGenuine(root.attributeValue(0, QLatin1String("from")), root.attributeValue(0, QLatin1String("to")));
    bool consumed = true;
    if (genuine) {
        consumed = false;
        for (int c = root.node(node).firstChild; c >= 0; c = root.node(c).nextSibling) {
            Forwarding f;
            if (!root.node(c).isText && readParsedCopy(root, c, client, &f)) {
                m_forwarding = f;
                m_forwarding.setType(static_cast<Forwarding::Type>(userData));
                break;
            }
        }
    }
    *remove = true;
    return consumed;
}

bool CarbonsSubscriber::messageEvent(Message &msg, int, bool nested)
{
    if (nested)
        return false;
    if (m_forwarding.type() != Forwarding::NotForwarded) {
        // The copy is handed over once and then reset, so a later message without a wrapper does
        // not inherit it. Returning false leaves the message to the other subscribers.
        msg.setForwarded(m_forwarding);
        m_forwarding.setType(Forwarding::NotForwarded);
    }
    return false;
}

class CarbonsManager::Private {
public:
    // The manager is a child of this task and may be destroyed along with it; the pointer is null
    // by then, and unsubscribe() does nothing.
    QPointer<JT_PushMessage> push;
    CarbonsSubscriber subscriber;
    bool enabled = false;
};

CarbonsManager::CarbonsManager(JT_PushMessage *push)
    : QObject(push)
    , d(new Private)
{
    d->push = push;
}

CarbonsManager::~CarbonsManager()
{
    // The push task holds the address of the subscriber inside d, so it must let go before d is
    // deleted.
    unsubscribe();
    delete d;
}

bool CarbonsManager::isEnabled() const
{
    return d->enabled;
}

void CarbonsManager::subscribe()
{
    if (!d->push)
        return;
    // The last argument comes back to the XML events as userData, where it is cast to the type of
    // the copy. It must stay a Forwarding::Type value.
    d->push->subscribeXml(&d->subscriber, QStringLiteral("received"), carbonsNS, Forwarding::CarbonReceived);
    d->push->subscribeXml(&d->subscriber, QStringLiteral("sent"), carbonsNS, Forwarding::CarbonSent);
    d->push->subscribeMessage(&d->subscriber, 0);
}

void CarbonsManager::unsubscribe()
{
    if (!d->push)
        return;
    d->push->unsubscribeXml(&d->subscriber, QStringLiteral("received"), carbonsNS);
    d->push->unsubscribeXml(&d->subscriber, QStringLiteral("sent"), carbonsNS);
    d->push->unsubscribeMessage(&d->subscriber);
}

void CarbonsManager::setEnabled(bool enabled)
{
    // Returns without a request and without finished() when the state already matches or the push
    // task is gone.
    if (enabled == d->enabled || !d->push)
        return;

    auto *task = new JT_MessageCarbons(d->push->client()->rootTask());
    if (enabled) {
        // Listening starts before the request goes out, so copies that follow right after the
        // server's answer are not missed. A failed request undoes it.
        subscribe();
        task->enable();
        // With this as context the connection ends if the manager goes before the answer, as when
        // Client::start() replaces it.
        connect(task, &Task::finished, this, [this, task]() {
            if (task->success())
                d->enabled = true;
            else if (!d->enabled)
                unsubscribe();
            emit finished();
        });
    } else {
        task->disable();
        // Copies may still arrive until the server answers, so the subscriptions stay until then.
        connect(task, &Task::finished, this, [this]() {
            d->enabled = false;
            unsubscribe();
            emit finished();
        });
    }
    task->go(true);
}

QDomElement CarbonsManager::privateElement(QDomDocument &doc)
{
    return doc.createElementNS(carbonsNS, QStringLiteral("private"));
}

} // namespace XMPP
