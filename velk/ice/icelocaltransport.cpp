/*
 * Drives one UDP socket lent by the caller and multiplexes three kinds of traffic over it: direct
 * peer datagrams, STUN requests and TURN relay traffic. Incoming datagrams are sorted by source
 * address: those from the configured servers go to the transaction pool and then to the TURN
 * client, the rest are direct data, and both kinds of payload wait in a queue per path until read.
 * Outgoing datagrams pass through send(), which logs each one so that later write reports can be
 * matched to their sender. start() comes first, then stunStart() once started() has been emitted,
 * and stop() leads to stopped(). Signal handlers may reset or destroy the transport, so code that
 * goes on after an emit first checks a session watcher.
 */
#include "icelocaltransport.h"

#include "icelocaltransport_p.h"
#include "safeudpsocket.h"
#include "stunallocate.h"
#include "stunbinding.h"
#include "stuntimer.h"
#include "stuntransaction.h"

#include <QtCore/QThread>
#include <QtNetwork/QUdpSocket>

namespace XMPP {

namespace {

// Enough for a burst at media rates; also bounds what a flooding peer can make us hold.
constexpr qsizetype MaxQueuedBytes = 4 * 1024 * 1024;

} // namespace

IceLocalTransport::Private::Private(IceLocalTransport *q)
    : QObject(q)
    , q(q)
    , session(this)
{
}

IceLocalTransport::Private::~Private()
{
    reset();
}

// Returns the object to its unstarted state but keeps the configuration (servers, credentials,
// clock, debug level) and the pool. Calling it twice is harmless, as happens on destruction.
void IceLocalTransport::Private::reset()
{
    // Comes first: it cancels deferred calls such as postStart and invalidates the watchers of
    // callers further up the stack, which then return without touching the members cleared below.
    session.reset();
    delete binding;
    binding = nullptr;
    delete turn;
    turn = nullptr;
    turnActivated = false;
    if (socket) {
        // The socket is the caller's: hand it back alive and without a parent.
        socket->release();
        adoptedSocket = nullptr;
        delete socket;
        socket = nullptr;
    }
    localAddress = TransportAddress();
    serverReflexiveAddress = TransportAddress();
    relayedAddress = TransportAddress();
    reflexiveSource = QHostAddress();
    directQueue.clear();
    relayedQueue.clear();
    // Entries left from the old socket would be matched against the write reports of the next one.
    pendingWrites.clear();
    stopping = false;
}

void IceLocalTransport::Private::postStart()
{
    // A stop() or a reset between start() and this deferred call lands here, and then started() is
    // not emitted.
    if (stopping || !adoptedSocket)
        return;
    socket = new SafeUdpSocket(adoptedSocket, this);
    prepareSocket();
    emit q->started();
}

void IceLocalTransport::Private::prepareSocket()
{
    localAddress = TransportAddress(socket->localAddress(), socket->localPort());
    connect(socket, &SafeUdpSocket::readyRead, this, &Private::sock_readyRead);
    connect(socket, &SafeUdpSocket::datagramsWritten, this, &Private::sock_datagramsWritten);
}

void IceLocalTransport::Private::postStop()
{
    // Resetting before the signal means a handler of stopped() already sees empty addresses and
    // queues, and nothing here is used after the emit.
    reset();
    emit q->stopped();
}

void IceLocalTransport::Private::turnStart()
{
    // Without a relay server turn stays null, which makes stop() take its deferred path and drops
    // relayed writes.
    if (turnServer.isNull())
        return;
    turn = new TurnClient(this);
    turn->setDebugLevel(TurnClient::DebugLevel(qBound(0, debugLevel, 2)));
    connect(turn, &TurnClient::connected, this, &Private::turn_connected);
    connect(turn, &TurnClient::tlsHandshaken, this, &Private::turn_tlsHandshaken);
    connect(turn, &TurnClient::closed, this, &Private::turn_closed);
    connect(turn, &TurnClient::activated, this, &Private::turn_activated);
    connect(turn, &TurnClient::packetsWritten, this, &Private::turn_packetsWritten);
    connect(turn, &TurnClient::error, this, &Private::turn_error);
    connect(turn, &TurnClient::outgoingDatagram, this, &Private::turn_outgoingDatagram);
    connect(turn, &TurnClient::debugLine, this, &Private::turn_debugLine);
    turn->setClientSoftwareNameAndVersion(clientSoftware);
    turn->connectToHost(pool, turnServer);
}

void IceLocalTransport::Private::send(int kind, const QByteArray &data, const TransportAddress &to)
{
    if (!socket)
        return;
    // The log must keep exactly the order of the socket writes, because reports bring just a
    // count. Only direct entries need a destination: the TURN client gets a plain count and names
    // the peers itself in packetsWritten.
    pendingWrites.enqueue({ kind, kind == WriteDirect ? to : TransportAddress() });
    // A refused send never completes; leaving its entry would shift every later report
    // onto the wrong destination.
    if (!socket->writeDatagram(data, to.address(), to.port()))
        pendingWrites.removeLast();
}

// Appends a batch, then drops from the front, so the newest data survives. A single datagram is
// kept whatever its size. For example, if the count limit is not reached first, the 70th datagram
// of 60000 bytes makes 4200000 bytes, over the limit of 4194304, and the oldest one goes, leaving
// 69.
void IceLocalTransport::Private::enqueue(QQueue<Datagram> *queue, const QList<Datagram> &datagrams)
{
    qsizetype bytes = 0;
    for (const Datagram &datagram : std::as_const(*queue))
        bytes += datagram.data.size();
    for (const Datagram &datagram : datagrams) {
        queue->enqueue(datagram);
        bytes += datagram.data.size();
    }
    int dropped = 0;
    while (queue->size() > MaxQueuedDatagrams || (bytes > MaxQueuedBytes && queue->size() > 1)) {
        bytes -= queue->dequeue().data.size();
        ++dropped;
    }
    if (dropped && debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("Warning: receive queue full, dropped %1 datagrams.").arg(dropped));
}

void IceLocalTransport::Private::sock_readyRead()
{
    ObjectSessionWatcher watch(&session);
    // The whole socket is drained into local batches first, so each path gets at most one
    // readyRead per call, however many datagrams arrived.
    QList<Datagram> direct;
    QList<Datagram> relayed;
    while (socket && socket->hasPendingDatagrams()) {
        QHostAddress address;
        quint16 port = 0;
        const QByteArray datagram = socket->readDatagram(&address, &port);
        if (datagram.isNull())
            break;
        // An empty datagram carries nothing; stopping here would leave the rest
        // waiting for a notification that may never come.
        if (datagram.isEmpty())
            continue;
        const TransportAddress from(address, port);
        if ((!bindServer.isNull() && from == bindServer) || (!turnServer.isNull() && from == turnServer)) {
            // The pool sees server packets first and claims those that answer its transactions.
            // What it leaves can only be relay traffic, so without a TURN client it is dropped;
            // notStun spares the client from working that out again.
            bool notStun = false;
            bool consumed = pool && pool->processIncomingPacket(datagram, &notStun, from);
            if (!watch.isValid())
                return;
            if (consumed || !turn)
                continue;
            TransportAddress peer;
            const QByteArray payload = turn->decodeIncomingDatagram(datagram, notStun, &peer);
            if (!watch.isValid())
                return;
            // Null means the packet could not be decoded. An empty but non-null payload is still
            // queued, unlike an empty datagram on the direct path.
            if (payload.isNull()) {
                if (debugLevel >= DL_Packet)
                    emit q->debugLine(QStringLiteral(
                        "Warning: server responded with what doesn't seem to be a STUN or data packet, skipping."));
                if (!watch.isValid())
                    return;
                continue;
            }
            relayed.append({ peer, payload });
        } else {
            direct.append({ from, datagram });
        }
    }
    if (!direct.isEmpty()) {
        enqueue(&directQueue, direct);
        emit q->readyRead(Direct);
        // A handler that reads the direct data may stop the transport; the relayed batch is then
        // discarded instead of being put into a cleared queue.
        if (!watch.isValid())
            return;
    }
    if (!relayed.isEmpty()) {
        enqueue(&relayedQueue, relayed);
        emit q->readyRead(Relayed);
    }
}

// Takes one log entry per reported datagram and merges direct ones by destination. For example, a
// count of 5 over the entries A, B, STUN, A, TURN emits 2 for A and 1 for B, and tells the TURN
// client 1. STUN entries are removed without a report, since no user of the transport sent them.
void IceLocalTransport::Private::sock_datagramsWritten(int count)
{
    QList<QPair<TransportAddress, int>> groups;
    int turnCount = 0;
    for (int n = 0; n < count && !pendingWrites.isEmpty(); ++n) {
        const WriteItem item = pendingWrites.dequeue();
        if (item.kind == WriteDirect) {
            auto it = std::find_if(groups.begin(), groups.end(),
                [&item](const QPair<TransportAddress, int> &group) { return group.first == item.destination; });
            if (it == groups.end())
                groups.append({ item.destination, 1 });
            else
                ++it->second;
        } else if (item.kind == WriteTurn) {
            ++turnCount;
        }
    }
    ObjectSessionWatcher watch(&session);
    for (const auto &group : std::as_const(groups)) {
        emit q->datagramsWritten(Direct, group.second, group.first);
        if (!watch.isValid())
            return;
    }
    if (turnCount > 0 && turn)
        turn->notifyDatagramsWritten(turnCount);
}

void IceLocalTransport::Private::pool_outgoingMessage(const QByteArray &packet, const TransportAddress &toAddress)
{
    // A null address from the pool stands for the relay server.
    send(WriteStun, packet, toAddress.isNull() ? turnServer : toAddress);
}

void IceLocalTransport::Private::pool_needAuthParams(const TransportAddress &addr)
{
    // The credentials went to the pool before any request was made.
    pool->continueAfterParams(addr);
}

void IceLocalTransport::Private::pool_debugLine(const QString &line)
{
    emit q->debugLine(line);
}

void IceLocalTransport::Private::binding_success()
{
    serverReflexiveAddress = binding->reflexiveAddress();
    reflexiveSource = bindServer.address();
    // This runs inside a signal of the binding, so it may not be deleted directly. Clearing the
    // pointer also makes isStunAlive() false before addressesChanged() is handled.
    binding->deleteLater();
    binding = nullptr;
    emit q->addressesChanged();
}

void IceLocalTransport::Private::binding_error()
{
    const QString text = binding->errorString();
    binding->deleteLater();
    binding = nullptr;
    ObjectSessionWatcher watch(&session);
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("stun binding failed: ") + text);
    if (watch.isValid())
        emit q->error(ErrorStun);
}

