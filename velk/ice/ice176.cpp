/*
 * Drives one ICE session from its settings to its teardown. The setters store what start() hands
 * to one IceComponent per component id, and the components' signals bring back candidates. These
 * collect in localCandidates until every component has finished its local ones (with trickling) or
 * all gathering (without); announce() then reports them and moves the state from Starting to
 * Started, after which new candidates are paired as they come. checkList and validList hold pairs
 * built on these candidates, so stopping also has to release their checks. An agent runs once,
 * since start() refuses when components exist.
 */
#include "ice176.h"

#include "abstractstundisco.h"
#include "ice176_p.h"
#include "ice176addresses.h"
#include "iceagent.h"
#include "stunbinding.h"
#include "stuntimer.h"
#include "udpportreserver.h"

#include <QtNetwork/QUdpSocket>

namespace XMPP {

static QString agentTypeText(IceCandidateType type)
{
    switch (type) {
    case HostType:
        return QStringLiteral("host");
    case PeerReflexiveType:
        return QStringLiteral("prflx");
    case ServerReflexiveType:
        return QStringLiteral("srflx");
    case RelayedType:
        return QStringLiteral("relay");
    }
    return QString();
}

// Returns false and leaves *type as it was for a text other than these four, so callers must test
// the result before they use the type.
static bool agentTypeFromText(const QString &text, IceCandidateType *type)
{
    if (text == QLatin1String("host"))
        *type = HostType;
    else if (text == QLatin1String("prflx"))
        *type = PeerReflexiveType;
    else if (text == QLatin1String("srflx"))
        *type = ServerReflexiveType;
    else if (text == QLatin1String("relay"))
        *type = RelayedType;
    else
        return false;
    return true;
}

// A scope id names an interface of one machine and means nothing on another, so it is stripped
// from addresses given to the peer and from those received.
static QHostAddress agentScopeCleared(QHostAddress address)
{
    address.setScopeId(QString());
    return address;
}

// Ends a running check and detaches the pair from its binding and pool. On a pair without a check
// it changes nothing, so it can be called twice.
void CandidatePair::releaseCheck()
{
    // Later: this may run inside the binding's own result signal. The binding keeps its
    // pool alive until then.
    if (binding) {
        binding->cancel();
        binding->deleteLater();
    }
    binding.clear();
    pool.reset();
}

Ice176::Private::Private(Ice176 *q)
    : QObject(q)
    , q(q)
    , checkTimer(new QTimer(this))
{
    checkTimer->setInterval(checkInterval);
    checkTimer->setTimerType(Qt::PreciseTimer);
    // Started again after each check, so a late tick never brings the next one closer.
    checkTimer->setSingleShot(true);
    connect(checkTimer, &QTimer::timeout, this, [this] { checkTimerTick(); });
}

Ice176::Private::~Private()
{
    QList<CandidatePair::Ptr> pairs = checkList;
    pairs += validList;
    for (const CandidatePair::Ptr &pair : std::as_const(pairs)) {
        // Holds the pool until the binding that runs on it is gone. The binding is deleted
        // directly and not by deleteLater(), as the components go right after.
        const StunTransactionPool::Ptr keep = pair->pool;
        delete pair->binding.data();
        pair->pool.reset();
    }
    // The components hold the last references to their transports, so that they get their
    // sockets back and delete them.
    checkList.clear();
    validList.clear();
    localCandidates.clear();
    connectedTransports.clear();
    for (Component &c : components)
        delete c.ic;
}

void Ice176::Private::log(int level, const QString &line)
{
    if (debugLevel >= level)
        emit q->debugLine(line);
}

Ice176::Private::Component *Ice176::Private::componentById(int id)
{
    for (Component &c : components)
        if (c.id == id)
            return &c;
    return nullptr;
}

Ice176::Private::Component *Ice176::Private::componentOf(IceComponent *ic)
{
    for (Component &c : components)
        if (c.ic == ic)
            return &c;
    return nullptr;
}

// Each component gets its entry in the list, its signal connections and its settings before
// update() sets it going. A candidate reported from inside update() is then still found by
// componentOf() and not ignored.
void Ice176::Private::start(Mode startMode)
{
    mode = startMode;
    state = Starting;
    // ICE asks for at least 4 characters in the user name fragment and 22 in the password.
    localUser = IceAgent::randomCredential(4);
    localPass = IceAgent::randomCredential(22);

    QList<QUdpSocket *> borrowed;
    // Sockets for all components are borrowed in one go. Each update() is given the same list, and
    // what remains after the loop goes back to the reserver.
    if (portReserver)
        borrowed = portReserver->acquireSockets(componentCount, this);

    QList<IceLocalAddress> locals;
    for (const LocalAddress &la : std::as_const(localAddrs))
        locals.append({ la.addr, la.network, la.isVpn });
    QList<IceExternalAddress> externals;
    for (const ExternalAddress &ea : std::as_const(extAddrs))
        externals.append({ { ea.base.addr, ea.base.network, ea.base.isVpn }, ea.addr, ea.portBase });

    // Component ids count from 1, while inQueues and the public componentIndex count from 0: with
    // two components, id 2 has its queue at index 1.
    for (int id = 1; id <= componentCount; ++id) {
        auto *ic = new IceComponent(id, this);
        Component c;
        c.id = id;
        c.ic = ic;
        components.append(c);
        // Level 2 would dump every STUN and TURN packet, credentials and all.
        ic->setDebugLevel(debugLevel);
        connect(ic, &IceComponent::candidateAdded, this,
            [this, ic](const IceComponent::Candidate &cc) { ic_candidateAdded(ic, cc); });
        connect(ic, &IceComponent::candidateRemoved, this,
            [this, ic](const IceComponent::Candidate &cc) { ic_candidateRemoved(ic, cc); });
        connect(ic, &IceComponent::localFinished, this, [this, ic] { ic_localFinished(ic); });
        connect(ic, &IceComponent::gatheringComplete, this, [this] { ic_gatheringComplete(); });
        connect(ic, &IceComponent::stopped, this, [this, ic] { ic_stopped(ic); });
        connect(ic, &IceComponent::debugLine, this,
            [this, id](const QString &line) { info(QStringLiteral("C%1: %2").arg(id).arg(line)); });
        ic->setClientSoftwareNameAndVersion(QStringLiteral("Velk"));
        ic->setProxy(proxy);
        if (portReserver)
            ic->setPortReserver(portReserver);
        ic->setLocalAddresses(locals);
        ic->setExternalAddresses(externals);
        // Without local candidates only the relay is asked: its allocation still needs the
        // STUN machinery, but no binding that would give a reflexive candidate.
        if (!stunBindAddr.isNull() && allowLocalCandidates)
            ic->setStunBindService(stunBindAddr);
        if (!stunRelayUdpAddr.isNull())
            ic->setStunRelayUdpService(stunRelayUdpAddr, stunRelayUdpUser, stunRelayUdpPass);
        if (!stunRelayTcpAddr.isNull())
            ic->setStunRelayTcpService(stunRelayTcpAddr, stunRelayTcpUser, stunRelayTcpPass);
        ic->setUseLocal(allowLocalCandidates);
        ic->setUseStunBind(allowLocalCandidates || !stunRelayUdpAddr.isNull());
        ic->setUseStunRelayUdp(true);
        ic->setUseStunRelayTcp(true);
        inQueues.append(QQueue<QByteArray>());
        ic->update(&borrowed);
    }

    if (portReserver && !borrowed.isEmpty())
        portReserver->releaseSockets(borrowed);
}

void Ice176::Private::stop()
{
    if (state == Stopped || state == Stopping)
        return;
    checksStarted = false;
    state = Stopping;
    delete patienceTimer.data();
    checkTimer->stop();
    // No check goes out on transports that are stopping.
    for (const CandidatePair::Ptr &pair : std::as_const(checkList))
        pair->releaseCheck();
    for (const CandidatePair::Ptr &pair : std::as_const(validList))
        pair->releaseCheck();
    // With no components nobody reports back through ic_stopped(), so postStop() finishes the job
    // from the event loop, after stop() has returned.
    if (components.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this] { postStop(); }, Qt::QueuedConnection);
        return;
    }
    for (Component &c : components)
        delete c.nominationTimer.data();
    // A component may stop at once; walk a copy of the pointers.
    QList<IceComponent *> ics;
    for (const Component &c : std::as_const(components))
        ics.append(c.ic);
    for (IceComponent *ic : ics)
        ic->stop();
}

