/*
 * Negotiates SOCKS5 bytestreams over XMPP and gives each finished socket to its S5BConnection. The
 * manager keeps one Entry per linked connection and routes pushed requests, UDP confirmations,
 * activations and server datagrams to it, while the Entry's Item runs the negotiation. An Item
 * offers its own streamhosts, tries the peer's, can go through a proxy, and in fast mode lets the
 * initiator pick the stream. Signals reach user code that may close or delete a connection, which
 * is why QPointer guards and repeated lookups follow many of the emits.
 */
#include "s5bmanager.h"

#include "client.h"
#include "s5bconnection.h"
#include "s5bconnector.h"
#include "s5bkey.h"
#include "s5bmanageritem.h"
#include "s5bprotocol.h"
#include "s5bpushtask.h"
#include "s5bserver.h"
#include "s5btask.h"
#include "socksclient.h"
#include "stanza.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"
#include "tcpportscope.h"

#include <QtCore/QCoreApplication>
#include <QtNetwork/QHostAddress>

namespace XMPP {

namespace {

const int s5bConnectTimeoutSeconds = 30;
// Limit for the direct hosts while proxies wait behind them; the other attempts get the longer
// one.
const int s5bLateProxyTimeoutSeconds = 10;
const int s5bDefaultInitIntervalMs = 5000;

const QString s5bSidInUse = QStringLiteral("SID in use");
const QString s5bNotAcceptable = QStringLiteral("Not acceptable");
const QString s5bCouldNotConnect = QStringLiteral("Could not connect to given hosts");

// Sockets may be the very object reporting when a session gives up on them.
void dropS5BSocket(SocksClient **socket)
{
    if (!*socket)
        return;
    (*socket)->disconnect();
    // The application's until deleted, so that one dropped as the program quits goes with it.
    (*socket)->setParent(QCoreApplication::instance());
    (*socket)->deleteLater();
    *socket = nullptr;
}

// An IPv4 host can show up in IPv4-mapped IPv6 form on a dual-stack socket; the conversion makes
// both forms equal.
bool sameS5BHost(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::ConvertV4MappedToIPv4);
}

} // namespace

// Ties a connection to its negotiation, from linkConnection() or takeIncoming() until
// unlinkConnection(). There is no Item before startSession(), for example while the proxy query is
// running.
struct S5BManager::Entry {
    QPointer<S5BConnection> c;
    Item *i = nullptr;
    QString sid;
    QPointer<JT_S5B> query;
    StreamHost proxy;
    // The datagram path into this side's server, fixed by the first accepted init datagram and
    // then used in both directions.
    bool udpLocked = false;
    QHostAddress lockedAddress;
    int lockedPort = 0;
    QPointer<S5BServer> lockedServer;
};

class S5BManager::Private {
public:
    Client *client = nullptr;
    QList<Entry *> active;
    QList<S5BConnection *> incoming;
    QPointer<JT_PushS5B> ps;
    int initIntervalMs = s5bDefaultInitIntervalMs;
};

S5BManager::S5BManager(Client *client)
    : BytestreamManager(client)
    , d(new Private)
{
    d->client = client;
    qRegisterMetaType<S5BRequest>("XMPP::S5BRequest");
    qRegisterMetaType<StreamHostList>("XMPP::StreamHostList");
    d->ps = new JT_PushS5B(client->rootTask());
    connect(d->ps, &JT_PushS5B::incoming, this, &S5BManager::ps_incoming);
    connect(d->ps, &JT_PushS5B::incomingUDPSuccess, this, &S5BManager::ps_incomingUDPSuccess);
    connect(d->ps, &JT_PushS5B::incomingActivate, this, &S5BManager::ps_incomingActivate);
}

S5BManager::~S5BManager()
{
    // Each list is emptied before its contents are deleted: a dying connection calls back into
    // unlinkConnection(), which then finds nothing to remove.
    const QList<S5BConnection *> waiting = d->incoming;
    d->incoming.clear();
    qDeleteAll(waiting);
    const QList<Entry *> entries = d->active;
    d->active.clear();
    for (Entry *e : entries) {
        delete e->i;
        delete e->query;
        delete e;
    }
    delete d->ps;
    delete d;
}

QString S5BManager::ns()
{
    return s5bNS;
}

Client *S5BManager::client() const
{
    return d->client;
}

