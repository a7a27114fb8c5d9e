/*
 * Gets an entity's service-discovery information, from the capabilities cache if possible and
 * otherwise with an IQ request. The target must be set with get() before onGo() runs. A cached
 * answer ends the task in cachedReady(), a received one in take(), and both leave the result in
 * item().
 */
#include "discoinfotask.h"

#include "capsmanager.h"
#include "client.h"
#include "jid.h"
#include "xmlhelpers.h"

#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

namespace XMPP {

class DiscoInfoTask::Private {
public:
    bool allowCache = true;
    int maxReplyBytes = 0;
    int maxReplyNodes = 0;
    Jid jid;
    QString node;
    DiscoItem::Identity identity;
    DiscoItem item;
};

DiscoInfoTask::DiscoInfoTask(Task *parent)
    : Task(parent)
    , d(new Private)
{
}

DiscoInfoTask::~DiscoInfoTask()
{
    delete d;
}

void DiscoInfoTask::setAllowCache(bool allow)
{
    d->allowCache = allow;
}

void DiscoInfoTask::setReplyLimits(int maxBytes, int maxNodes)
{
    d->maxReplyBytes = maxBytes;
    d->maxReplyNodes = maxNodes;
}

void DiscoInfoTask::get(const Jid &j, const QString &node, const DiscoItem::Identity &identity)
{
    d->item = DiscoItem();
    d->jid = j;
    d->node = node;
    d->identity = identity;
}

const DiscoItem &DiscoInfoTask::item() const
{
    return d->item;
}

const Jid &DiscoInfoTask::jid() const
{
    return d->jid;
}

const QString &DiscoInfoTask::node() const
{
    return d->node;
}

void DiscoInfoTask::onGo()
{
    CapsManager *caps = client()->capsManager();
    if (d->allowCache && caps && caps->isEnabled()) {
        d->item = caps->disco(d->jid);
        // An item with neither features nor identities counts as not cached, and the request is
        // sent.
        if (!d->item.features().isEmpty() || !d->item.identities().isEmpty()) {
            // Put off to the event loop, so that the task does not succeed while onGo() is still
            // running.
            QTimer::singleShot(0, this, &DiscoInfoTask::cachedReady);
            return;
        }
    }

    QDomElement iq = createIQ(*doc(), QStringLiteral("get"), d->jid, id());
    QDomElement query
        = doc()->createElementNS(QStringLiteral("http://jabber.org/protocol/disco#info"), QStringLiteral("query"));
    if (!d->node.isEmpty())
        query.setAttribute(QStringLiteral("node"), d->node);
    iq.appendChild(query);
    // The limits are announced under the request's id before it is sent. With maxReplyBytes at 0
    // none are set, whatever maxReplyNodes says.
    if (d->maxReplyBytes > 0)
        client()->expectReplyWithin(id(), d->maxReplyBytes, d->maxReplyNodes);
    send(iq);
}

void DiscoInfoTask::cachedReady()
{
    d->item.setJid(d->jid);
    setSuccess();
}

bool DiscoInfoTask::take(const QDomElement &x)
{
    if (!isReplyFor(x, d->jid, id()))
        return false;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    d->item = DiscoItem::fromDiscoInfoResult(queryTag(x));
    d->item.setJid(d->jid);
    CapsManager *caps = client()->capsManager();
    // The flag works both ways: a task that may not read the cache does not feed it either.
    if (d->allowCache && caps && caps->isEnabled())
        caps->acceptDiscoResult(d->jid, d->item);
    setSuccess();
    return true;
}

} // namespace XMPP