void Ice176::Private::postStop()
{
    state = Stopped;
    emit q->stopped();
}

// Names and stores the candidate, then treats it by phase. Until all components have finished
// their local candidates it waits for announce(); afterwards it is sent out at once when
// trickling, and paired if the state is Started.
void Ice176::Private::ic_candidateAdded(IceComponent *ic, const IceComponent::Candidate &cc)
{
    Component *c = componentOf(ic);
    if (!c)
        return;
    // The relay's allocation also reports a reflexive address; it stays private too.
    if (!allowLocalCandidates && cc.info->type != RelayedType)
        return;
    QString id;
    for (;;) {
        // The random id must be unique among the local candidates, since ic_candidateRemoved()
        // uses it to find the pairs that have to go.
        id = IceAgent::randomCredential(10);
        bool taken = false;
        for (const IceComponent::Candidate &lc : std::as_const(localCandidates))
            if (lc.info->id == id) {
                taken = true;
                break;
            }
        if (!taken)
            break;
    }
    cc.info->id = id;
    localCandidates.append(cc);
    info(QStringLiteral("C%1: candidate added: %2 %3;%4")
             .arg(c->id)
             .arg(agentTypeText(cc.info->type), cc.info->addr.address().toString())
             .arg(cc.info->addr.port()));

    IceTransport *t = cc.iceTransport.data();
    // Several candidates can share one transport. A second connection to it would run
    // it_readyRead() twice for each signal.
    if (t && !connectedTransports.contains(t)) {
        connect(t, &IceTransport::readyRead, this, [this, t](int path) { it_readyRead(t, path); });
        connectedTransports.insert(t);
    }

    if (!allLocalFinished)
        return;
    if (localFeatures & TrickleFeature) {
        QPointer<Private> self(this);
        emit q->localCandidatesReady({ toCandidate(cc) });
        if (!self)
            return;
    }
    if (state == Started)
        pair({ cc }, remoteCandidates);
}