bool S5BManager::isStreamIdFree(const Jid &peer, const QString &sid) const
{
    const Jid self = d->client->jid();
    // Both orders are checked, since the sid may be in use with either side as the requester.
    // Entries whose session has not started have no key yet and are passed over.
    const QString a = makeS5BKey(sid, self, peer);
    const QString b = makeS5BKey(sid, peer, self);
    for (const Entry *e : std::as_const(d->active)) {
        if (!e->i)
            continue;
        if (e->i->key == a || e->i->key == b)
            return false;
        for (const TcpPortServerPtr &server : std::as_const(e->i->servers)) {
            auto *s5b = qobject_cast<S5BServer *>(server.data());
            if (s5b && (s5b->hasKey(a) || s5b->hasKey(b)))
                return false;
        }
    }
    return true;
}

S5BConnection *S5BManager::newConnection()
{
    return new S5BConnection(this);
}

BSConnection *S5BManager::makeConnection()
{
    return newConnection();
}

const char *S5BManager::sessionIdPrefix() const
{
    return "s5b_";
}

S5BConnection *S5BManager::takeIncoming()
{
    if (d->incoming.isEmpty())
        return nullptr;
    // The connection is the caller's from here on; one still waiting is deleted by the destructor.
    // The Entry is made now so that a later accept() finds it.
    S5BConnection *c = d->incoming.takeFirst();
    auto *e = new Entry;
    e->c = c;
    e->sid = c->sid();
    d->active.append(e);
    return c;
}

JT_PushS5B *S5BManager::pushTask() const
{
    return d->ps;
}

void S5BManager::setInitDatagramIntervalMs(int msecs)
{
    d->initIntervalMs = msecs;
}

int S5BManager::initDatagramIntervalMs() const
{
    return d->initIntervalMs;
}

S5BManager::Entry *S5BManager::findEntry(S5BConnection *connection) const
{
    for (Entry *e : std::as_const(d->active)) {
        if (e->c == connection)
            return e;
    }
    return nullptr;
}

S5BManager::Entry *S5BManager::findEntry(Item *item) const
{
    for (Entry *e : std::as_const(d->active)) {
        if (e->i == item)
            return e;
    }
    return nullptr;
}

S5BManager::Entry *S5BManager::findEntryByKey(const QString &key) const
{
    for (Entry *e : std::as_const(d->active)) {
        if (e->i && e->i->key == key)
            return e;
    }
    return nullptr;
}

S5BManager::Entry *S5BManager::findEntry(const Jid &peer, const QString &sid) const
{
    for (Entry *e : std::as_const(d->active)) {
        // Before the session starts, the peer is known from the connection; afterwards the Item
        // has it.
        const Jid entryPeer = e->i ? e->i->peer : (e->c ? e->c->peer() : Jid());
        if (entryPeer.compare(peer) && e->sid == sid)
            return e;
    }
    return nullptr;
}

void S5BManager::linkConnection(S5BConnection *connection)
{
    if (findEntry(connection))
        return;
    auto *e = new Entry;
    e->c = connection;
    e->sid = connection->sid();
    d->active.append(e);
    // A proxy is given as a JID, so its host and port must be asked for first; query_finished()
    // then starts the session.
    if (connection->proxy().isValid())
        queryProxy(e);
    else
        startSession(e);
}

void S5BManager::acceptConnection(S5BConnection *connection)
{
    Entry *e = findEntry(connection);
    if (!e)
        return;
    const S5BRequest &request = connection->request();
    const Jid proxy = connection->proxy();
    // A target can offer hosts of its own in fast mode only, so the proxy is looked up just there.
    // The query is skipped if the request already lists a proxy or this very JID.
    if (request.fast && proxy.isValid()) {
        bool offered = false;
        for (const StreamHost &host : request.hosts)
            offered = offered || host.isProxy() || host.jid().compare(proxy);
        if (!offered) {
            queryProxy(e);
            return;
        }
    }
    startSession(e);
}

void S5BManager::unlinkConnection(S5BConnection *connection)
{
    // A connection nobody has taken yet is in this list and has no Entry.
    d->incoming.removeOne(connection);
    Entry *e = findEntry(connection);
    if (!e)
        return;
    d->active.removeOne(e);
    if (Item *item = e->i) {
        // A connector in progress means the peer's offer is still unanswered, so it is refused
        // before the session goes away.
        if (item->conn && d->ps)
            respondIqError(d->ps, item->peer, item->in_id, Stanza::Error::NotAcceptable, s5bNotAcceptable);
        item->disconnect(this);
        item->reset();
        // Deferred because this can be reached from the Item's own error() signal, through
        // item_error() and the connection's reset.
        item->deleteLater();
    }
    delete e->query;
    delete e;
}