void IceLocalTransport::Private::turn_connected()
{
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_connected"));
}

void IceLocalTransport::Private::turn_tlsHandshaken()
{
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_tlsHandshaken"));
}

void IceLocalTransport::Private::turn_closed()
{
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_closed"));
    // The pointer has to be cleared before reset(), which would otherwise delete the client while
    // its own signal is still being delivered.
    turn->deleteLater();
    turn = nullptr;
    turnActivated = false;
    reset();
    emit q->stopped();
}

void IceLocalTransport::Private::turn_activated()
{
    StunAllocate *allocate = turn->stunAllocate();
    // The address learned through the relay server counts if no separate bind server is set;
    // otherwise the answer from the bind server is kept.
    if (bindServer.isNull() || bindServer == turnServer) {
        serverReflexiveAddress = allocate->reflexiveAddress();
        reflexiveSource = turnServer.address();
    }
    if (debugLevel >= DL_Packet) {
        ObjectSessionWatcher watch(&session);
        emit q->debugLine(QStringLiteral("Server says we are ") + allocate->reflexiveAddress().toString());
        if (!watch.isValid())
            return;
        emit q->debugLine(QStringLiteral("Server relays via ") + allocate->relayedAddress().toString());
        if (!watch.isValid())
            return;
    }
    relayedAddress = allocate->relayedAddress();
    // Set before the signal, so a handler of addressesChanged() can already write on the relayed
    // path.
    turnActivated = true;
    emit q->addressesChanged();
}