void Ice176::Private::ic_candidateRemoved(IceComponent *ic, const IceComponent::Candidate &cc)
{
    Component *c = componentOf(ic);
    if (!c)
        return;
    info(QStringLiteral("C%1: candidate removed: %2;%3")
             .arg(c->id)
             .arg(cc.info->addr.address().toString())
             .arg(cc.info->addr.port()));
    QSet<QString> removedIds;
    for (qsizetype i = 0; i < localCandidates.size();) {
        const IceComponent::Candidate &lc = localCandidates.at(i);
        // cc.id is not the random info->id. It is compared together with the component id, and the
        // info->id of each match is collected to find the pairs below.
        if (lc.id == cc.id && lc.info->componentId == cc.info->componentId) {
            removedIds.insert(lc.info->id);
            localCandidates.removeAt(i);
        } else {
            ++i;
        }
    }
    IceTransport *t = cc.iceTransport.data();
    bool stillUsed = false;
    for (const IceComponent::Candidate &lc : std::as_const(localCandidates))
        if (lc.iceTransport.data() == t) {
            stillUsed = true;
            break;
        }
    // The transport stays connected while another candidate still uses it; otherwise that
    // candidate's data would no longer be read.
    if (t && !stillUsed) {
        disconnect(t, nullptr, this, nullptr);
        connectedTransports.remove(t);
    }
    for (qsizetype i = 0; i < checkList.size();) {
        const CandidatePair::Ptr &pair = checkList.at(i);
        // The check is ended before the pair leaves the list, so that no binding goes on for a
        // candidate that is gone.
        if (removedIds.contains(pair->local->id)) {
            pair->releaseCheck();
            checkList.removeAt(i);
        } else {
            ++i;
        }
    }
}