void S5BManager::refuseRequest(S5BConnection *connection)
{
    const S5BRequest &request = connection->request();
    if (d->ps)
        respondIqError(d->ps, request.from, request.id, Stanza::Error::NotAcceptable, s5bNotAcceptable);
}

void S5BManager::queryProxy(Entry *e)
{
    QPointer<S5BManager> self(this);
    QPointer<S5BConnection> c = e->c;
    emit c->proxyQuery();
    // A slot may have closed the connection, which deletes e. Comparing the looked-up pointer with
    // e detects this without reading e.
    if (!self || !c || findEntry(c) != e)
        return;
    e->query = new JT_S5B(d->client->rootTask());
    connect(e->query, &Task::finished, this, &S5BManager::query_finished);
    e->query->queryProxyInfo(c->proxy());
    e->query->go(true);
}

void S5BManager::query_finished()
{
    auto *query = qobject_cast<JT_S5B *>(sender());
    Entry *e = nullptr;
    for (Entry *candidate : std::as_const(d->active)) {
        if (candidate->query == query)
            e = candidate;
    }
    if (!e || !query)
        return;
    // Cleared so that an unlink from the signal below does not delete the task while it is still
    // emitting finished().
    e->query = nullptr;
    // Without an answer the session simply goes on without a proxy.
    if (query->success()) {
        e->proxy = query->proxyHost();
        e->proxy.setIsProxy(true);
    }
    QPointer<S5BManager> self(this);
    QPointer<S5BConnection> c = e->c;
    emit c->proxyResult(query->success());
    if (!self || !c || findEntry(c) != e)
        return;
    startSession(e);
}

void S5BManager::startSession(Entry *e)
{
    auto *item = new Item(this);
    item->proxy = e->proxy;
    connect(item, &Item::accepted, this, &S5BManager::item_accepted);
    connect(item, &Item::tryingHosts, this, &S5BManager::item_tryingHosts);
    connect(item, &Item::proxyConnect, this, &S5BManager::item_proxyConnect);
    connect(item, &Item::waitingForActivation, this, &S5BManager::item_waitingForActivation);
    connect(item, &Item::connected, this, &S5BManager::item_connected);
    connect(item, &Item::error, this, &S5BManager::item_error);
    // Assigned before the start, because the Item can emit during it and the slots find the
    // connection through this pointer.
    e->i = item;
    QPointer<S5BConnection> c = e->c;
    if (c->isRemote()) {
        const S5BRequest &r = c->request();
        item->startTarget(e->sid, d->client->jid(), c->peer(), r.dstaddr, r.hosts, r.id, r.fast, r.udp);
    } else {
        item->startRequester(e->sid, d->client->jid(), c->peer(), true, c->mode() == S5BConnection::Datagram);
        if (c && findEntry(c) == e)
            emit c->requesting();
    }
}

void S5BManager::ps_incoming(const S5BRequest &request)
{
    for (S5BConnection *c : std::as_const(d->incoming)) {
        if (c->peer().compare(request.from) && c->sid() == request.sid) {
            respondIqError(d->ps, request.from, request.id, Stanza::Error::NotAcceptable, s5bSidInUse);
            return;
        }
    }
    if (Entry *e = findEntry(request.from, request.sid)) {
        Item *item = e->i;
        // In a session with the own JID, this side's request comes back to it, recognised by the
        // id it was sent with. Such a request goes on below and becomes a new incoming connection.
        const bool loopback = item && request.from.compare(d->client->jid()) && request.id == item->out_id;
        if (!loopback) {
            // The same sid arriving from the peer while the target's mode is undecided is its
            // fast-mode offer. Once the mode is set, another request with this sid is refused.
            if (item && item->state == Item::Initiator && item->targetMode == Item::Undecided)
                item->handleFast(request.hosts, request.id);
            else
                respondIqError(d->ps, request.from, request.id, Stanza::Error::NotAcceptable, s5bSidInUse);
            return;
        }
    }
    auto *c = new S5BConnection(this);
    c->setIncoming(request);
    d->incoming.append(c);
    emit incomingReady();
}

void S5BManager::ps_incomingUDPSuccess(const Jid &from, const QString &dstaddr)
{
    // The peer's server confirms the key this side asked for there.
    for (Entry *e : std::as_const(d->active)) {
        Item *item = e->i;
        // out_key belongs to an attempt at the peer's streamhosts, key to one at this side's own
        // proxy.
        if (!item || !item->peer.compare(from) || (item->out_key != dstaddr && item->key != dstaddr))
            continue;
        if (item->conn)
            item->conn->udpAcknowledged(from);
        else if (item->proxy_conn)
            item->proxy_conn->udpAcknowledged(from);
        return;
    }
}