void IceLocalTransport::Private::turn_packetsWritten(int count, const TransportAddress &addr)
{
    // Last step of a relayed write: writeDatagram() hands the data to the TURN client,
    // turn_outgoingDatagram() sends the encoded form, sock_datagramsWritten() reports it back, and
    // the client names the peer here.
    emit q->datagramsWritten(Relayed, count, addr);
}

void IceLocalTransport::Private::turn_error(TurnClient::Error e)
{
    Q_UNUSED(e)
    const QString text = turn->errorString();
    turn->deleteLater();
    turn = nullptr;
    // Remembered because the flag is cleared before the signals: a failure during setup is
    // reported as ErrorTurn, a later one is not.
    const bool wasActivated = turnActivated;
    turnActivated = false;
    ObjectSessionWatcher watch(&session);
    if (debugLevel >= DL_Info)
        emit q->debugLine(QStringLiteral("turn_error: ") + text);
    // After activation the relay just goes quiet; path 1 writes are dropped from now on.
    if (watch.isValid() && !wasActivated)
        emit q->error(ErrorTurn);
}

void IceLocalTransport::Private::turn_outgoingDatagram(const QByteArray &buf)
{
    send(WriteTurn, buf, turnServer);
}

void IceLocalTransport::Private::turn_debugLine(const QString &line)
{
    emit q->debugLine(line);
}

