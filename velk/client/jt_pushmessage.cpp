#include "jt_pushmessage.h"

#include <QtXml/QDomElement>

namespace XMPP {

static QString subscriberKey(const QString &tagName, const QString &xmlns)
{
    return tagName + QLatin1Char('&') + xmlns;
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

JT_PushMessage::JT_PushMessage(Task *parent) : Task(parent) { }

JT_PushMessage::~JT_PushMessage() = default;

void JT_PushMessage::subscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns, int userData)
{
    SubscriberList &list = xmlSubscribers[subscriberKey(tagName, xmlns)];
    for (const auto &entry : std::as_const(list)) {
        if (entry.first == sbs)
            return;
    }
    list.append(qMakePair(sbs, userData));
}

void JT_PushMessage::unsubscribeXml(Subscriber *sbs, const QString &tagName, const QString &xmlns)
{
    const QString key = subscriberKey(tagName, xmlns);
    auto it = xmlSubscribers.find(key);
    if (it == xmlSubscribers.end())
        return;
    for (int i = 0; i < it->size(); ++i) {
        if (it->at(i).first == sbs) {
            it->removeAt(i);
            break;
        }
    }
    if (it->isEmpty())
        xmlSubscribers.erase(it);
}

void JT_PushMessage::subscribeMessage(Subscriber *sbs, int userData)
{
    for (const auto &entry : std::as_const(messageSubscribers)) {
        if (entry.first == sbs)
            return;
    }
    messageSubscribers.append(qMakePair(sbs, userData));
}

void JT_PushMessage::unsubscribeMessage(Subscriber *sbs)
{
    for (int i = 0; i < messageSubscribers.size(); ++i) {
        if (messageSubscribers.at(i).first == sbs) {
            messageSubscribers.removeAt(i);
            return;
        }
    }
}

bool JT_PushMessage::offerElementToSubscribers(QDomElement &root, Client *client, bool nested)
{
    if (xmlSubscribers.isEmpty())
        return false;

    bool consumed = false;
    QDomElement child = root.firstChildElement();
    while (!child.isNull()) {
        const QDomElement next = child.nextSiblingElement();
        // Parsed elements carry their namespace, hand-built ones may only have the attribute.
        const QString ns = child.namespaceURI().isEmpty() ? child.attribute(QStringLiteral("xmlns")) : child.namespaceURI();
        const auto it = xmlSubscribers.constFind(subscriberKey(child.tagName(), ns));
        if (it != xmlSubscribers.constEnd()) {
            const SubscriberList list = *it;
            for (const auto &entry : list) {
                if (entry.first->xmlEvent(root, child, client, entry.second, nested)) {
                    root.removeChild(child);
                    consumed = true;
                    break;
                }
            }
        }
        child = next;
    }
    return consumed && !root.hasChildNodes();
}

bool JT_PushMessage::offerMessageToSubscribers(Message &msg, bool nested)
{
    for (const auto &entry : std::as_const(messageSubscribers)) {
        if (entry.first->messageEvent(msg, entry.second, nested))
            return true;
    }
    return false;
}

} // namespace XMPP