void S5BManager::ps_incomingActivate(const Jid &from, const QString &sid, const Jid &streamHost)
{
    // Only a target waits to hear which of its streams the initiator chose.
    Entry *e = findEntry(from, sid);
    if (!e || !e->i || e->i->activated || e->i->state != Item::Target)
        return;
    e->i->activatedStream = streamHost;
    e->i->checkForActivation();
}

void S5BManager::acceptDatagram(
    S5BServer *server, bool isInit, const QHostAddress &address, int port, const QString &key, const QByteArray &data)
{
    Entry *e = findEntryByKey(key);
    if (!e || !e->c || e->c->mode() != S5BConnection::Datagram)
        return;
    if (isInit) {
        // The first accepted init datagram fixes the path; repeats are dropped here and bring no
        // second confirmation.
        if (e->udpLocked)
            return;
        // Only the peer, from the host that holds the association, may take the path.
        const Jid sender(QString::fromUtf8(data));
        SocksClient *associated = e->i->client;
        if (!sender.compare(e->c->peer()) || !associated || !sameS5BHost(associated->peerAddress(), address)) {
            qInfo("SOCKS5 bytestream %s: ignored an init datagram from %s", qPrintable(e->sid),
                qPrintable(address.toString()));
            return;
        }
        e->lockedAddress = address;
        e->lockedPort = port;
        e->lockedServer = server;
        e->udpLocked = true;
        d->ps->announceUdpSuccess(e->c->peer(), key);
        return;
    }
    // Data counts only from exactly the locked address and port, so whatever comes before the lock
    // is dropped too.
    if (e->udpLocked && address.toString() == e->lockedAddress.toString() && port == e->lockedPort)
        e->c->takeDatagram(data);
}

bool S5BManager::writeServerDatagram(S5BConnection *connection, const QByteArray &packet)
{
    Entry *e = findEntry(connection);
    if (!e || !e->i || !e->udpLocked || !e->lockedServer)
        return false;
    // Leaves through the server that received the init datagram, framed with the session's key and
    // port 0, the port for data.
    return e->lockedServer->writeUdp(e->lockedAddress, quint16(e->lockedPort), SocksUDP::frame(e->i->key, 0, packet));
}

void S5BManager::item_accepted()
{
    if (Entry *e = findEntry(qobject_cast<Item *>(sender())); e && e->c)
        emit e->c->accepted();
}

void S5BManager::item_tryingHosts(const StreamHostList &list)
{
    if (Entry *e = findEntry(qobject_cast<Item *>(sender())); e && e->c)
        emit e->c->tryingHosts(list);
}

void S5BManager::item_proxyConnect()
{
    if (Entry *e = findEntry(qobject_cast<Item *>(sender())); e && e->c)
        emit e->c->proxyConnect();
}

void S5BManager::item_waitingForActivation()
{
    if (Entry *e = findEntry(qobject_cast<Item *>(sender())); e && e->c)
        emit e->c->waitingForActivation();
}

void S5BManager::item_connected()
{
    Item *item = qobject_cast<Item *>(sender());
    Entry *e = findEntry(item);
    if (!e || !e->c)
        return;
    SocksUDP *relay = item->takeClientRelay();
    SocksClient *socket = item->takeClient();
    // The Item stays in the Entry after the handover: its key keeps the stream id taken and frames
    // the datagrams sent through the server.
    e->c->becomeActive(socket, relay, item->activatedStream);
}

void S5BManager::item_error(int code)
{
    Entry *e = findEntry(qobject_cast<Item *>(sender()));
    if (!e || !e->c)
        return;
    // ConnectFailed and BadStreamHost both reach the user as StreamHostNotFound.
    const int streamError = code == Item::Refused ? ByteStream::StreamRefused
        : code == Item::ProxyFailed               ? ByteStream::StreamProxyUnreachable
                                                  : ByteStream::StreamHostNotFound;
    e->c->failWith(streamError);
}

S5BManager::Item::Item(S5BManager *manager)
    : QObject(manager)
    , m(manager)
{
}

S5BManager::Item::~Item()
{
    reset();
}

void S5BManager::Item::startRequester(const QString &id, const Jid &own, const Jid &other, bool fastMode, bool dgram)
{
    sid = id;
    self = own;
    peer = other;
    // The two keys are mirrored at the peer. With self A and peer B, key hashes sid+A+B and
    // out_key sid+B+A; B, computing from its own side, gets the same two values with the roles
    // exchanged.
    key = makeS5BKey(sid, self, peer);
    out_key = makeS5BKey(sid, peer, self);
    wantFast = fastMode;
    udp = dgram;
    state = Initiator;
    offerStreamHosts();
}

