#include "carbonsmanager.h"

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

} // namespace

CarbonsSubscriber::~CarbonsSubscriber() = default;

bool CarbonsSubscriber::xmlEvent(const QDomElement &root, QDomElement &e, Client *client, int userData, bool nested)
{
    m_forwarding.setType(Forwarding::NotForwarded);
    if (nested)
        return false;

    // Only the own server, speaking for the own bare JID, may hand us copies;
    // anyone else could forge conversations this way.
    const Jid from(root.attribute(QStringLiteral("from")));
    const Jid to(root.attribute(QStringLiteral("to")));
    const bool genuine = !from.isEmpty() && from.resource().isEmpty() && from.compare(to, false);

    bool consumed = true;
    if (genuine) {
        consumed = false;
        for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            Forwarding f;
            if (readCopy(c, client, &f)) {
                m_forwarding = f;
                m_forwarding.setType(static_cast<Forwarding::Type>(userData));
                break;
            }
        }
    }
    e = QDomElement();
    return consumed;
}

bool CarbonsSubscriber::messageEvent(Message &msg, int, bool nested)
{
    if (nested)
        return false;
    if (m_forwarding.type() != Forwarding::NotForwarded) {
        msg.setForwarded(m_forwarding);
        m_forwarding.setType(Forwarding::NotForwarded);
    }
    return false;
}

class CarbonsManager::Private {
public:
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
    if (enabled == d->enabled || !d->push)
        return;

    auto *task = new JT_MessageCarbons(d->push->client()->rootTask());
    if (enabled) {
        subscribe();
        task->enable();
        connect(task, &Task::finished, this, [this, task]() {
            if (task->success())
                d->enabled = true;
            else if (!d->enabled)
                unsubscribe();
            emit finished();
        });
    } else {
        task->disable();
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
