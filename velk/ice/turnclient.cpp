/*
 * Runs a TURN allocation and holds back outgoing data until the permission, and any channel asked
 * for, is in place. connectToHost() leads to doAllocate(), at once over UDP or after the stream is
 * up, and activated() follows when the allocation starts. Over UDP the owner moves the bytes,
 * through outgoingDatagram(), decodeIncomingDatagram() and notifyDatagramsWritten(). Over a stream
 * the class has its own pool and connection, and received data waits for read(). Sessions end
 * through cleanup(), which also resets the session object that watchers test after a signal.
 */
#include "turnclient.h"

#include "stunallocate.h"
#include "stunmessage.h"
#include "stuntransaction.h"
#include "stuntypes.h"
#include "turnclient_p.h"

#include <QtCore/QThread>

namespace XMPP {

void TurnClient::Proxy::setHttpConnect(const QString &host, int port)
{
    m_type = HttpConnect;
    m_host = host;
    m_port = port;
}

void TurnClient::Proxy::setSocks(const QString &host, int port)
{
    m_type = Socks;
    m_host = host;
    m_port = port;
}

void TurnClient::Proxy::setUserPass(const QString &user, const QString &pass)
{
    m_user = user;
    m_pass = pass;
}

TurnClient::Private::Private(TurnClient *q)
    : QObject(q)
    , q(q)
    , session(this)
{
}

TurnClient::Private::~Private()
{
    cleanup();
    releasePool();
}

void TurnClient::Private::info(const QString &line)
{
    if (debugLevel >= DebugInfo)
        emit q->debugLine(line);
}

void TurnClient::Private::packet(const QString &line)
{
    if (debugLevel >= DebugPacket)
        emit q->debugLine(line);
}

void TurnClient::Private::releasePool()
{
    if (!pool)
        return;
    disconnect(pool.data(), nullptr, this, nullptr);
    pool.reset();
}

// UDP has no connection to set up. A stream gets to doAllocate() later, from bs_connected() or,
// with TLS, from tls_handshaken().
void TurnClient::Private::connectStep()
{
    if (udp)
        doAllocate();
    else
        connectStream();
}

void TurnClient::Private::doAllocate()
{
    // Only a stream makes its own pool. On a retry tryRetry() has kept the earlier one, still
    // connected to these slots; connecting again would deliver each signal twice.
    if (!udp && !pool) {
        pool = QSharedPointer<StunTransactionPool>::create(StunTransaction::Tcp);
        pool->setDebugLevel(debugLevel);
        connect(pool.data(), &StunTransactionPool::outgoingMessage, this, &Private::pool_outgoingMessage);
        connect(pool.data(), &StunTransactionPool::needAuthParams, this, &Private::pool_needAuthParams);
        connect(pool.data(), &StunTransactionPool::debugLine, this, &Private::pool_debugLine);
        pool->setLongTermAuthEnabled(true);
        if (!user.isEmpty()) {
            pool->setUsername(user);
            pool->setPassword(pass);
        }
    }

    allocate = new StunAllocate(pool.data());
    connect(allocate, &StunAllocate::started, this, &Private::allocate_started);
    connect(allocate, &StunAllocate::stopped, this, &Private::allocate_stopped);
    connect(allocate, &StunAllocate::error, this, &Private::allocate_error);
    connect(allocate, &StunAllocate::permissionsChanged, this, &Private::allocate_permissionsChanged);
    connect(allocate, &StunAllocate::channelsChanged, this, &Private::allocate_channelsChanged);
    connect(allocate, &StunAllocate::debugLine, this, &Private::allocate_debugLine);

    allocate->setClientSoftware(clientSoftware);
    allocateStarted = false;
    info(QStringLiteral("Allocating..."));
    if (udp)
        allocate->start(server);
    else
        allocate->start();
}

// A started allocation is stopped first, and allocate_stopped() carries on from there; one that
// has not started is dropped at once. Setting stopping keeps a late mismatch error from
// reconnecting through tryRetry().
void TurnClient::Private::doClose()
{
    stopping = true;
    if (allocate && allocateStarted) {
        info(QStringLiteral("Deallocating..."));
        allocate->stop();
        return;
    }
    destroyAllocation();
    if (udp) {
        cleanup();
        // Deferred so that closed() does not arrive inside the caller's close(), and queued after
        // cleanup() because that resets the session.
        session.defer(this, "emitClosed");
        return;
    }
    releasePool();
    doTransportClose();
}

void TurnClient::Private::destroyAllocation()
{
    if (!allocate)
        return;
    // Deleted later: this may run inside one of the allocation's own signals.
    disconnect(allocate, nullptr, this, nullptr);
    allocate->deleteLater();
    allocate = nullptr;
    allocateStarted = false;
}

// Returns to the unconnected state without a signal. The udp flag is tested before it is cleared,
// as it decides whether the pool may be dropped. Packets in the in queue stay readable after
// closed() or error(); connectToHost() empties it.
void TurnClient::Private::cleanup(bool keepPool)
{
    destroyAllocation();
    if (!udp && !keepPool)
        releasePool();
    destroyTransport();
    udp = false;
    session.reset();
    splitter.clear();
    retryCount = 0;
    writeItems.clear();
    writtenBytes = 0;
    stopping = false;
    outPending.clear();
    desiredPerms.clear();
    pendingChannels.clear();
    desiredChannels.clear();
}

void TurnClient::Private::fail(TurnClient::Error e, const QString &text)
{
    // The signal comes last, after the old state is gone, so a handler may call connectToHost() at
    // once without its new session being wiped.
    cleanup();
    errorString = text;
    emit q->error(e);
}

// Drops the connection and starts over with the same pool. The count includes the current failure:
// the first and second mismatch give 1 and 2 and retry, the third gives 3 and returns false, so at
// most three connections are tried.
bool TurnClient::Private::tryRetry()
{
    ++retryCount;
    if (retryCount >= 3 || stopping)
        return false;
    info(QStringLiteral("retrying..."));
    const QSharedPointer<StunTransactionPool> held = pool;
    // cleanup() sets the counter to zero, so it is carried across; otherwise the limit would never
    // be reached.
    const int count = retryCount;
    cleanup(true);
    retryCount = count;
    pool = held;
    connectStep();
    return true;
}

// Sends now or queues; without an allocation the data is dropped. A peer with a channel asked for
// waits for that too: after addChannelPeer() for port 5000 of a host, data for its port 6000 still
// needs only the permission.
void TurnClient::Private::write(const QByteArray &data, const TransportAddress &peer)
{
    if (!allocate)
        return;
    const bool requireChannel = pendingChannels.contains(peer) || desiredChannels.contains(peer);
    if (allocate->permissions().contains(peer.address()) && (!requireChannel || allocate->channels().contains(peer))) {
        writeNow(data, peer);
        return;
    }
    outPending.append({ peer, data, requireChannel });
    ensurePermission(peer.address());
}

void TurnClient::Private::writeNow(const QByteArray &data, const TransportAddress &peer)
{
    const QByteArray buf = allocate->encode(data, peer);
    if (buf.isEmpty())
        return;
    if (debugLevel >= DebugPacket) {
        const StunMessage message = StunMessage::decode(buf);
        if (message.isNull()) {
            packet(QStringLiteral("Sending ChannelData-based data packet"));
        } else {
            packet(QStringLiteral("STUN SEND"));
            packet(StunCodec::messageToString(message));
        }
    }
    // The record goes in before the bytes go out, since a write could be reported from within the
    // call below and processWritten() must find it.
    writeItems.append({ WriteRecord::Data, int(buf.size()), peer });
    if (udp)
        emit q->outgoingDatagram(buf);
    else
        writeToTransport(buf);
}

void TurnClient::Private::tryWriteQueued()
{
    if (!allocate)
        return;
    const QList<QHostAddress> perms = allocate->permissions();
    const QList<TransportAddress> channels = allocate->channels();
    // Taking an entry moves the next one to the same index: with A blocked and B and C ready, B
    // and then C are taken at index 1.
    for (int i = 0; i < outPending.size();) {
        const QueuedPacket &item = outPending[i];
        if (perms.contains(item.peer.address()) && (!item.requireChannel || channels.contains(item.peer))) {
            // Copied out because takeAt() invalidates item. Sending emits a signal whose handler
            // may close the client, hence the check after it.
            const QueuedPacket taken = outPending.takeAt(i);
            writeNow(taken.data, taken.peer);
            if (!allocate)
                return;
        } else {
            ++i;
        }
    }
}

// Permissions are per address, so two ports of one host share an entry. The full list is handed
// over each time. The caller must have checked allocate.
void TurnClient::Private::ensurePermission(const QHostAddress &address)
{
    if (desiredPerms.contains(address))
        return;
    info(QStringLiteral("Setting permission for peer address %1").arg(address.toString()));
    desiredPerms.append(address);
    allocate->setPermissions(desiredPerms);
}

void TurnClient::Private::addChannelPeer(const TransportAddress &peer)
{
    if (!allocate)
        return;
    ensurePermission(peer.address());
    if (!pendingChannels.contains(peer) && !desiredChannels.contains(peer)) {
        pendingChannels.append(peer);
        tryChannelQueued();
    }
}

// A channel is requested only once its peer's address has a permission. Ready peers move from
// pendingChannels to desiredChannels; write() looks in both, so their data keeps waiting.
void TurnClient::Private::tryChannelQueued()
{
    if (pendingChannels.isEmpty() || !allocate)
        return;
    const QList<QHostAddress> perms = allocate->permissions();
    QList<TransportAddress> ready;
    for (int i = 0; i < pendingChannels.size();) {
        if (perms.contains(pendingChannels[i].address()))
            ready.append(pendingChannels.takeAt(i));
        else
            ++i;
    }
    if (!ready.isEmpty())
        ensureChannels(ready);
}

void TurnClient::Private::ensureChannels(const QList<TransportAddress> &peers)
{
    bool changed = false;
    for (const TransportAddress &peer : peers) {
        if (desiredChannels.contains(peer))
            continue;
        info(QStringLiteral("Setting channel for peer address/port %1").arg(peer.toString()));
        desiredChannels.append(peer);
        changed = true;
    }
    if (changed)
        allocate->setChannels(desiredChannels);
}

// Handles what the pool did not claim, with notStun as the pool reported it. A null result means
// no user data, while an empty but non-null payload still counts as data.
QByteArray TurnClient::Private::processNonPoolPacket(const QByteArray &buf, bool notStun, TransportAddress *from)
{
    if (!allocate)
        return QByteArray();
    if (notStun) {
        const QByteArray data = allocate->decode(buf, from);
        if (!data.isNull()) {
            packet(QStringLiteral("Received ChannelData-based data packet"));
            return data;
        }
    } else {
        const StunMessage message = StunMessage::decode(buf);
        if (!message.isNull()) {
            const QByteArray data = allocate->decode(message, from);
            if (!data.isNull()) {
                packet(QStringLiteral("Received STUN-based data packet"));
                return data;
            }
            packet(QStringLiteral("Warning: server responded with an unexpected STUN packet, skipping."));
            return QByteArray();
        }
    }
    packet(QStringLiteral("Warning: server responded with what doesn't seem to be a STUN or data packet, skipping."));
    return QByteArray();
}

// count means datagrams over UDP and bytes over a stream. With a 100-byte control message ahead of
// a 60-byte packet, 120 bytes remove the first record and leave 20 in writtenBytes; 40 more
// complete the second, and packetsWritten(1) is emitted for its peer. Over UDP only datagrams from
// outgoingDatagram() have records, so the owner must not count the pool's own messages.
void TurnClient::Private::processWritten(int count)
{
    QList<QPair<TransportAddress, int>> counts;
    const auto countData = [&counts](const WriteRecord &record) {
        if (record.kind != WriteRecord::Data)
            return;
        for (auto &entry : counts) {
            if (entry.first == record.destination) {
                ++entry.second;
                return;
            }
        }
        counts.append({ record.destination, 1 });
    };

    if (udp) {
        for (int i = 0; i < count && !writeItems.isEmpty(); ++i)
            countData(writeItems.takeFirst());
    } else {
        writtenBytes += count;
        while (writtenBytes > 0 && !writeItems.isEmpty() && writtenBytes >= writeItems.first().size) {
            const WriteRecord record = writeItems.takeFirst();
            writtenBytes -= record.size;
            countData(record);
        }
    }

    for (const auto &entry : std::as_const(counts)) {
        ObjectSessionWatcher watch(&session);
        emit q->packetsWritten(entry.second, entry.first);
        if (!watch.isValid())
            return;
    }
}

void TurnClient::Private::pool_needAuthParams(const TransportAddress &addr)
{
    emit q->needAuthParams(addr);
}

void TurnClient::Private::pool_debugLine(const QString &line)
{
    emit q->debugLine(line);
}

void TurnClient::Private::allocate_started()
{
    allocateStarted = true;
    info(QStringLiteral("Allocate started"));
    emit q->activated();
}

void TurnClient::Private::allocate_stopped()
{
    destroyAllocation();
    if (udp) {
        cleanup();
        emit q->closed();
        return;
    }
    releasePool();
    doTransportClose();
}

void TurnClient::Private::allocate_error(StunAllocate::Error e)
{
    const QString text = allocate->errorString();
    TurnClient::Error te;
    switch (e) {
    case StunAllocate::ErrorAuth:
        te = ErrorAuth;
        break;
    case StunAllocate::ErrorRejected:
        te = ErrorRejected;
        break;
    case StunAllocate::ErrorProtocol:
        te = ErrorProtocol;
        break;
    case StunAllocate::ErrorCapacity:
        te = ErrorCapacity;
        break;
    case StunAllocate::ErrorMismatch:
        if (!udp && tryRetry())
            return;
        te = ErrorMismatch;
        break;
    default:
        te = ErrorGeneric;
        break;
    }
    fail(te, text);
}

void TurnClient::Private::allocate_permissionsChanged()
{
    info(QStringLiteral("PermissionsChanged"));
    tryChannelQueued();
    tryWriteQueued();
}

void TurnClient::Private::allocate_channelsChanged()
{
    info(QStringLiteral("ChannelsChanged"));
    tryWriteQueued();
}

void TurnClient::Private::allocate_debugLine(const QString &line)
{
    info(line);
}

void TurnClient::Private::emitClosed()
{
    emit q->closed();
}

TurnClient::TurnClient(QObject *parent)
    : QObject(parent)
{
    d = new Private(this);
}

TurnClient::~TurnClient()
{
    delete d;
}

void TurnClient::setProxy(const Proxy &proxy)
{
    d->proxy = proxy;
}

void TurnClient::setClientSoftwareNameAndVersion(const QString &text)
{
    d->clientSoftware = text;
}

void TurnClient::setTlsServerName(const QString &name)
{
    d->tlsServerName = name;
}

void TurnClient::setTrustedCertificates(const QCA::CertificateCollection &authorities)
{
    d->trusted = authorities;
    // The flag tells an empty collection, which trusts no authority, from none given, which falls
    // back to the system store.
    d->trustedSet = true;
}

void TurnClient::connectToHost(const TransportAddress &server, Mode mode)
{
    d->server = server;
    d->mode = mode;
    d->udp = false;
    d->in.clear();
    d->connectStep();
}

// The pool must not be null. The owner connects to its signals itself, since doAllocate() does so
// only for a pool it makes.
void TurnClient::connectToHost(QSharedPointer<StunTransactionPool> pool, const TransportAddress &server)
{
    d->releasePool();
    d->server = server;
    d->udp = true;
    d->pool = pool;
    if (!d->user.isEmpty()) {
        d->pool->setUsername(d->user);
        d->pool->setPassword(d->pass);
    }
    d->in.clear();
    d->connectStep();
}

void TurnClient::close()
{
    d->doClose();
}

StunAllocate *TurnClient::stunAllocate()
{
    return d->allocate;
}

void TurnClient::addChannelPeer(const TransportAddress &peer)
{
    d->addChannelPeer(peer);
}

int TurnClient::pendingPacketCount() const
{
    return int(d->in.size());
}

// Serves streams only; over UDP decodeIncomingDatagram() returns the data directly. When nothing
// waits, from is left untouched; otherwise it must not be null.
QByteArray TurnClient::read(TransportAddress *from)
{
    if (d->in.isEmpty())
        return QByteArray();
    const Private::QueuedPacket packet = d->in.takeFirst();
    *from = packet.peer;
    return packet.data;
}

void TurnClient::write(const QByteArray &data, const TransportAddress &peer)
{
    d->write(data, peer);
}

QByteArray TurnClient::decodeIncomingDatagram(const QByteArray &data, bool notStun, TransportAddress *from)
{
    return d->processNonPoolPacket(data, notStun, from);
}

void TurnClient::notifyDatagramsWritten(int count)
{
    d->processWritten(count);
}

// Stored for a pool made later and passed to a present one, so it works both before connecting and
// in answer to needAuthParams().
void TurnClient::setUsername(const QString &username)
{
    d->user = username;
    if (d->pool)
        d->pool->setUsername(username);
}

void TurnClient::setPassword(const QCA::SecureArray &password)
{
    d->pass = password;
    if (d->pool)
        d->pool->setPassword(password);
}

void TurnClient::setDebugLevel(DebugLevel level)
{
    d->debugLevel = level;
    if (d->pool)
        d->pool->setDebugLevel(level);
}

void TurnClient::continueAfterParams(const TransportAddress &addr)
{
    if (d->pool)
        d->pool->continueAfterParams(addr);
}

QString TurnClient::errorString() const
{
    return d->errorString;
}

void TurnClient::changeThread(QThread *thread)
{
    // moveToThread() takes children along, d among them, but the pool is held by a shared pointer
    // and has to be moved by itself.
    if (d->pool)
        d->pool->moveToThread(thread);
    moveToThread(thread);
}

} // namespace XMPP