void S5BManager::Item::startTarget(const QString &id, const Jid &own, const Jid &other, const QString &dstaddr,
    const StreamHostList &hosts, const QString &iq_id, bool fastMode, bool dgram)
{
    sid = id;
    self = own;
    peer = other;
    key = makeS5BKey(sid, self, peer);
    out_key = dstaddr.isEmpty() ? makeS5BKey(sid, peer, self) : dstaddr;
    in_hosts = hosts;
    in_id = iq_id;
    fast = fastMode;
    udp = dgram;
    state = Target;
    QPointer<Item> guard(this);
    // The own offer comes before tryHosts(), because offerStreamHosts() clears fast when there is
    // nothing to offer, and both the choice of hosts and the activation depend on that flag.
    if (fast)
        offerStreamHosts();
    if (guard)
        tryHosts();
}

void S5BManager::Item::handleFast(const StreamHostList &hosts, const QString &iq_id)
{
    // Setting the mode here also keeps jt_finished() from emitting accepted() a second time.
    targetMode = Fast;
    QPointer<Item> guard(this);
    emit accepted();
    if (!guard)
        return;
    // With a stream already open into this side's server, the offer is declined and that stream
    // kept.
    if (client) {
        respondIqError(m->pushTask(), peer, iq_id, Stanza::Error::NotAcceptable, s5bNotAcceptable);
        return;
    }
    in_hosts = hosts;
    in_id = iq_id;
    tryHosts();
}

void S5BManager::Item::offerStreamHosts()
{
    QList<TcpPortServerPtr> found;
    TcpPortReserver *reserver = m->client()->tcpPortReserver();
    if (TcpPortScope *scope = reserver ? reserver->scope(QStringLiteral("s5b")) : nullptr) {
        // Only what the discoverer holds right away: listeners published on its creation.
        TcpPortDiscoverer *disco = scope->disco();
        found = disco->takeServers();
        delete disco;
    }

    bool selfOffered = false;
    // If the peer's list already names this side as a streamhost, the own listeners are not
    // offered.
    for (const StreamHost &host : std::as_const(in_hosts))
        selfOffered = selfOffered || host.jid().compare(self);

    StreamHostList hosts;
    if (!selfOffered) {
        for (const TcpPortServerPtr &server : std::as_const(found)) {
            auto *s5b = qobject_cast<S5BServer *>(server.data());
            if (!s5b)
                continue;
            // The server has to know the key before the request leaves, since the peer may connect
            // as soon as it reads the offer.
            s5b->addKey(key);
            servers.append(server);
            connect(s5b, &S5BServer::incomingConnection, this, &Item::srv_incomingConnection);
            connect(s5b, &S5BServer::incomingUdp, this, &Item::srv_incomingUdp);
            hosts.append(StreamHost(self, server->publishHost(), server->publishPort()));
        }
    }
    if (proxy.jid().isValid())
        hosts.append(proxy);

    // An initiator sends its request even without hosts, as the target may answer with its own. A
    // target with none leaves fast mode and waits for no reply.
    if (state == Initiator || !hosts.isEmpty()) {
        allowIncoming = true;
        task = new JT_S5B(m->client()->rootTask());
        connect(task, &Task::finished, this, &Item::jt_finished);
        task->requestStream(peer, sid, key, hosts, state == Initiator && wantFast, udp);
        out_id = task->id();
        task->go(true);
    } else {
        fast = false;
    }
}

void S5BManager::Item::srv_incomingConnection(SocksClient *socket, const QString &requested)
{
    // A server may signal to several sessions at once; each reacts to its own key, and a request
    // already granted is left alone.
    if (requested != key || !socket->isRequestPending())
        return;
    // Not granted here means refused by the server.
    if (!allowIncoming)
        return;
    if (udp)
        socket->grantUDPAssociate(QString(), 0);
    else
        socket->grantConnect();
    socket->setParent(this);
    watchSocket(socket);
    client = socket;
    // One stream per offer: further clients asking for this key are not granted.
    allowIncoming = false;
}

void S5BManager::Item::srv_incomingUdp(
    bool isInit, const QHostAddress &addr, int sourcePort, const QString &requested, const QByteArray &data)
{
    if (requested == key)
        m->acceptDatagram(qobject_cast<S5BServer *>(sender()), isInit, addr, sourcePort, requested, data);
}