IceLocalTransport::IceLocalTransport(QObject *parent)
    : IceTransport(parent)
    , d(new Private(this))
{
}

IceLocalTransport::~IceLocalTransport()
{
    d->reset();
    delete d;
}

void IceLocalTransport::setClientSoftwareNameAndVersion(const QString &text)
{
    d->clientSoftware = text;
}

// Set this before stunStart(), which starts the binding from it. The address is also compared with
// the source of each incoming datagram.
void IceLocalTransport::setStunBindService(const TransportAddress &server)
{
    d->bindServer = server;
}

void IceLocalTransport::setStunRelayService(
    const TransportAddress &server, const QString &user, const QCA::SecureArray &password)
{
    // The server is consulted for as long as datagrams arrive, but user and password are copied to
    // the pool in stunStart(), so later changes to them have no effect until it runs again.
    d->turnServer = server;
    d->turnUser = user;
    d->turnPassword = password;
}

void IceLocalTransport::setStunClock(StunClock *clock)
{
    // Not owned: the pointer is handed to the pool in stunStart() and is not deleted here.
    d->clock = clock;
}

void IceLocalTransport::start(QUdpSocket *socket)
{
    d->adoptedSocket = socket;
    // Deferred so that started() cannot arrive before start() has returned. The slot is found by
    // its name, so renaming it means changing this string too.
    d->session.defer(d, "postStart");
}

void IceLocalTransport::stunStart()
{
    d->pool = QSharedPointer<StunTransactionPool>::create(StunTransaction::Udp);
    d->pool->setDebugLevel(d->debugLevel);
    d->pool->setClock(d->clock);
    // Connected before the binding and the TURN client start, because their requests leave through
    // outgoingMessage.
    connect(d->pool.data(), &StunTransactionPool::outgoingMessage, d, &Private::pool_outgoingMessage);
    connect(d->pool.data(), &StunTransactionPool::needAuthParams, d, &Private::pool_needAuthParams);
    connect(d->pool.data(), &StunTransactionPool::debugLine, d, &Private::pool_debugLine);
    d->pool->setLongTermAuthEnabled(true);
    if (!d->turnUser.isEmpty()) {
        d->pool->setUsername(d->turnUser);
        d->pool->setPassword(d->turnPassword);
    }
    if (!d->bindServer.isNull()) {
        d->binding = new StunBinding(d->pool.data());
        connect(d->binding, &StunBinding::success, d, &Private::binding_success);
        connect(d->binding, &StunBinding::error, d, &Private::binding_error);
        d->binding->start(d->bindServer);
    }
    d->turnStart();
}

