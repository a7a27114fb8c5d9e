/*
 * Runs one of three bytestream requests as a single iq exchange. The caller first picks the kind
 * with requestStream(), queryProxyInfo() or activateOnProxy(), which build the iq and set the
 * mode, and then starts the task. onGo() sends the iq, and take() reads the answer into the used
 * streamhost or the proxy's address. The mode doubles as the waiting flag: an answer, a timeout or
 * a disconnect sets it to None, after which take() accepts nothing.
 */
#include "s5btask.h"

#include "client.h"
#include "s5bprotocol.h"
#include "xmlhelpers.h"

#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

namespace XMPP {

class JT_S5B::Private {
public:
    enum Mode { None = -1, StreamRequest = 0, ProxyQuery = 1, ProxyActivation = 2 };

    QDomElement iq;
    Jid to;
    Jid usedStreamHost;
    StreamHost proxyHost;
    int mode = None;
    int proxyQueryTimeoutMs = 15000;
    QTimer timer;
};

JT_S5B::JT_S5B(Task *parent)
    : Task(parent)
    , d(new Private)
{
    d->timer.setSingleShot(true);
    connect(&d->timer, &QTimer::timeout, this, &JT_S5B::t_timeout);
}

JT_S5B::~JT_S5B()
{
    delete d;
}

void JT_S5B::requestStream(
    const Jid &to, const QString &sid, const QString &dstaddr, const StreamHostList &hosts, bool fast, bool datagram)
{
    d->mode = Private::StreamRequest;
    d->to = to;
    d->iq = createIQ(*doc(), QStringLiteral("set"), to, id());
    QDomElement query = doc()->createElementNS(s5bNS, QStringLiteral("query"));
    query.setAttribute(QStringLiteral("sid"), sid);
    // Only an occupant of a room is reached under the room's name, which the plain key
    // of the two JIDs would not match.
    if (!client()->groupChatNick(to.domain(), to.node()).isEmpty())
        query.setAttribute(QStringLiteral("dstaddr"), dstaddr);
    query.setAttribute(QStringLiteral("mode"), datagram ? QStringLiteral("udp") : QStringLiteral("tcp"));
    // QDomElement is a handle to a shared node, so the streamhosts added to query below still end
    // up in the iq.
    d->iq.appendChild(query);
    for (const StreamHost &host : hosts) {
        QDomElement e = doc()->createElement(QStringLiteral("streamhost"));
        e.setAttribute(QStringLiteral("jid"), host.jid().full());
        e.setAttribute(QStringLiteral("host"), host.host());
        e.setAttribute(QStringLiteral("port"), QString::number(host.port()));
        if (host.isProxy())
            e.appendChild(doc()->createElementNS(s5bFastModeNS, QStringLiteral("proxy")));
        query.appendChild(e);
    }
    if (fast)
        query.appendChild(doc()->createElementNS(s5bFastModeNS, QStringLiteral("fast")));
}

void JT_S5B::queryProxyInfo(const Jid &to)
{
    d->mode = Private::ProxyQuery;
    d->to = to;
    d->iq = createIQ(*doc(), QStringLiteral("get"), to, id());
    d->iq.appendChild(doc()->createElementNS(s5bNS, QStringLiteral("query")));
}

// The iq goes to the proxy in "to"; target is the JID named inside the activate element.
void JT_S5B::activateOnProxy(const Jid &to, const QString &sid, const Jid &target)
{
    d->mode = Private::ProxyActivation;
    d->to = to;
    d->iq = createIQ(*doc(), QStringLiteral("set"), to, id());
    QDomElement query = doc()->createElementNS(s5bNS, QStringLiteral("query"));
    query.setAttribute(QStringLiteral("sid"), sid);
    query.appendChild(textTag(*doc(), QStringLiteral("activate"), target.full()));
    d->iq.appendChild(query);
}

Jid JT_S5B::usedStreamHost() const
{
    return d->usedStreamHost;
}

StreamHost JT_S5B::proxyHost() const
{
    return d->proxyHost;
}

void JT_S5B::setProxyQueryTimeoutMs(int msecs)
{
    d->proxyQueryTimeoutMs = msecs;
}

void JT_S5B::onGo()
{
    // Only a proxy query is limited in time here. The timeout is read at this moment, so changing
    // it later has no effect on a running query.
    if (d->mode == Private::ProxyQuery)
        d->timer.start(d->proxyQueryTimeoutMs);
    send(d->iq);
}

void JT_S5B::onDisconnect()
{
    d->timer.stop();
    d->mode = Private::None;
    // A request whose session has gone will never be answered: the caller must hear so.
    Task::onDisconnect();
}

void JT_S5B::t_timeout()
{
    // An answer after this is no longer taken.
    d->mode = Private::None;
    setError(500, tr("Timed out"));
}

bool JT_S5B::takesMessages() const
{
    return false;
}

bool JT_S5B::take(const QDomElement &x)
{
    if (d->mode == Private::None || !isReplyFor(x, d->to, id()))
        return false;
    d->timer.stop();
    // The kind is still needed to read the answer after the shared mode has been cleared.
    const int mode = d->mode;
    // One answer ends the request; a repeated one is not ours to take.
    d->mode = Private::None;
    if (x.attribute(QStringLiteral("type")) != QLatin1String("result")) {
        setError(x);
        return true;
    }
    const QDomElement query = queryTag(x);
    if (mode == Private::StreamRequest) {
        // A result that names no streamhost still counts as success and leaves an empty JID, so
        // callers have to check it.
        const QDomElement used = query.firstChildElement(QStringLiteral("streamhost-used"));
        d->usedStreamHost = used.isNull() ? Jid() : Jid(used.attribute(QStringLiteral("jid")));
    } else if (mode == Private::ProxyQuery) {
        const QDomElement host = query.firstChildElement(QStringLiteral("streamhost"));
        const Jid jid(host.attribute(QStringLiteral("jid")));
        const QString address = host.attribute(QStringLiteral("host"));
        // Without a valid JID and a host, proxyHost keeps its default with port -1, yet the task
        // succeeds. A missing or non-numeric port becomes 0 through toInt().
        if (jid.isValid() && !address.isEmpty())
            d->proxyHost = StreamHost(jid, address, host.attribute(QStringLiteral("port")).toInt(), true);
    }
    setSuccess(0, QString());
    return true;
}

} // namespace XMPP