void S5BManager::Item::tryHosts()
{
    // Answered at once, since a connector without hosts would report failure only when its time is
    // up.
    if (in_hosts.isEmpty()) {
        reportConnectFailure();
        return;
    }
    StreamHostList list;
    // Second round: the direct hosts are done with, and the proxies held back in the first round
    // are tried.
    if (lateProxy) {
        for (const StreamHost &host : std::as_const(in_hosts)) {
            if (host.isProxy())
                list.append(host);
        }
        lateProxy = false;
    } else if ((state == Initiator || (state == Target && fast)) && !proxy.jid().isValid()) {
        // Direct streamhosts first; the peer's proxies only once those have failed.
        bool proxies = false;
        for (const StreamHost &host : std::as_const(in_hosts)) {
            if (host.isProxy())
                proxies = true;
            else
                list.append(host);
        }
        // With two direct hosts and one proxy offered, the first round tries the two for at most
        // 10 s. The proxy follows with 30 s once they and this side's own offer have failed. If
        // proxies are all there is, no connector starts until the own offer fails.
        lateProxy = proxies;
        if (list.isEmpty())
            return;
    } else {
        list = in_hosts;
    }

    conn = new S5BConnector(this);
    conn->setInitDatagramIntervalMs(m->initDatagramIntervalMs());
    connect(conn, &S5BConnector::result, this, &Item::conn_result);
    QPointer<Item> guard(this);
    emit tryingHosts(list);
    // A slot that closes the connection resets the Item but leaves its deletion for later, so
    // guard alone would not show it; the missing connector does.
    if (!guard || !conn)
        return;
    conn->connectToHosts(self, list, out_key, udp, lateProxy ? s5bLateProxyTimeoutSeconds : s5bConnectTimeoutSeconds);
}

void S5BManager::Item::jt_finished()
{
    JT_S5B *j = task;
    task = nullptr;
    if (!j)
        return;
    QPointer<Item> guard(this);
    // A reply that arrives before any offer from the target means that it does not use fast mode.
    if (state == Initiator && targetMode == Undecided) {
        targetMode = NotFast;
        emit accepted();
        if (!guard)
            return;
    }
    // This side's stream to the target's host has already won, so the content of the reply no
    // longer matters.
    if (state == Initiator && connSuccess) {
        doActivation();
        return;
    }

    if (j->success()) {
        // The peer has settled on one of this side's hosts. Attempts at its hosts, running or held
        // back, end here, and its offer is answered with an error.
        if (conn || lateProxy) {
            dropConnector(&conn);
            lateProxy = false;
            reportConnectFailure();
            if (!guard || state == Idle)
                return;
        }
        // The reply names the host in use. This side's own JID means the stream came into the
        // local server, the proxy's JID means this side must now connect there as well, and any
        // other JID fails the session.
        const Jid used = j->usedStreamHost();
        if (used.compare(self)) {
            if (!client) {
                failWith(BadStreamHost);
            } else if (state == Initiator) {
                activatedStream = used;
                doActivation();
            } else {
                checkForActivation();
            }
        } else if (proxy.jid().isValid() && used.compare(proxy.jid())) {
            // The data will go through the proxy, so a stream into the local server is dropped and
            // no new one is granted.
            dropS5BSocket(&client);
            client_udp = nullptr;
            allowIncoming = false;
            proxy_conn = new S5BConnector(this);
            proxy_conn->setInitDatagramIntervalMs(m->initDatagramIntervalMs());
            connect(proxy_conn, &S5BConnector::result, this, &Item::proxy_result);
            emit proxyConnect();
            if (!guard || !proxy_conn)
                return;
            proxy_conn->connectToHosts(self, StreamHostList { proxy }, key, udp, s5bConnectTimeoutSeconds);
        } else {
            failWith(BadStreamHost);
        }
        return;
    }

    remoteFailed = true;
    statusCode = j->statusCode();
    // The own offer has failed, so held-back proxies are due. If the direct hosts are still being
    // tried, conn_result() starts the proxies after them.
    if (lateProxy) {
        if (!conn)
            tryHosts();
    } else if (connSuccess) {
        checkForActivation();
    } else {
        checkFailure();
    }
}

