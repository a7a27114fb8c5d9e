/*
 * Gathers the ICE candidates of one component: host, external, server-reflexive and relayed ones,
 * plus peer-reflexive ones added from outside. Setters fill a pending configuration, and update()
 * moves it to the active one, binds or borrows sockets and starts the transports. Their signals
 * then come back to the private slots, which build candidates, mark each STUN or TURN step as
 * finished and test whether gathering is complete. Stopping runs the other way: each transport
 * that ends takes its candidates along, and the last one triggers stopped(). Since any emitted
 * signal may destroy the component, helpers return false when it did not survive, and callers must
 * then return without touching members.
 */
#include "icecomponent.h"

#include "iceagent.h"
#include "icecomponent_p.h"
#include "udpportreserver.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtNetwork/QUdpSocket>

namespace XMPP {

namespace {

// Gives 64511, below the preference of a UDP relay on any of the first 1024 local addresses, so
// relaying over TCP comes last.
constexpr int TcpRelayPreference = 65535 - 1024;

bool isIpv6(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol;
}

// A scope id names an interface of one machine and means nothing to the peer. The argument is a
// copy, so the caller's address keeps its scope.
QHostAddress withoutScope(QHostAddress address)
{
    address.setScopeId(QString());
    return address;
}

} // namespace

IceComponent::Private::Private(IceComponent *q, int id)
    : QObject(q)
    , q(q)
    , session(this)
    , id(id)
{
}

IceComponent::Private::~Private()
{
    // The candidates hold the transports too; they must go first so that each
    // transport hands its socket back below.
    localCandidates.clear();
    for (LocalTransport *lt : std::as_const(udpTransports)) {
        // Disconnected first, so that dropping the transport cannot call back into a
        // half-destroyed object.
        lt->sock->disconnect(this);
        // The QPointer shows after the reset whether the socket still exists; it turns null if the
        // socket was destroyed along with the transport.
        const QPointer<QUdpSocket> socket = lt->socket;
        lt->sock.reset();
        // A transport that went with us handed its socket back detached.
        if (socket && !socket->parent()) {
            if (lt->borrowedSocket && portReserver)
                portReserver->releaseSockets({ socket.data() });
            else
                delete socket.data();
        }
        delete lt;
    }
}

void IceComponent::Private::debug(int level, const QString &line)
{
    if (debugLevel >= level)
        emit q->debugLine(line);
}

// The ICE formula: type preference in the top byte, local preference in the middle 16 bits, 256
// minus the component id at the bottom. For a host candidate on the first address of component 1
// this is (126 << 24) + (65535 << 8) + 255 = 2130706431. The local preference must stay within
// 0..65535 or it spills into the type byte.
quint32 IceComponent::Private::priority(IceCandidateType type, int localPreference, bool isVpn) const
{
    int typePreference = 0;
    switch (type) {
    case HostType:
        // A host address on a VPN drops to the level of a relay, so that direct paths are
        // preferred over the tunnel.
        typePreference = isVpn ? 0 : 126;
        break;
    case PeerReflexiveType:
        typePreference = 110;
        break;
    case ServerReflexiveType:
        typePreference = 100;
        break;
    case RelayedType:
        typePreference = 0;
        break;
    }
    return (quint32(typePreference) << 24) + (quint32(localPreference) << 8) + quint32(256 - id);
}

QString IceComponent::Private::foundation(
    IceCandidateType type, const QHostAddress &base, const QHostAddress &server, int protocol) const
{
    return IceAgent::instance()->foundation(type, base, server, protocol);
}

// The position decides the local preference: index 0 gives 65535, index 1 gives 65534. Addresses
// enter this list just before their transport is created, so a transport's own address is found
// here.
int IceComponent::Private::localAddressIndex(const QHostAddress &address) const
{
    for (int n = 0; n < active.localAddrs.size(); ++n) {
        if (active.localAddrs[n].addr == address)
            return n;
    }
    return -1;
}

// Returns the smallest free id: with 0 and 2 in use it gives 1. Ids of removed candidates are
// therefore used again, and whatever is stored under an id has to go with its candidate.
int IceComponent::Private::nextCandidateId() const
{
    QSet<int> used;
    for (const Candidate &candidate : localCandidates)
        used.insert(candidate.id);
    int next = 0;
    while (used.contains(next))
        ++next;
    return next;
}

// Maps a signal's sender to its record. Null means the record has already been erased, and slots
// then ignore the late signal.
IceComponent::Private::LocalTransport *IceComponent::Private::findLocalTransport(const IceTransport *transport) const
{
    for (LocalTransport *lt : udpTransports) {
        if (lt->sock.data() == transport)
            return lt;
    }
    return nullptr;
}

// Builds the record and wires its signals, but neither starts the transport nor adds it to
// udpTransports; update() does both, in the order list first, start second, so that the slots can
// find the record.
IceComponent::Private::LocalTransport *IceComponent::Private::createLocalTransport(
    QUdpSocket *socket, bool borrowedSocket, const IceLocalAddress &la)
{
    auto *lt = new LocalTransport;
    lt->socket = socket;
    lt->address = la.addr;
    lt->network = la.network;
    lt->isVpn = la.isVpn;
    lt->borrowedSocket = borrowedSocket;
    lt->sock = QSharedPointer<IceLocalTransport>::create();
    lt->sock->setDebugLevel(debugLevel);
    IceLocalTransport *transport = lt->sock.data();
    connect(transport, &IceLocalTransport::started, this, &Private::lt_started);
    connect(transport, &IceLocalTransport::addressesChanged, this, &Private::lt_addressesChanged);
    connect(transport, &IceLocalTransport::debugLine, this, &Private::lt_debugLine);
    // Captures the raw transport rather than the record, because the record may be deleted before
    // the signal arrives; the lookup then yields null.
    connect(transport, &IceLocalTransport::stopped, this, [this, transport]() {
        LocalTransport *record = findLocalTransport(transport);
        if (!record || !eraseLocalTransport(record))
            return;
        // Only the last transport to go reports the stop, and a TCP relay counts as one of them.
        if (udpTransports.isEmpty() && !tcpTurn) {
            stopping = false;
            emit q->stopped();
        }
    });
    connect(transport, &IceLocalTransport::error, this, [this, transport](int e) {
        LocalTransport *record = findLocalTransport(transport);
        if (!record)
            return;
        // A failed STUN or TURN step counts as finished, since otherwise gathering would wait for
        // an answer that is not coming.
        if (e == IceLocalTransport::ErrorStun)
            record->stunFinished = true;
        else if (e == IceLocalTransport::ErrorTurn)
            record->turnFinished = true;
        tryGatheringComplete();
    });
    return lt;
}

bool IceComponent::Private::appendCandidate(const Candidate &candidate)
{
    // The watcher is set up before the emit, as a receiver of candidateAdded may destroy this
    // object. The result tells whether it survived.
    ObjectSessionWatcher watch(&session);
    localCandidates.append(candidate);
    emit q->candidateAdded(candidate);
    return watch.isValid();
}

// Leaves out a candidate that offers nothing new: same address, same base and a priority no higher
// than the existing one. A candidate with a higher priority is still added beside the old one.
// True means that the object is alive, not that something was added.
bool IceComponent::Private::addCandidate(const Candidate &candidate)
{
    for (const Candidate &existing : std::as_const(localCandidates)) {
        if (existing.info->addr == candidate.info->addr && existing.info->base == candidate.info->base
            && existing.info->priority >= candidate.info->priority)
            return true;
    }
    return appendCandidate(candidate);
}

// Builds a server-reflexive candidate from a known outside address without asking a server. It
// assumes that the outside port equals the local one: a socket on port 5000 is announced as the
// external address with port 5000. Does nothing if no external address is known or the candidate
// was made before.
bool IceComponent::Private::addExternalCandidate(LocalTransport *lt, int addrAt)
{
    if (lt->extAddress.isNull() || lt->extFinished)
        return true;
    const TransportAddress local = lt->sock->localAddress();
    auto info = IceCandidateInfo::Ptr::create();
    info->addr = TransportAddress(lt->extAddress, local.port());
    info->base = local;
    info->related = local;
    info->type = ServerReflexiveType;
    info->priority = priority(ServerReflexiveType, 65535 - addrAt, lt->isVpn);
    info->componentId = id;
    info->network = lt->network;
    // Without server and protocol the key differs from that of an address learned through STUN, so
    // the two get separate foundations.
    info->foundation = foundation(ServerReflexiveType, local.address());
    Candidate candidate;
    candidate.id = nextCandidateId();
    candidate.info = info;
    candidate.iceTransport = lt->sock;
    candidate.path = IceTransport::Direct;
    // Set before the emit inside addCandidate(), after which the record may be gone.
    lt->extFinished = true;
    return addCandidate(candidate);
}

// Adds the external candidates from the event loop, so that candidateAdded is not emitted while
// the caller is still inside update(). The flag folds repeated calls into one pass.
void IceComponent::Private::addExternalCandidatesLater()
{
    if (externalTimerArmed)
        return;
    externalTimerArmed = true;
    QTimer::singleShot(0, this, [this]() {
        externalTimerArmed = false;
        if (stopping)
            return;
        // Receivers may erase transports during the loop. It therefore walks a copy and checks
        // that each record is still listed before touching it.
        const QList<LocalTransport *> transports = udpTransports;
        for (LocalTransport *lt : transports) {
            if (!udpTransports.contains(lt) || !lt->started)
                continue;
            if (!addExternalCandidate(lt, localAddressIndex(lt->address)))
                return;
        }
    });
}

bool IceComponent::Private::removeCandidatesOf(const IceTransport *transport)
{
    ObjectSessionWatcher watch(&session);
    for (int n = 0; n < localCandidates.size();) {
        // takeAt() moves the next element into this position, so the index advances only when
        // nothing was removed.
        if (localCandidates[n].iceTransport.data() != transport) {
            ++n;
            continue;
        }
        const Candidate candidate = localCandidates.takeAt(n);
        // The id can be given to a later candidate, which must not inherit the peers noted for
        // this one.
        channelPeers.remove(candidate.id);
        emit q->candidateRemoved(candidate);
        if (!watch.isValid())
            return false;
    }
    return true;
}

// Withdraws the candidates, then gives up the socket and finally deletes the record. The caller's
// pointer is dead after a true result. On false the component itself is gone and nothing more may
// be touched.
bool IceComponent::Private::eraseLocalTransport(LocalTransport *lt)
{
    debug(IceTransport::DL_Packet, QStringLiteral("Stopping local transport: ") + lt->sock->localAddress().toString());
    if (!removeCandidatesOf(lt->sock.data()))
        return false;
    lt->sock->disconnect(this);
    // A borrowed socket goes back to the port reserver for further use, so our connections to it
    // are cut first. Without a reserver it is deleted like one of our own.
    if (lt->borrowedSocket) {
        lt->socket->disconnect(this);
        if (portReserver)
            portReserver->releaseSockets({ lt->socket });
        else
            lt->socket->deleteLater();
    } else if (lt->socket) {
        // Handed back detached by the transport; nobody else wants it.
        lt->socket->deleteLater();
    }
    udpTransports.removeOne(lt);
    delete lt;
    return true;
}

// Emits gatheringComplete at most once, when nothing is pending: the TCP relay, if there is one,
// has started, and each UDP transport has started and finished the STUN and TURN steps it has a
// server for. With no transports at all it completes at once. Anything that ends a step must call
// this again.
void IceComponent::Private::tryGatheringComplete()
{
    if (gatheringComplete)
        return;
    if (tcpTurn && !tcpTurn->isStarted())
        return;
    for (const LocalTransport *lt : std::as_const(udpTransports)) {
        if (!lt->started)
            return;
        if (!lt->sock->stunBindServiceAddress().isNull() && !lt->stunFinished)
            return;
        if (!lt->sock->stunRelayServiceAddress().isNull() && !lt->turnFinished)
            return;
    }
    gatheringComplete = true;
    emit q->gatheringComplete();
}

// Ends a stop that had no transports to wait for; stop() defers it so that stopped() comes after
// stop() has returned.
void IceComponent::Private::postStop()
{
    stopping = false;
    emit q->stopped();
}

void IceComponent::Private::lt_started()
{
    auto *transport = qobject_cast<IceLocalTransport *>(sender());
    LocalTransport *lt = findLocalTransport(transport);
    if (!lt)
        return;
    lt->started = true;
    const int addrAt = localAddressIndex(lt->address);
    ObjectSessionWatcher watch(&session);

    // The host candidate comes before the external one and before STUN starts, so receivers learn
    // of the base address first.
    if (useLocal) {
        const TransportAddress local = transport->localAddress();
        auto info = IceCandidateInfo::Ptr::create();
        info->addr = local;
        info->base = local;
        info->type = HostType;
        info->priority = priority(HostType, 65535 - addrAt, lt->isVpn);
        info->componentId = id;
        info->network = lt->network;
        info->foundation = foundation(HostType, local.address());
        Candidate candidate;
        candidate.id = nextCandidateId();
        candidate.info = info;
        candidate.iceTransport = lt->sock;
        candidate.path = IceTransport::Direct;
        if (!appendCandidate(candidate))
            return;
        if (!addExternalCandidate(lt, addrAt))
            return;
    }

    // Guards against asking the servers twice if the transport reports a start again.
    if (!lt->stunStarted) {
        lt->stunStarted = true;
        if (!useStunBind
            || (transport->stunBindServiceAddress().isNull() && transport->stunRelayServiceAddress().isNull())) {
            // With nothing to ask, both steps count as done, or tryGatheringComplete() would wait
            // for them.
            lt->stunFinished = true;
            lt->turnFinished = true;
        } else {
            transport->stunStart();
            if (!watch.isValid())
                return;
        }
    }

    // localFinished is emitted once, when the last UDP transport has started. With three
    // transports the first two starts only test for completion.
    bool allStarted = true;
    for (const LocalTransport *other : std::as_const(udpTransports))
        allStarted = allStarted && other->started;
    if (localFinished || !allStarted) {
        tryGatheringComplete();
        return;
    }
    localFinished = true;
    emit q->localFinished();
    if (watch.isValid())
        tryGatheringComplete();
}

// Reacts to a mapped or relayed address that became known, or to a service that gave up. The two
// finished flags make each address yield its candidate once, however often the signal comes.
void IceComponent::Private::lt_addressesChanged()
{
    auto *transport = qobject_cast<IceLocalTransport *>(sender());
    LocalTransport *lt = findLocalTransport(transport);
    if (!lt)
        return;
    const int addrAt = localAddressIndex(lt->address);
    ObjectSessionWatcher watch(&session);

    if (useStunBind) {
        const TransportAddress reflexive = transport->serverReflexiveAddress();
        if (!reflexive.isNull() && !lt->stunFinished) {
            const TransportAddress local = transport->localAddress();
            const QList<LocalTransport *> transports = udpTransports;
            // The address learned from the server also serves as external address for transports
            // on the same local address that have none, this one included. If the outside port
            // equals the local port, this already gives the candidate built below, and
            // addCandidate() drops the second one.
            for (LocalTransport *other : transports) {
                if (!other->extAddress.isNull() || other->sock->localAddress() != local)
                    continue;
                other->extAddress = reflexive.address();
                if (other->started && !addExternalCandidate(other, addrAt))
                    return;
            }
            auto info = IceCandidateInfo::Ptr::create();
            info->addr = reflexive;
            info->base = local;
            info->related = local;
            info->type = ServerReflexiveType;
            info->priority = priority(ServerReflexiveType, 65535 - addrAt, lt->isVpn);
            info->componentId = id;
            info->network = lt->network;
            info->foundation = foundation(ServerReflexiveType, local.address(), transport->reflexiveAddressSource(), 1);
            Candidate candidate;
            candidate.id = nextCandidateId();
            candidate.info = info;
            candidate.iceTransport = lt->sock;
            candidate.path = IceTransport::Direct;
            // Set before the emit in addCandidate(), so that a nested signal does not build the
            // candidate again.
            lt->stunFinished = true;
            if (!addCandidate(candidate))
                return;
        } else if (!transport->isStunAlive() && !lt->stunFinished) {
            // STUN ended without an address; marking it done lets gathering complete without a
            // reflexive candidate.
            lt->stunFinished = true;
        }
    }

    const TransportAddress relayed = transport->relayedAddress();
    if (!relayed.isNull() && !lt->turnFinished) {
        auto info = IceCandidateInfo::Ptr::create();
        info->addr = relayed;
        // A relayed candidate is its own base, and the reflexive address goes along only as the
        // related one.
        info->base = relayed;
        info->related = transport->serverReflexiveAddress();
        info->type = RelayedType;
        info->priority = priority(RelayedType, 65535 - addrAt, lt->isVpn);
        info->componentId = id;
        info->network = lt->network;
        info->foundation
            = foundation(RelayedType, relayed.address(), transport->stunRelayServiceAddress().address(), 1);
        Candidate candidate;
        candidate.id = nextCandidateId();
        candidate.info = info;
        candidate.iceTransport = lt->sock;
        // This transport carries both direct and relayed traffic, and the path tells it to send
        // through the relay.
        candidate.path = IceTransport::Relayed;
        lt->turnFinished = true;
        if (!addCandidate(candidate))
            return;
    } else if (!transport->isTurnAlive() && !lt->turnFinished) {
        lt->turnFinished = true;
    }

    if (watch.isValid())
        tryGatheringComplete();
}

void IceComponent::Private::lt_debugLine(const QString &line)
{
    emit q->debugLine(line);
}

// Adds the relayed candidate of the TCP relay. There is no local address index here, so the fixed
// preference is used: for component 1 the priority is (64511 << 8) + 255 = 16515071. Protocol 0 in
// the foundation keeps it apart from UDP relays, which use 1.
void IceComponent::Private::tt_started()
{
    auto info = IceCandidateInfo::Ptr::create();
    info->addr = tcpTurn->relayedAddress();
    info->base = info->addr;
    info->related = tcpTurn->reflexiveAddress();
    info->type = RelayedType;
    info->priority = priority(RelayedType, TcpRelayPreference, false);
    info->componentId = id;
    info->network = 0;
    info->foundation = foundation(RelayedType, info->addr.address(), active.stunRelayTcpAddr.address(), 0);
    Candidate candidate;
    candidate.id = nextCandidateId();
    candidate.info = info;
    candidate.iceTransport = tcpTurn;
    candidate.path = IceTransport::Direct;
    if (appendCandidate(candidate))
        tryGatheringComplete();
}

void IceComponent::Private::tt_stopped()
{
    // The local reference keeps the transport alive until this slot returns, although tcpTurn is
    // reset while the transport is still emitting.
    QSharedPointer<IceTurnTransport> transport = tcpTurn;
    if (!transport || !removeCandidatesOf(transport.data()))
        return;
    transport->disconnect(this);
    tcpTurn.reset();
    if (udpTransports.isEmpty()) {
        stopping = false;
        emit q->stopped();
    }
}

// A failed TCP relay is dropped like a stopped one. While stopping, this may be what ends the
// stop; otherwise gathering may now complete, as the relay no longer holds it up. A later update()
// can start a new one.
void IceComponent::Private::tt_error(int e)
{
    Q_UNUSED(e)
    QSharedPointer<IceTurnTransport> transport = tcpTurn;
    if (!transport || !removeCandidatesOf(transport.data()))
        return;
    transport->disconnect(this);
    tcpTurn.reset();
    if (stopping && udpTransports.isEmpty()) {
        // Nothing is left to report the end of the stop.
        stopping = false;
        emit q->stopped();
        return;
    }
    tryGatheringComplete();
}

void IceComponent::Private::tt_debugLine(const QString &line)
{
    emit q->debugLine(line);
}

IceComponent::IceComponent(int id, QObject *parent)
    : QObject(parent)
    , d(new Private(this, id))
{
}

IceComponent::~IceComponent()
{
    delete d;
}

int IceComponent::id() const
{
    return d->id;
}

void IceComponent::setClientSoftwareNameAndVersion(const QString &text)
{
    d->clientSoftware = text;
}

void IceComponent::setProxy(const TurnClient::Proxy &proxy)
{
    d->proxy = proxy;
}

void IceComponent::setPortReserver(UdpPortReserver *portReserver)
{
    d->portReserver = portReserver;
}

// Like the other address and service setters, this only fills the pending configuration; nothing
// happens until update() is called.
void IceComponent::setLocalAddresses(const QList<IceLocalAddress> &addresses)
{
    d->pending.localAddrs = addresses;
}

void IceComponent::setExternalAddresses(const QList<IceExternalAddress> &addresses)
{
    d->pending.extAddrs = addresses;
}

void IceComponent::setStunBindService(const TransportAddress &server)
{
    d->pending.stunBindAddr = server;
}

void IceComponent::setStunRelayUdpService(
    const TransportAddress &server, const QString &user, const QCA::SecureArray &password)
{
    d->pending.stunRelayUdpAddr = server;
    d->pending.stunRelayUdpUser = user;
    d->pending.stunRelayUdpPass = password;
}

void IceComponent::setStunRelayTcpService(
    const TransportAddress &server, const QString &user, const QCA::SecureArray &password)
{
    d->pending.stunRelayTcpAddr = server;
    d->pending.stunRelayTcpUser = user;
    d->pending.stunRelayTcpPass = password;
}

void IceComponent::setUseLocal(bool enabled)
{
    d->useLocal = enabled;
}

void IceComponent::setUseStunBind(bool enabled)
{
    d->useStunBind = enabled;
}

void IceComponent::setUseStunRelayUdp(bool enabled)
{
    d->useStunRelayUdp = enabled;
}

void IceComponent::setUseStunRelayTcp(bool enabled)
{
    d->useStunRelayTcp = enabled;
}

// Reaches transports that already run; those created later take the stored level when they are
// made.
void IceComponent::setDebugLevel(int level)
{
    d->debugLevel = level;
    for (Private::LocalTransport *lt : std::as_const(d->udpTransports))
        lt->sock->setDebugLevel(level);
    if (d->tcpTurn)
        d->tcpTurn->setDebugLevel(level);
}

// Applies the pending configuration and may be called again as more of it becomes known. Local and
// external addresses are each taken over once, when the active list is still empty. Sockets used
// from socketList are removed from it and now belong to this component; the caller keeps the rest.
void IceComponent::update(QList<QUdpSocket *> *socketList)
{
    Private::Config &pending = d->pending;
    Private::Config &active = d->active;

    // One newly known service address copies all three with their credentials. Changing an address
    // that is already active does not trigger this by itself.
    if ((!pending.stunBindAddr.isNull() && active.stunBindAddr.isNull())
        || (!pending.stunRelayUdpAddr.isNull() && active.stunRelayUdpAddr.isNull())
        || (!pending.stunRelayTcpAddr.isNull() && active.stunRelayTcpAddr.isNull())) {
        active.stunBindAddr = pending.stunBindAddr;
        active.stunRelayUdpAddr = pending.stunRelayUdpAddr;
        active.stunRelayUdpUser = pending.stunRelayUdpUser;
        active.stunRelayUdpPass = pending.stunRelayUdpPass;
        active.stunRelayTcpAddr = pending.stunRelayTcpAddr;
        active.stunRelayTcpUser = pending.stunRelayTcpUser;
        active.stunRelayTcpPass = pending.stunRelayTcpPass;
    }

    if (!pending.localAddrs.isEmpty() && active.localAddrs.isEmpty()) {
        for (const IceLocalAddress &la : std::as_const(pending.localAddrs)) {
            // Skips an address listed twice, because the first occurrence was appended to the
            // active list in this same loop.
            if (d->localAddressIndex(la.addr) != -1)
                continue;
            QUdpSocket *socket = nullptr;
            bool borrowed = false;
            if (d->useLocal && socketList) {
                for (int n = 0; n < socketList->size(); ++n) {
                    if (socketList->at(n)->localAddress() == la.addr) {
                        socket = socketList->takeAt(n);
                        socket->setParent(d);
                        borrowed = true;
                        break;
                    }
                }
            }
            if (!socket) {
                socket = new QUdpSocket(d);
                if (!socket->bind(la.addr, 0)) {
                    delete socket;
                    d->debug(IceTransport::DL_Info, QStringLiteral("Warning: unable to bind to random port."));
                    // An address that cannot be bound is left out of the active list, so it takes
                    // no index and later addresses keep their high preference. If none can be
                    // bound, the list stays empty and the next update() tries again.
                    continue;
                }
            }
            active.localAddrs.append(la);
            Private::LocalTransport *lt = d->createLocalTransport(socket, borrowed, la);
            d->udpTransports.append(lt);
            const quint16 port = socket->localPort();
            // IPv6 transports get no STUN or TURN server. Their service addresses stay null, so
            // gathering waits only for their start. UDP servers are handed over here alone, so
            // they must be set before the update() that creates the transports.
            if (!isIpv6(la.addr)) {
                lt->sock->setClientSoftwareNameAndVersion(d->clientSoftware);
                if (d->useStunBind && !active.stunBindAddr.isNull())
                    lt->sock->setStunBindService(active.stunBindAddr);
                if (d->useStunRelayUdp && !active.stunRelayUdpAddr.isNull() && !active.stunRelayUdpUser.isEmpty())
                    lt->sock->setStunRelayService(
                        active.stunRelayUdpAddr, active.stunRelayUdpUser, active.stunRelayUdpPass);
            }
            lt->sock->start(socket);
            d->debug(IceTransport::DL_Packet,
                QStringLiteral("starting transport %1;%2 for component %3")
                    .arg(la.addr.toString())
                    .arg(port)
                    .arg(d->id));
        }
    }

    if (!pending.extAddrs.isEmpty() && active.extAddrs.isEmpty()) {
        active.extAddrs = pending.extAddrs;
        bool needCandidates = false;
        // Matches external addresses to transports by local address and port; a portBase of -1
        // fits any port, while 5000 fits only a socket on port 5000. The first match wins, and an
        // address learned earlier through STUN is kept.
        for (Private::LocalTransport *lt : std::as_const(d->udpTransports)) {
            if (!lt->extAddress.isNull() || isIpv6(lt->address))
                continue;
            const quint16 localPort = lt->socket ? lt->socket->localPort() : lt->sock->localAddress().port();
            for (const IceExternalAddress &ea : std::as_const(active.extAddrs)) {
                if (ea.base.addr == lt->address && (ea.portBase == -1 || ea.portBase == localPort)) {
                    lt->extAddress = ea.addr;
                    // Only transports already running need the deferred pass. For the others
                    // lt_started() adds the external candidate together with the host one.
                    needCandidates = needCandidates || lt->started;
                    break;
                }
            }
        }
        if (needCandidates)
            d->addExternalCandidatesLater();
    }

    // Independent of the local addresses, so the relay can start in a later update() once its
    // server and user are known. The signals are connected before start() so that none is missed.
    if (d->useStunRelayTcp && !active.stunRelayTcpAddr.isNull() && !active.stunRelayTcpUser.isEmpty() && !d->tcpTurn) {
        d->tcpTurn = QSharedPointer<IceTurnTransport>::create();
        d->tcpTurn->setDebugLevel(d->debugLevel);
        connect(d->tcpTurn.data(), &IceTurnTransport::started, d, &Private::tt_started);
        connect(d->tcpTurn.data(), &IceTurnTransport::stopped, d, &Private::tt_stopped);
        connect(d->tcpTurn.data(), &IceTurnTransport::error, d, &Private::tt_error);
        connect(d->tcpTurn.data(), &IceTurnTransport::debugLine, d, &Private::tt_debugLine);
        d->tcpTurn->setClientSoftwareNameAndVersion(d->clientSoftware);
        d->tcpTurn->setProxy(d->proxy);
        d->tcpTurn->setUsername(active.stunRelayTcpUser);
        d->tcpTurn->setPassword(active.stunRelayTcpPass);
        d->tcpTurn->start(active.stunRelayTcpAddr, TurnClient::PlainMode);
        d->debug(IceTransport::DL_Packet,
            QStringLiteral("starting TURN transport with server %1 for component %2")
                .arg(active.stunRelayTcpAddr.toString())
                .arg(d->id));
    }

    // Without UDP transports no lt_started() will come to report this, so it is reported here,
    // deferred until the caller is back from update(). The deferred methods are named by string,
    // so renaming one means changing it here too.
    if (d->udpTransports.isEmpty() && !d->localFinished) {
        d->localFinished = true;
        d->session.defer(this, "localFinished");
    }
    // Covers the case in which no transport signal follows, such as a component with nothing to
    // gather.
    d->session.defer(d, "tryGatheringComplete");
}

// Asks the transports to stop; the end is reported by stopped(), after the last of them has gone.
void IceComponent::stop()
{
    d->stopping = true;
    if (d->udpTransports.isEmpty() && !d->tcpTurn) {
        d->session.defer(d, "postStop");
        return;
    }
    // Transports may report their end from within stop() and be erased from the members, so copies
    // are used for the loop and the relay.
    const QList<Private::LocalTransport *> transports = d->udpTransports;
    const QSharedPointer<IceTurnTransport> tcpTurn = d->tcpTurn;
    for (Private::LocalTransport *lt : transports) {
        // Keeps the transport alive while a receiver of its signals erases its record.
        const QSharedPointer<IceLocalTransport> transport = lt->sock;
        transport->stop();
    }
    if (tcpTurn)
        tcpTurn->stop();
}

bool IceComponent::isGatheringComplete() const
{
    return d->gatheringComplete;
}

// Computes the priority for a peer-reflexive candidate found over the given transport. The
// position of the transport lowers the preference, a relayed path costs another 512 and the TCP
// relay a flat 1024. The second transport over its relay gives 1 + 512 = 513 and so a preference
// of 65022. An unknown transport is treated like the first one.
quint32 IceComponent::peerReflexivePriority(const QSharedPointer<IceTransport> &iceTransport, int path) const
{
    int addrAt = -1;
    for (int n = 0; n < d->udpTransports.size(); ++n) {
        if (d->udpTransports[n]->sock.data() == iceTransport.data()) {
            addrAt = n;
            break;
        }
    }
    if (addrAt != -1) {
        if (path == IceTransport::Relayed)
            addrAt += 512;
    } else if (d->tcpTurn && iceTransport.data() == d->tcpTurn.data()) {
        addrAt = 1024;
    } else {
        addrAt = 0;
    }
    return d->priority(PeerReflexiveType, 65535 - addrAt, false);
}

// Adds a local address that a peer saw but gathering did not find. It borrows the transport of the
// host candidate with the same base, since the new address has no socket of its own. The priority
// is the caller's, and duplicates are not filtered here.
void IceComponent::addLocalPeerReflexiveCandidate(
    const TransportAddress &addr, const IceCandidateInfo::Ptr &base, quint32 priority)
{
    QSharedPointer<IceTransport> transport;
    for (const Candidate &candidate : std::as_const(d->localCandidates)) {
        if (candidate.info->type == HostType && candidate.info->base == base->base) {
            transport = candidate.iceTransport;
            break;
        }
    }
    // Without a host candidate on that base there is nothing to send from.
    if (!transport)
        return;
    auto info = IceCandidateInfo::Ptr::create();
    info->addr = TransportAddress(withoutScope(addr.address()), addr.port());
    info->base = base->addr;
    info->related = base->addr;
    info->type = PeerReflexiveType;
    info->priority = priority;
    info->componentId = base->componentId;
    info->network = base->network;
    info->foundation = d->foundation(PeerReflexiveType, info->base.address());
    Candidate candidate;
    candidate.id = d->nextCandidateId();
    candidate.info = info;
    candidate.iceTransport = transport;
    candidate.path = IceTransport::Direct;
    d->appendCandidate(candidate);
}

// Asks the candidate's transport for a channel to the peer, once for each pair of candidate and
// peer. An unknown id is ignored.
void IceComponent::markPathLowOverhead(int id, const TransportAddress &peer)
{
    for (const Candidate &candidate : std::as_const(d->localCandidates)) {
        if (candidate.id != id)
            continue;
        QSet<TransportAddress> &peers = d->channelPeers[id];
        if (peers.contains(peer))
            return;
        peers.insert(peer);
        candidate.iceTransport->addChannelPeer(peer);
        return;
    }
}

// Describes a remote address that was learned from incoming traffic instead of signalling. The
// base stays unset, and the network is -1 as it is not known here.
IceCandidateInfo::Ptr IceComponent::makeRemotePeerReflexive(
    int componentId, const TransportAddress &from, quint32 priority)
{
    auto info = IceCandidateInfo::Ptr::create();
    info->addr = TransportAddress(withoutScope(from.address()), from.port());
    info->type = PeerReflexiveType;
    info->priority = priority;
    info->componentId = componentId;
    info->network = -1;
    // The peer's own foundation is not known, so a fresh UUID keeps this candidate from sharing
    // one with any other.
    info->foundation = QUuid::createUuid().toString();
    return info;
}

} // namespace XMPP