TransportAddress IceLocalTransport::localAddress() const
{
    return d->localAddress;
}

TransportAddress IceLocalTransport::serverReflexiveAddress() const
{
    return d->serverReflexiveAddress;
}

QHostAddress IceLocalTransport::reflexiveAddressSource() const
{
    return d->reflexiveSource;
}

TransportAddress IceLocalTransport::relayedAddress() const
{
    return d->relayedAddress;
}

TransportAddress IceLocalTransport::stunBindServiceAddress() const
{
    return d->bindServer;
}

TransportAddress IceLocalTransport::stunRelayServiceAddress() const
{
    return d->turnServer;
}

bool IceLocalTransport::isStunAlive() const
{
    // True while the binding request is running; success and failure both end it.
    return d->binding != nullptr;
}

bool IceLocalTransport::isTurnAlive() const
{
    return d->turn != nullptr;
}

void IceLocalTransport::stop()
{
    // The address is only shown when debugging asks for addresses.
    const QString address = d->debugLevel >= DL_Packet ? d->localAddress.toString() + QLatin1Char(' ') : QString();
    if (d->stopping) {
        emit debugLine(QStringLiteral("local transport %1is already stopping. just wait...").arg(address));
        return;
    }
    // Set before the first signal, so a handler that calls stop() again ends in the branch above.
    d->stopping = true;
    ObjectSessionWatcher watch(&d->session);
    // With no address the text would end in a space and a full stop; the replacement turns
    // "transport ." into "transport.".
    emit debugLine(QStringLiteral("stopping local transport %1.")
                       .arg(address.trimmed())
                       .replace(QStringLiteral(" ."), QStringLiteral(".")));
    if (!watch.isValid())
        return;
    // With a relay client the shutdown continues in turn_closed(), which resets and emits
    // stopped(); without one postStop() does the same from the event loop.
    if (d->turn)
        d->turn->close();
    else
        d->session.defer(d, "postStop");
}

bool IceLocalTransport::hasPendingDatagrams(int path) const
{
    if (path == Direct)
        return !d->directQueue.isEmpty();
    if (path == Relayed)
        return !d->relayedQueue.isEmpty();
    return false;
}

// Returns a null array and leaves from untouched if the queue is empty or the path is unknown.
// from may be null.
QByteArray IceLocalTransport::readDatagram(int path, TransportAddress *from)
{
    QQueue<Private::Datagram> *queue = nullptr;
    if (path == Direct)
        queue = &d->directQueue;
    else if (path == Relayed)
        queue = &d->relayedQueue;
    if (!queue || queue->isEmpty())
        return QByteArray();
    Private::Datagram datagram = queue->dequeue();
    if (from)
        *from = datagram.addr;
    return datagram.data;
}

void IceLocalTransport::writeDatagram(int path, const QByteArray &data, const TransportAddress &to)
{
    if (path == Direct)
        d->send(Private::WriteDirect, data, to);
    else if (path == Relayed && d->turn && d->turnActivated)
        d->turn->write(data, to);
}

void IceLocalTransport::addChannelPeer(const TransportAddress &peer)
{
    // Needs a client but not an activated one, so peers can be added while the allocation is still
    // being made.
    if (d->turn)
        d->turn->addChannelPeer(peer);
}

void IceLocalTransport::setDebugLevel(int level)
{
    d->debugLevel = level;
    // The pool takes the level as it is, while the client gets it clamped to its enum: 5 becomes 2
    // and -1 becomes 0. Objects created later pick up the stored value.
    if (d->pool)
        d->pool->setDebugLevel(level);
    if (d->turn)
        d->turn->setDebugLevel(TurnClient::DebugLevel(qBound(0, level, 2)));
}

void IceLocalTransport::changeThread(QThread *thread)
{
    // The pool has no parent, so moving the transport would leave it behind. The private object
    // and the TURN client are children and follow by themselves. Qt requires the call to come from
    // the thread the objects currently live in.
    if (d->pool)
        d->pool->moveToThread(thread);
    moveToThread(thread);
}

} // namespace XMPP