void S5BManager::Item::conn_result(bool success)
{
    if (!conn)
        return;
    if (!success) {
        dropConnector(&conn);
        if (lateProxy) {
            // Otherwise the own request is still open, and jt_finished() starts the proxies should
            // it fail.
            if (remoteFailed)
                tryHosts();
        } else {
            reportConnectFailure();
        }
        return;
    }
    SocksUDP *relay = conn->takeUdpRelay();
    SocksClient *socket = conn->takeSocket();
    const StreamHost used = conn->usedHost();
    dropConnector(&conn);
    connSuccess = true;
    watchSocket(socket);
    socket->setParent(this);
    // Answers the peer's offer with the host that was reached, which lets the peer's own request
    // finish.
    m->pushTask()->answerUsedHost(peer, in_id, used.jid());
    lateProxy = false;
    if (state == Initiator) {
        // This side's own stream replaces any the target opened meanwhile.
        client_udp = nullptr;
        dropS5BSocket(&client);
        client = socket;
        client_udp = relay;
        allowIncoming = false;
        activatedStream = peer;
        doActivation();
    } else {
        // A target keeps this stream next to the one into its server, because in fast mode the
        // initiator decides between them.
        client_out = socket;
        client_out_udp = relay;
        checkForActivation();
    }
}

void S5BManager::Item::proxy_result(bool success)
{
    if (!proxy_conn)
        return;
    if (!success) {
        dropConnector(&proxy_conn);
        failWith(ProxyFailed);
        return;
    }
    SocksUDP *relay = proxy_conn->takeUdpRelay();
    SocksClient *socket = proxy_conn->takeSocket();
    dropConnector(&proxy_conn);
    watchSocket(socket);
    socket->setParent(this);
    client = socket;
    client_udp = relay;
    // A SOCKS5 bytestream proxy forwards no data until the session is activated on it, so
    // connected() has to wait for this task.
    proxy_task = new JT_S5B(m->client()->rootTask());
    connect(proxy_task, &Task::finished, this, &Item::proxy_finished);
    proxy_task->activateOnProxy(proxy.jid(), sid, peer);
    proxy_task->go(true);
}

void S5BManager::Item::proxy_finished()
{
    JT_S5B *j = proxy_task;
    proxy_task = nullptr;
    if (!j)
        return;
    if (!j->success()) {
        failWith(ProxyFailed);
        return;
    }
    if (state == Initiator) {
        activatedStream = proxy.jid();
        doActivation();
    } else {
        checkForActivation();
    }
}

void S5BManager::Item::doActivation()
{
    if (activated)
        return;
    // Without fast mode there is no choice to announce, and the session finishes at once. In fast
    // mode a request still open is deleted first, so that a late reply cannot interfere with the
    // chosen stream.
    if (targetMode == NotFast) {
        finished();
    } else if (targetMode == Fast) {
        delete task;
        task = nullptr;
        // Set before the write, because sc_bytesWritten() takes it as the sign that the activation
        // byte has gone out and then finishes the session.
        activated = true;
        if (udp) {
            m->pushTask()->sendActivate(peer, sid, activatedStream);
            finished();
        } else {
            // The target takes the stream on which this byte arrives.
            client->write(QByteArray(1, '\r'));
        }
    }
}

void S5BManager::Item::checkForActivation()
{
    QList<SocksClient *> candidates;
    if (client)
        candidates.append(client);
    if (client_out)
        candidates.append(client_out);

    SocksClient *chosen = nullptr;
    if (fast) {
        for (SocksClient *candidate : std::as_const(candidates)) {
            if (udp) {
                // The initiator names the streamhost it used: this side's own one means
                // the stream into this side's server.
                if (!activatedStream.isValid())
                    continue;
                const bool ownHost = activatedStream.compare(self);
                if ((candidate == client && ownHost) || (candidate == client_out && !ownHost))
                    chosen = candidate;
            } else {
                // A candidate without data is undecided; the check runs again when its readyRead
                // arrives.
                if (candidate->bytesAvailable() <= 0)
                    continue;
                char first = 0;
                // Exactly one byte is consumed, so the user's data begins right after it: if a
                // carriage return and "Hi" have arrived, the stream is chosen and "Hi" stays
                // unread.
                candidate->read(&first, 1);
                if (first == '\r') {
                    chosen = candidate;
                } else {
                    qInfo("SOCKS5 bytestream %s: closed a candidate that did not start with a carriage return",
                        qPrintable(sid));
                    candidate->close();
                    if (candidate == client) {
                        client_udp = nullptr;
                        dropS5BSocket(&client);
                    } else {
                        client_out_udp = nullptr;
                        dropS5BSocket(&client_out);
                    }
                    return;
                }
            }
            if (chosen)
                break;
        }
    } else if (!candidates.isEmpty()) {
        chosen = candidates.first();
    }

    if (!chosen) {
        // Reported once this side's own attempts have succeeded or failed, but not while its proxy
        // is still being connected or activated.
        if ((connSuccess || localFailed) && !proxy_conn && !proxy_task)
            emit waitingForActivation();
        return;
    }
    SocksUDP *keptRelay = chosen == client ? client_udp : client_out_udp;
    SocksClient *other = chosen == client ? client_out : client;
    if (other) {
        dropS5BSocket(&other);
    }
    // The winner moves into client whichever side opened it, since the manager takes the stream
    // and relay from there.
    client = chosen;
    client_udp = keptRelay;
    client_out = nullptr;
    client_out_udp = nullptr;
    activated = true;
    finished();
}