// Acts when the last component has reported: with two components, the first report just sets its
// flag. Without trickling the candidates go on waiting for ic_gatheringComplete(), so that the
// peer gets them in one list.
void Ice176::Private::ic_localFinished(IceComponent *ic)
{
    Component *c = componentOf(ic);
    if (!c)
        return;
    c->localFinished = true;
    for (const Component &other : std::as_const(components))
        if (!other.localFinished)
            return;
    allLocalFinished = true;
    if (localFeatures & TrickleFeature)
        announce();
}

// The guard keeps a repeated signal from announcing twice. With trickling the candidates went out
// earlier and just the end is reported; without it this is the moment they are announced.
void Ice176::Private::ic_gatheringComplete()
{
    if (localGatheringComplete)
        return;
    for (const Component &c : std::as_const(components))
        if (!c.ic->isGatheringComplete())
            return;
    localGatheringComplete = true;
    if (localFeatures & TrickleFeature)
        emit q->localGatheringComplete();
    else
        announce();
}

void Ice176::Private::ic_stopped(IceComponent *ic)
{
    Component *c = componentOf(ic);
    if (!c)
        return;
    c->stopped = true;
    delete c->nominationTimer.data();
    for (const Component &other : std::as_const(components))
        if (!other.stopped)
            return;
    state = Stopped;
    emit q->stopped();
}

// Sends the collected candidates before started(), and sets the state before that signal so that a
// slot sees Started. An empty list is not sent. Either slot may delete the agent, hence the guard
// after each signal.
void Ice176::Private::announce()
{
    QList<Candidate> list;
    for (const IceComponent::Candidate &cc : std::as_const(localCandidates))
        list.append(toCandidate(cc));
    QPointer<Private> self(this);
    if (!list.isEmpty()) {
        emit q->localCandidatesReady(list);
        if (!self)
            return;
    }
    state = Started;
    emit q->started();
    if (!self)
        return;
    // Both roles: candidates gathered while Starting would otherwise never meet the remote
    // candidates that came before them. Pairs already formed are pruned as duplicates.
    pair(localCandidates, remoteCandidates);
}

Ice176::Candidate Ice176::Private::toCandidate(const IceComponent::Candidate &cc) const
{
    const IceCandidateInfo &info = *cc.info;
    Candidate c;
    c.component = info.componentId;
    c.foundation = info.foundation;
    c.generation = 0;
    c.id = info.id;
    c.ip = agentScopeCleared(info.addr.address());
    c.port = info.addr.port();
    // ICE priorities stay below 2 to the power of 31, so an int holds them: 2130706431, a usual
    // host value for component 1, passes unchanged, and fromCandidate() casts it back.
    c.priority = int(info.priority);
    c.network = info.network;
    c.protocol = QStringLiteral("udp");
    // A host candidate has no related address, so its fields keep their defaults. For the other
    // types a port of -1 marks a related address that is not known.
    if (info.type != HostType) {
        c.rel_addr = agentScopeCleared(info.related.address());
        c.rel_port = info.related.isNull() ? -1 : info.related.port();
    }
    c.type = agentTypeText(info.type);
    return c;
}

// *known tells whether the type text was one of the four. When it is false, info->type is just
// what it was created with, so the caller has to test it.
IceCandidateInfo::Ptr Ice176::Private::fromCandidate(const Candidate &c, bool *known)
{
    auto info = IceCandidateInfo::Ptr::create();
    *known = agentTypeFromText(c.type, &info->type);
    info->componentId = c.component;
    info->priority = quint32(c.priority);
    info->foundation = c.foundation;
    info->id = c.id;
    info->network = c.network;
    info->addr = TransportAddress(agentScopeCleared(c.ip), quint16(c.port));
    // Without a related address the port is not looked at, so a rel_port of -1 is not cast to
    // 65535 here.
    if (!c.rel_addr.isNull())
        info->related = TransportAddress(agentScopeCleared(c.rel_addr), quint16(c.rel_port));
    return info;
}

Ice176::Ice176(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    qRegisterMetaType<XMPP::Ice176::Candidate>();
    qRegisterMetaType<QList<XMPP::Ice176::Candidate>>("QList<XMPP::Ice176::Candidate>");
    qRegisterMetaType<XMPP::Ice176::Error>();
}

