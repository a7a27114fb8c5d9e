/*
 * Holds what the SOCKS5 transports of one client share: the sids in use, the user's proxy, the
 * time limits and the way to the client. It creates transports and pads; a pad looks up the "s5b"
 * listener group once, when it is made. Transports read the settings when they need them, so the
 * moment of a change decides which transports see it.
 */
#include "client.h"
#include "jinglemanager.h"
#include "jingles5b.h"
#include "jinglesession.h"
#include "s5bkey.h"
#include "s5bserver.h"
#include "tcpportreserver.h"
#include "tcpportscope.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QSet>

namespace XMPP {
namespace Jingle {
namespace S5B {

namespace {

constexpr quint32 managerFeatures = 0x0868;

TcpPortScope *s5bScope(Manager *manager)
{
    // Each step may be missing, for instance before setJingleManager() has been called; callers
    // have to cope with a null scope.
    Client *client = manager ? manager->client() : nullptr;
    TcpPortReserver *reserver = client ? client->tcpPortReserver() : nullptr;
    return reserver ? reserver->scope(QStringLiteral("s5b")) : nullptr;
}

} // namespace

Pad::Pad(Manager *manager, Session *session)
    : m_manager(manager)
    , m_session(session)
    , m_discoScope(s5bScope(manager))
{
}

QString Pad::ns() const
{
    return transportNS;
}

Session *Pad::session() const
{
    return m_session;
}

TransportManager *Pad::manager() const
{
    return m_manager;
}

// ---------------------------------------------------------------------------------------

class Manager::Private {
public:
    QPointer<XMPP::Jingle::Manager> jingle;
    // Pairs of the peer's full JID and a sid, so the same sid may be used with two different
    // peers.
    QSet<QPair<QString, QString>> sids;
    Jid serverProxy;
    bool loopbackAllowed = false;
    int negotiationTimeoutMs = 5000;
    int gatheringTimeoutMs = 3000;
};

Manager::Manager(QObject *parent)
    : TransportManager(parent)
    , d(new Private)
{
}

Manager::~Manager()
{
    if (d->jingle)
        d->jingle->unregisterTransport(transportNS);
}

TransportFeatures Manager::features() const
{
    return TransportFeatures(managerFeatures);
}

void Manager::setJingleManager(XMPP::Jingle::Manager *manager)
{
    d->jingle = manager;
}

XMPP::Jingle::Manager *Manager::jingleManager() const
{
    return d->jingle;
}

Client *Manager::client() const
{
    return d->jingle ? d->jingle->client() : nullptr;
}

QSharedPointer<XMPP::Jingle::Transport> Manager::newTransport(const TransportManagerPad::Ptr &pad, Origin creator)
{
    return QSharedPointer<Transport>::create(pad, creator);
}

TransportManagerPad *Manager::pad(Session *session)
{
    // A new pad for each call, with no pointer kept here: the caller has to own it.
    return new Pad(this, session);
}

QStringList Manager::discoFeatures() const
{
    return { transportNS };
}

void Manager::setServerProxy(const Jid &proxy)
{
    d->serverProxy = proxy;
}

Jid Manager::serverProxy() const
{
    return d->serverProxy;
}

QString Manager::generateSid()
{
    // Unguessable: the sid keys the SOCKS5 streams into this transfer.
    QRandomGenerator *random = QRandomGenerator::system();
    QString sid = QStringLiteral("s5b_");
    // Each round adds 32 bits as eight hex digits padded with zeros, so 0x1f becomes 0000001f. The
    // result has a fixed length of 4 + 32 = 36 characters.
    for (int i = 0; i < 4; ++i)
        sid += QStringLiteral("%1").arg(random->generate(), 8, 16, QLatin1Char('0'));
    return sid;
}

// Draws until the sid is new for this peer and no live server knows its destination key in either
// direction. It does not reserve the result; the caller does that with reserveSid().
QString Manager::newSid(const Jid &peer)
{
    TcpPortScope *scope = s5bScope(this);
    const QList<TcpPortServerPtr> servers = scope ? scope->liveServers() : QList<TcpPortServerPtr>();
    Client *c = client();
    const Jid own = c ? c->jid() : Jid();
    for (;;) {
        const QString sid = generateSid();
        if (d->sids.contains({ peer.full(), sid }))
            continue;
        const QString direct = makeDstAddr(sid, peer, own);
        const QString reverse = makeDstAddr(sid, own, peer);
        bool taken = false;
        for (const TcpPortServerPtr &server : servers) {
            auto *s5b = qobject_cast<S5BServer *>(server.data());
            // Only S5B servers are asked, as other kinds hold no such keys.
            taken |= s5b && (s5b->hasKey(direct) || s5b->hasKey(reverse));
        }
        if (!taken)
            return sid;
    }
}

void Manager::reserveSid(const Jid &peer, const QString &sid)
{
    d->sids.insert({ peer.full(), sid });
}

void Manager::setLoopbackAllowed(bool allowed)
{
    d->loopbackAllowed = allowed;
}

bool Manager::isLoopbackAllowed() const
{
    return d->loopbackAllowed;
}

void Manager::setNegotiationTimeoutMs(int msecs)
{
    // A transport copies this when it is constructed, so a change affects transports made
    // afterwards. The gathering limit is read later, when a transport starts collecting
    // candidates.
    d->negotiationTimeoutMs = msecs;
}

int Manager::negotiationTimeoutMs() const
{
    return d->negotiationTimeoutMs;
}

void Manager::setGatheringTimeoutMs(int msecs)
{
    d->gatheringTimeoutMs = msecs;
}

int Manager::gatheringTimeoutMs() const
{
    return d->gatheringTimeoutMs;
}

} // namespace S5B
} // namespace Jingle
} // namespace XMPP