void S5BManager::Item::finished()
{
    // From here on the socket's traffic no longer concerns the negotiation; otherwise a later
    // bytesWritten would finish an initiator's session again.
    if (client)
        client->disconnect(this);
    state = Active;
    emit connected();
}

void S5BManager::Item::reportConnectFailure()
{
    localFailed = true;
    // in_id is empty when the peer has made no offer, as for an initiator whose target does not
    // use fast mode.
    if (!in_id.isEmpty())
        respondIqError(m->pushTask(), peer, in_id, Stanza::Error::RemoteServerNotFound, s5bCouldNotConnect);
    checkFailure();
}

void S5BManager::Item::checkFailure()
{
    if (state == Initiator) {
        // An initiator gives up when its request has failed and, if the target made a fast offer,
        // its own attempts have failed too. Status 404 is reported as a failed connection, any
        // other code as a refusal.
        if (remoteFailed && (targetMode != Fast || localFailed))
            failWith(statusCode == 404 ? ConnectFailed : Refused);
    } else if (state == Target) {
        // The mirrored rule for a target: its own attempts must have failed and, in fast mode, its
        // offer as well.
        if (localFailed && (!fast || remoteFailed))
            failWith(ConnectFailed);
    }
}

void S5BManager::Item::failWith(int code)
{
    // The reset comes first, so that when a listener unlinks the session, unlinkConnection() finds
    // no connector and sends no second refusal.
    reset();
    emit error(code);
}

void S5BManager::Item::watchSocket(SocksClient *socket)
{
    connect(socket, &QIODevice::readyRead, this, &Item::sc_readyRead);
    connect(socket, &QIODevice::bytesWritten, this, &Item::sc_bytesWritten);
    connect(socket, &ByteStream::error, this, &Item::sc_error);
}

void S5BManager::Item::dropConnector(S5BConnector **connector)
{
    if (!*connector)
        return;
    (*connector)->disconnect(this);
    (*connector)->reset();
    (*connector)->deleteLater();
    *connector = nullptr;
}

void S5BManager::Item::sc_readyRead()
{
    // While the own request or the proxy activation is open, the data is left unread in the
    // socket; the slots that handle their end run the check.
    if (state == Target && !task && !proxy_task)
        checkForActivation();
}

void S5BManager::Item::sc_bytesWritten(qint64 n)
{
    Q_UNUSED(n)
    if (state == Initiator && activated)
        finished();
}

void S5BManager::Item::sc_error(int code)
{
    Q_UNUSED(code)
    failWith(ConnectFailed);
}

SocksClient *S5BManager::Item::takeClient()
{
    // The caller owns the socket afterwards. Clearing client keeps a later reset() from dropping a
    // stream that is in use.
    SocksClient *socket = client;
    client = nullptr;
    if (socket) {
        socket->disconnect(this);
        socket->setParent(nullptr);
    }
    return socket;
}

SocksUDP *S5BManager::Item::takeClientRelay()
{
    SocksUDP *relay = client_udp;
    client_udp = nullptr;
    return relay;
}

void S5BManager::Item::reset()
{
    for (const TcpPortServerPtr &server : std::as_const(servers)) {
        if (auto *s5b = qobject_cast<S5BServer *>(server.data())) {
            // Other holders may keep the server running, so the key is withdrawn and it stops
            // expecting clients for this session.
            s5b->removeKey(key);
            s5b->disconnect(this);
        }
    }
    servers.clear();
    delete task;
    task = nullptr;
    delete proxy_task;
    proxy_task = nullptr;
    dropConnector(&conn);
    dropConnector(&proxy_conn);
    // The relays are children of their sockets: the pointers are cleared here and the objects go
    // with the sockets dropped below.
    client_udp = nullptr;
    client_out_udp = nullptr;
    dropS5BSocket(&client);
    dropS5BSocket(&client_out);
    state = Idle;
    wantFast = false;
    targetMode = Undecided;
    fast = false;
    activated = false;
    lateProxy = false;
    connSuccess = false;
    localFailed = false;
    remoteFailed = false;
    allowIncoming = false;
    udp = false;
}

} // namespace XMPP