Ice176::~Ice176()
{
    // Deleted here and not left to the child cleanup of QObject, so that the teardown runs while
    // the Ice176 part of the object still exists.
    delete d;
}

QList<QHostAddress> Ice176::availableNetworkAddresses()
{
    return Ice176Addresses::orderByScope(Ice176Addresses::discover());
}

void Ice176::setProxy(const TurnClient::Proxy &proxy)
{
    // start() passes it to the components as it creates them, so it has to be set before that.
    d->proxy = proxy;
}

void Ice176::setPortReserver(UdpPortReserver *portReserver)
{
    d->portReserver = portReserver;
}

// Ignored unless the agent is stopped. The first entry for an address wins; later ones with the
// same address are dropped even if their network or VPN mark differs.
void Ice176::setLocalAddresses(const QList<LocalAddress> &addresses)
{
    if (d->state != Private::Stopped)
        return;
    d->localAddrs.clear();
    for (const LocalAddress &a : addresses) {
        bool seen = false;
        for (const LocalAddress &b : std::as_const(d->localAddrs))
            if (b.addr == a.addr) {
                seen = true;
                break;
            }
        if (!seen)
            d->localAddrs.append(a);
    }
}

// Has to follow setLocalAddresses(): an external address is kept if its base is among the local
// ones and dropped without notice otherwise. With an empty local list nothing is kept.
void Ice176::setExternalAddresses(const QList<ExternalAddress> &addresses)
{
    if (d->state != Private::Stopped)
        return;
    d->extAddrs.clear();
    for (const ExternalAddress &ea : addresses)
        for (const LocalAddress &la : std::as_const(d->localAddrs))
            if (la.addr == ea.base.addr) {
                d->extAddrs.append(ea);
                break;
            }
}

void Ice176::setStunBindService(const QHostAddress &addr, int port)
{
    d->stunBindAddr = TransportAddress(addr, quint16(port));
}

void Ice176::setStunRelayUdpService(
    const QHostAddress &addr, int port, const QString &user, const QCA::SecureArray &pass)
{
    d->stunRelayUdpAddr = TransportAddress(addr, quint16(port));
    d->stunRelayUdpUser = user;
    d->stunRelayUdpPass = pass;
}

void Ice176::setStunRelayTcpService(
    const QHostAddress &addr, int port, const QString &user, const QCA::SecureArray &pass)
{
    d->stunRelayTcpAddr = TransportAddress(addr, quint16(port));
    d->stunRelayTcpUser = user;
    d->stunRelayTcpPass = pass;
}

void Ice176::setAllowLocalCandidates(bool allow)
{
    d->allowLocalCandidates = allow;
}

// Takes ownership: the earlier discoverer is deleted and the new one becomes a child of the agent.
// Null just removes the present one. The slot connected here logs the services that are found.
void Ice176::setStunDiscoverer(AbstractStunDisco *discoverer)
{
    if (d->stunDiscoverer)
        delete d->stunDiscoverer.data();
    d->stunDiscoverer = discoverer;
    if (!discoverer)
        return;
    discoverer->setParent(this);
    connect(discoverer, &AbstractStunDisco::serviceAdded, this, [this](const AbstractStunDisco::Service::Ptr &service) {
        const bool tls = service->flags & AbstractStunDisco::Service::Tls;
        // Port 0 means that none was given, and the standard port fills in: 3478, or 5349 with
        // TLS.
        const quint16 port = service->port ? service->port : (tls ? 5349 : 3478);
        d->log(1,
            QStringLiteral("found %1: %2:%3 %4 %5")
                .arg(service->flags & AbstractStunDisco::Service::Relay ? QStringLiteral("TURN")
                                                                        : QStringLiteral("STUN"),
                    service->host, QString::number(port), service->udp ? QStringLiteral("udp") : QStringLiteral("tcp"),
                    tls ? QStringLiteral("tls") : QStringLiteral("insecure")));
    });
}

void Ice176::setComponentCount(int count)
{
    d->componentCount = count;
}

void Ice176::setLocalFeatures(int features)
{
    d->localFeatures = features;
}

