/*
 * Moves bytes between two connections in the same process. Each transport reports to the hub from
 * start(), and once both holders of a key have done so the hub joins their connections on a later
 * event-loop turn. From then on writes are queued, and flush() passes one block or datagram per
 * turn through the hub's tamper() to the peer. Closing follows the same path, so queued data
 * leaves before the peer learns of the close.
 */
#include "pairedtransport.h"

#include "jinglesession.h"
#include "task.h"

#include <QtCore/QRandomGenerator>
#include <QtCore/QTimer>
#include <QtXml/QDomDocument>

using namespace XMPP::Jingle;

namespace KivoraTest {

PairedConnection::PairedConnection(PairedHub *hub, TransportFeatures features, quint64 blockSize)
    : m_hub(hub)
    , m_features(features)
    , m_blockSize(blockSize)
{
}

qint64 PairedConnection::bytesToWrite() const
{
    // Counts stream bytes and datagrams together, so close() and flush() need a single test for
    // whether anything is left to send.
    return ByteStream::bytesToWrite() + m_queuedDatagramBytes;
}

QNetworkDatagram PairedConnection::receiveDatagram(qint64)
{
    // An empty queue gives an invalid datagram. The size limit is ignored: a datagram is handed
    // over whole.
    if (m_incomingDatagrams.isEmpty())
        return QNetworkDatagram();
    const QByteArray bytes = m_incomingDatagrams.dequeue();
    bytesRead += bytes.size();
    return QNetworkDatagram(bytes);
}

bool PairedConnection::sendDatagram(const QNetworkDatagram &datagram)
{
    // Nothing new is taken once a close is waiting, otherwise the queue might never drain and the
    // close never finish.
    if (!isOpen() || !m_peer || m_closing)
        return false;
    m_outgoingDatagrams.enqueue(datagram.data());
    m_queuedDatagramBytes += datagram.data().size();
    maxQueued = qMax(maxQueued, bytesToWrite());
    scheduleFlush();
    return true;
}

void PairedConnection::close()
{
    if (!isOpen())
        return;
    // What is queued still goes out first, as a socket would send it.
    if (m_peer && bytesToWrite() > 0) {
        // flush() calls close() again when the queue is empty, and that second call takes the path
        // below.
        m_closing = true;
        scheduleFlush();
        return;
    }
    // The link is cut before the peer is told. The peer hears of it on a later turn, and not at
    // all if it has been destroyed by then.
    QPointer<PairedConnection> peer = m_peer;
    m_peer = nullptr;
    if (peer)
        QTimer::singleShot(0, peer, [peer]() { peer->peerClosed(); });
    Connection::close();
}

void PairedConnection::join(PairedConnection *peer)
{
    // Sets one direction only, so the hub calls this on both connections.
    m_peer = peer;
    // Unbuffered keeps QIODevice from reading ahead into a buffer of its own, which would distort
    // maxReadRequest and bytesRead.
    open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 PairedConnection::readDataInternal(char *data, qint64 maxSize)
{
    maxReadRequest = qMax(maxReadRequest, maxSize);
    const qint64 n = ByteStream::readData(data, maxSize);
    // Leaves out both an empty read and the -1 of a failed one.
    if (n > 0)
        bytesRead += n;
    return n;
}

qint64 PairedConnection::writeData(const char *data, qint64 size)
{
    if (!isOpen() || !m_peer || m_closing)
        return -1;
    // The whole size is taken at once, however large; a caller that wants to limit the queue has
    // to watch bytesToWrite().
    appendWrite(QByteArray(data, qsizetype(size)));
    maxQueued = qMax(maxQueued, bytesToWrite());
    scheduleFlush();
    return size;
}

void PairedConnection::scheduleFlush()
{
    // At most one flush is waiting at a time, however many writes happen in one turn.
    if (m_flushScheduled)
        return;
    m_flushScheduled = true;
    QTimer::singleShot(0, this, [this]() { flush(); });
}

void PairedConnection::flush()
{
    // Cleared first, so that a slot writing in answer to bytesWritten() can schedule the next
    // flush.
    m_flushScheduled = false;
    if (!m_peer)
        return;
    // One unit goes out per turn, datagrams ahead of stream bytes. With a block size of 4096, a
    // write of 10000 bytes arrives as 4096, 4096 and 1808.
    if (!m_outgoingDatagrams.isEmpty()) {
        const QByteArray bytes = m_outgoingDatagrams.dequeue();
        m_queuedDatagramBytes -= bytes.size();
        // bytesDelivered is still the offset of this unit's first byte here; it is advanced only
        // after tamper() has used it.
        m_peer->receiveDatagramFromPeer(m_hub->tamper(bytesDelivered, bytes));
        bytesDelivered += bytes.size();
        emit bytesWritten(bytes.size());
    } else if (ByteStream::bytesToWrite() > 0) {
        const QByteArray block = takeWrite(int(m_blockSize));
        m_peer->receive(m_hub->tamper(bytesDelivered, block));
        bytesDelivered += block.size();
        emit bytesWritten(block.size());
    }
    // Checked after the signal, so data written by its slots is counted as well.
    if (bytesToWrite() > 0) {
        scheduleFlush();
    } else if (m_closing) {
        m_closing = false;
        close();
    }
}

void PairedConnection::receive(const QByteArray &bytes)
{
    appendRead(bytes);
    emit readyRead();
}

void PairedConnection::receiveDatagramFromPeer(const QByteArray &bytes)
{
    m_incomingDatagrams.enqueue(bytes);
    emit readyRead();
}

void PairedConnection::peerClosed()
{
    if (!isOpen())
        return;
    // Stays readable: what arrived before the close can still be taken.
    m_peer = nullptr;
    emit connectionClosed();
    emit disconnected();
}

PairedTransport::PairedTransport(
    const TransportManagerPad::Ptr &pad, Origin creator, PairedHub *hub, TransportFeatures features, quint64 blockSize)
    : Transport(pad, creator)
    , m_hub(hub)
    , m_features(features)
    , m_blockSize(blockSize)
{
    // Only the creating side draws a key. The remote side stays without one until update() reads
    // it from the peer's element.
    if (!isRemote())
        m_key = QString::number(QRandomGenerator::global()->generate64(), 16);
}

void PairedTransport::prepare()
{
    if (state() == State::Created || state() == State::Pending)
        setState(State::ReadyToSend);
    m_pending = true;
    emit updated();
}

void PairedTransport::start()
{
    setState(State::Active);
    m_started = true;
    // Comes after the state change; the hub may find the peer already waiting and schedule the
    // join.
    m_hub->started(this);
}

void PairedTransport::stop()
{
    // Closed before the base class stops; data still queued makes the close finish on a later
    // turn.
    if (m_connection)
        m_connection->close();
    Transport::stop();
}

bool PairedTransport::update(const QDomElement &transportElement)
{
    // The first key is kept, and later elements cannot change it.
    if (isRemote() && m_key.isEmpty())
        m_key = transportElement.attribute(QStringLiteral("key"));
    bool ok = false;
    const quint64 theirs = transportElement.attribute(QStringLiteral("block-size")).toULongLong(&ok);
    // The smaller size wins: 4096 here and 1024 from the peer give 1024. A missing, malformed or
    // zero value leaves ours unchanged.
    if (ok && theirs)
        m_blockSize = qMin(m_blockSize, theirs);
    if (isRemote() && state() == State::Created)
        setState(State::Pending);
    else if (!isRemote() && (state() == State::Pending || state() == State::AwaitingAck))
        setState(State::Accepted);
    return !m_key.isEmpty();
}

OutgoingTransportInfoUpdate PairedTransport::takeOutgoingUpdate(bool ensureTransportElement)
{
    if (!m_pending && !ensureTransportElement)
        return {};
    m_pending = false;
    QDomElement e = pad()->doc()->createElementNS(pairedNS, QStringLiteral("transport"));
    e.setAttribute(QStringLiteral("key"), m_key);
    e.setAttribute(QStringLiteral("block-size"), QString::number(m_blockSize));
    if (state() == State::ReadyToSend)
        setState(State::AwaitingAck);
    QPointer<PairedTransport> self(this);
    return { e, [self](XMPP::Task *task) {
                // Guards against a destroyed transport, a failed request, and an ack arriving
                // after update() has already moved the state to Accepted.
                if (!self || !task->success() || self->state() != State::AwaitingAck)
                    return;
                self->setState(self->isRemote() ? State::Accepted : State::Pending);
            } };
}

QSharedPointer<Connection> PairedTransport::addChannel(TransportFeatures features, const QString &channelId, int)
{
    if ((m_features & features) != features)
        return {};
    // A transport has a single connection. Later calls return the same one, still under its first
    // channel id.
    if (!m_connection) {
        m_connection = QSharedPointer<PairedConnection>::create(m_hub, m_features, m_blockSize);
        m_connection->setChannelId(channelId);
    }
    return m_connection;
}

QList<QSharedPointer<Connection>> PairedTransport::channels() const
{
    if (!m_connection)
        return {};
    return { m_connection };
}

void PairedTransport::deliverConnection()
{
    // The remote side announces an incoming connection, while the creating side learns that the
    // one it asked for is connected.
    if (isRemote()) {
        m_connection->setIncoming(true);
        notifyIncomingConnection(m_connection);
    } else {
        emit m_connection->connected();
    }
}

void PairedHub::started(PairedTransport *transport)
{
    auto &list = m_waiting[transport->key()];
    // Transports destroyed while waiting leave null pointers, which must not count towards the
    // pair.
    list.removeAll(nullptr);
    // A transport started twice must not be paired with itself.
    if (!list.contains(transport))
        list.append(transport);
    if (list.size() < 2)
        return;
    // Copied out because removing the entry below invalidates the list reference.
    const QPointer<PairedTransport> a = list.at(0);
    const QPointer<PairedTransport> b = list.at(1);
    m_waiting.remove(transport->key());
    // Joining waits for a later turn, so start() returns before any connection signal is emitted.
    // Either transport may be gone by then, hence the check inside.
    QTimer::singleShot(0, this, [a, b]() {
        if (!a || !b)
            return;
        for (PairedTransport *t : { a.data(), b.data() }) {
            // A side that never asked for a channel gets one here; asking for its own features
            // always passes the mask in addChannel().
            if (!t->pairedConnection())
                t->addChannel(t->features(), QStringLiteral("incoming"), 0);
        }
        const quint64 size = qMin(a->pairedConnection()->blockSize(), b->pairedConnection()->blockSize());
        a->pairedConnection()->setBlockSize(size);
        b->pairedConnection()->setBlockSize(size);
        // Both directions are joined before either side is notified, so a slot that writes at once
        // already has a peer.
        a->pairedConnection()->join(b->pairedConnection().data());
        b->pairedConnection()->join(a->pairedConnection().data());
        a->deliverConnection();
        b->deliverConnection();
    });
}

QByteArray PairedHub::tamper(qint64 offset, QByteArray bytes) const
{
    // With tamperOffset 5000 and blocks of 4096, the first block passes unchanged and the second,
    // at offset 4096, has its byte 904 altered. The XOR with a nonzero value guarantees a
    // different byte.
    if (tamperOffset && *tamperOffset >= offset && *tamperOffset < offset + bytes.size())
        bytes[qsizetype(*tamperOffset - offset)] = char(bytes.at(qsizetype(*tamperOffset - offset)) ^ 0x5a);
    return bytes;
}

TransportManager *PairedPad::manager() const
{
    return m_manager;
}

PairedTransportManager::PairedTransportManager(
    PairedHub *hub, TransportFeatures features, quint64 blockSize, QObject *parent)
    : TransportManager(parent)
    , m_hub(hub)
    , m_features(features)
    , m_blockSize(blockSize)
{
}

PairedTransportManager::~PairedTransportManager()
{
    if (m_jingle)
        m_jingle->unregisterTransport(pairedNS);
}

QSharedPointer<Transport> PairedTransportManager::newTransport(const TransportManagerPad::Ptr &pad, Origin creator)
{
    auto transport = QSharedPointer<PairedTransport>::create(pad, creator, m_hub, m_features, m_blockSize);
    // Only a guarded pointer is recorded; the returned shared pointer owns the transport.
    transports.append(transport.data());
    return transport;
}

} // namespace KivoraTest