void Ice176::setRemoteFeatures(int features)
{
    d->remoteFeatures = features;
}

void Ice176::setDebugLevel(int level)
{
    d->debugLevel = level;
    for (Private::Component &c : d->components)
        c.ic->setDebugLevel(level);
}

void Ice176::setClock(StunClock *clock)
{
    d->clock = clock;
}

void Ice176::start(Mode mode)
{
    // The users make a new agent for every session.
    if (d->state != Private::Stopped || !d->components.isEmpty())
        return;
    d->start(mode);
}

void Ice176::stop()
{
    d->stop();
}

bool Ice176::isStopped() const
{
    return d->state == Private::Stopped;
}

QString Ice176::localUfrag() const
{
    return d->localUser;
}

QString Ice176::localPassword() const
{
    return d->localPass;
}

void Ice176::setRemoteCredentials(const QString &ufrag, const QString &password)
{
    d->remoteUser = ufrag;
    d->remotePass = password;
}

void Ice176::addRemoteCandidates(const QList<Candidate> &list)
{
    d->addRemoteCandidates(list);
}

void Ice176::setRemoteGatheringComplete()
{
    d->setRemoteGatheringComplete();
}

void Ice176::startChecks()
{
    d->startChecks();
}

bool Ice176::isLocalGatheringComplete() const
{
    return d->localGatheringComplete;
}

bool Ice176::canSendMedia() const
{
    return d->readyToSendMediaSignalled;
}

// A component without a selected pair is left out, so the list may be shorter than the component
// count; componentId tells which component an entry belongs to.
QList<Ice176::SelectedCandidate> Ice176::selectedLocalCandidates() const
{
    QList<SelectedCandidate> out;
    for (const Private::Component &c : std::as_const(d->components)) {
        if (!c.selectedPair)
            continue;
        SelectedCandidate s;
        s.ip = c.selectedPair->local->addr.address();
        s.port = c.selectedPair->local->addr.port();
        s.componentId = c.id;
        out.append(s);
    }
    return out;
}

// Index 0 means component id 1. Before start() there are no components, and the call has no
// effect.
void Ice176::markComponentLowOverhead(int componentIndex)
{
    if (Private::Component *c = d->componentById(componentIndex + 1))
        c->lowOverhead = true;
}

bool Ice176::hasPendingDatagrams(int componentIndex) const
{
    if (componentIndex < 0 || componentIndex >= d->inQueues.size())
        return false;
    return !d->inQueues.at(componentIndex).isEmpty();
}

// An empty array stands for a bad index or an empty queue; hasPendingDatagrams() tells whether a
// datagram is waiting.
QByteArray Ice176::readDatagram(int componentIndex)
{
    if (componentIndex < 0 || componentIndex >= d->inQueues.size() || d->inQueues.at(componentIndex).isEmpty())
        return QByteArray();
    return d->inQueues[componentIndex].dequeue();
}

void Ice176::writeDatagram(int componentIndex, const QByteArray &datagram)
{
    d->writeDatagram(componentIndex, datagram);
}

// Has to be called from the thread the agent lives in, and the agent must have no parent, as Qt
// demands both for moveToThread(). Transports and pools are moved one by one before the agent
// itself.
void Ice176::changeThread(QThread *thread)
{
    // A transport shared by several candidates moves once: a second move would come from
    // a thread it no longer lives on.
    QSet<IceTransport *> moved;
    for (const IceComponent::Candidate &lc : std::as_const(d->localCandidates)) {
        if (moved.contains(lc.iceTransport.data()))
            continue;
        moved.insert(lc.iceTransport.data());
        lc.iceTransport->changeThread(thread);
    }
    QList<CandidatePair::Ptr> pairs = d->checkList;
    // A valid pair can be in checkList as well. Listing it once keeps its pool from being moved a
    // second time, from a thread it has already left.
    for (const CandidatePair::Ptr &pair : std::as_const(d->validList))
        if (!pairs.contains(pair))
            pairs.append(pair);
    for (const CandidatePair::Ptr &pair : std::as_const(pairs))
        if (pair->pool)
            pair->pool->moveToThread(thread);
    moveToThread(thread);
}

} // namespace XMPP
