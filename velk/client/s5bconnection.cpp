/*
 * Carries one bytestream for its user from request to close, while the manager does the
 * negotiating. connectToJid(), or setIncoming() followed by accept(), leads to becomeActive(),
 * which takes over the negotiated socket and, if there is one, the datagram relay. Stream bytes
 * move from the socket into the ByteStream read buffer as they arrive; datagrams go into a bounded
 * queue. Endings pass through resetConnection(), which also unlinks the connection from the
 * manager.
 */
#include "s5bconnection.h"

#include "s5bmanager.h"
#include "socksclient.h"

#include <QtCore/QPointer>
#include <QtCore/QQueue>
#include <QtCore/QTimer>

namespace XMPP {

class S5BConnection::Private {
public:
    QPointer<S5BManager> manager;
    // Stays set, though disconnected, after a reset without clearing; the next clearing reset or
    // becomeActive() deletes it.
    SocksClient *socket = nullptr;
    SocksUDP *relay = nullptr;
    int state = Idle;
    Jid peer;
    QString sid;
    bool remote = false;
    bool notifyRead = false;
    bool notifyClose = false;
    S5BRequest request;
    Jid proxy;
    Mode mode = Stream;
    Jid streamHost;
    QQueue<S5BDatagram> datagrams;
};

S5BConnection::S5BConnection(S5BManager *manager, QObject *parent)
    : BSConnection(parent)
    , d(new Private)
{
    qRegisterMetaType<S5BDatagram>("XMPP::S5BDatagram");
    d->manager = manager;
    resetConnection();
}

S5BConnection::~S5BConnection()
{
    resetConnection(true);
    delete d;
}

void S5BConnection::setProxy(const Jid &proxy)
{
    d->proxy = proxy;
}

Jid S5BConnection::proxy() const
{
    return d->proxy;
}

void S5BConnection::connectToJid(const Jid &peer, const QString &sid)
{
    connectToJid(peer, sid, Stream);
}

void S5BConnection::connectToJid(const Jid &peer, const QString &sid, Mode mode)
{
    // Resetting first unlinks this connection's earlier session, so its own old id does not count
    // as taken below. If the id is in use elsewhere, the connection stays Idle and no signal is
    // emitted here. The proxy given to setProxy() survives the reset.
    resetConnection(true);
    if (!d->manager || !d->manager->isStreamIdFree(peer, sid))
        return;
    // All of this is set before linking, because the manager reads peer, sid and mode from here
    // and may start the session within the call.
    d->peer = peer;
    d->sid = sid;
    d->mode = mode;
    d->state = Requesting;
    d->manager->linkConnection(this);
}

void S5BConnection::accept()
{
    if (d->state != AwaitingAccept || !d->manager)
        return;
    d->state = Connecting;
    d->manager->acceptConnection(this);
}

void S5BConnection::close()
{
    if (d->state == Idle)
        return;
    if (d->state == AwaitingAccept && d->manager)
        d->manager->refuseRequest(this);
    else if (d->state == Active && d->socket)
        d->socket->close();
    resetConnection();
}

void S5BConnection::endWrites()
{
    if (d->state == Active && d->mode == Stream && d->socket)
        d->socket->endWrites();
}

Jid S5BConnection::peer() const
{
    return d->peer;
}

QString S5BConnection::sid() const
{
    return d->sid;
}

BytestreamManager *S5BConnection::manager() const
{
    return d->manager;
}

int S5BConnection::state() const
{
    return d->state;
}

S5BConnection::Mode S5BConnection::mode() const
{
    return d->mode;
}

bool S5BConnection::isRemote() const
{
    return d->remote;
}

Jid S5BConnection::streamHost() const
{
    return d->streamHost;
}

qint64 S5BConnection::bytesAvailable() const
{
    return ByteStream::bytesAvailable();
}

qint64 S5BConnection::bytesToWrite() const
{
    return (d->state == Active && d->socket) ? d->socket->bytesToWrite() : 0;
}

int S5BConnection::datagramsAvailable() const
{
    return int(d->datagrams.size());
}

S5BDatagram S5BConnection::readDatagram()
{
    return d->datagrams.isEmpty() ? S5BDatagram() : d->datagrams.dequeue();
}

bool S5BConnection::writeDatagram(const S5BDatagram &datagram)
{
    if (d->state != Active || d->mode != Datagram)
        return false;
    // Both ports precede the data, high byte first: source port 5222 (0x1466) becomes 0x14 0x66.
    // takeDatagram() reads them back the same way.
    QByteArray packet(4, '\0');
    packet[0] = char(datagram.sourcePort >> 8);
    packet[1] = char(datagram.sourcePort & 0xff);
    packet[2] = char(datagram.destPort >> 8);
    packet[3] = char(datagram.destPort & 0xff);
    packet += datagram.data;
    // A relay exists when this side opened the winning path. Otherwise the peer associated with
    // this side's server, and the manager sends to the address locked for it.
    if (d->relay) {
        d->relay->writeFramed(packet);
        return true;
    }
    return d->manager && d->manager->writeServerDatagram(this, packet);
}

qint64 S5BConnection::readData(char *data, qint64 maxSize)
{
    return ByteStream::readData(data, maxSize);
}

qint64 S5BConnection::writeData(const char *data, qint64 size)
{
    if (d->state != Active || d->mode != Stream || !d->socket)
        return 0;
    return d->socket->write(data, size);
}

void S5BConnection::becomeActive(SocksClient *socket, SocksUDP *relay, const Jid &streamHost)
{
    delete d->relay;
    delete d->socket;
    d->socket = socket;
    socket->setParent(this);
    connect(socket, &ByteStream::connectionClosed, this, &S5BConnection::sc_connectionClosed);
    connect(socket, &ByteStream::delayedCloseFinished, this, &S5BConnection::sc_delayedCloseFinished);
    connect(socket, &QIODevice::readyRead, this, &S5BConnection::sc_readyRead);
    connect(socket, &QIODevice::bytesWritten, this, &S5BConnection::sc_bytesWritten);
    connect(socket, &ByteStream::error, this, &S5BConnection::sc_error);
    d->relay = relay;
    if (relay) {
        relay->setParent(this);
        connect(relay, &SocksUDP::packetReady, this, &S5BConnection::su_packetReady);
    }
    d->streamHost = streamHost;
    d->state = Active;
    setOpenMode(QIODevice::ReadWrite);
    // Bytes that arrived during the negotiation may bring no further readyRead from the socket, so
    // they are pulled now and announced by doPending().
    pullSocket();
    d->notifyRead = ByteStream::bytesAvailable() > 0;
    d->notifyClose = !socket->isOpen();
    // Reported from the event loop, so that nothing reaches the user before connected().
    if (d->notifyRead || d->notifyClose)
        QTimer::singleShot(0, this, &S5BConnection::doPending);
    emit connected();
}

// Returns the connection to Idle and unlinks it from the manager. With clear, the socket, the
// queued datagrams and the buffered bytes go as well. Without it, received data stays readable,
// and the device is left ReadOnly if the buffer holds anything, else NotOpen.
void S5BConnection::resetConnection(bool clear)
{
    if (d->manager)
        d->manager->unlinkConnection(this);
    if (clear) {
        delete d->socket;
        d->socket = nullptr;
        d->datagrams.clear();
        clearReadBuffer();
    } else if (d->socket) {
        // Bytes already received stay readable after a close or an error.
        pullSocket();
        d->socket->disconnect(this);
    }
    delete d->relay;
    d->relay = nullptr;
    d->state = Idle;
    setOpenMode(ByteStream::bytesAvailable() > 0 ? QIODevice::ReadOnly : QIODevice::NotOpen);
    d->peer = Jid();
    d->sid.clear();
    d->remote = false;
    d->notifyRead = false;
    d->notifyClose = false;
    d->streamHost = Jid();
}

void S5BConnection::setIncoming(const S5BRequest &request)
{
    d->state = AwaitingAccept;
    d->remote = true;
    d->request = request;
    d->peer = request.from;
    d->sid = request.sid;
    d->mode = request.udp ? Datagram : Stream;
}

const S5BRequest &S5BConnection::request() const
{
    return d->request;
}

void S5BConnection::failWith(int code)
{
    resetConnection(true);
    setError(code, QString());
}

void S5BConnection::takeDatagram(const QByteArray &packet)
{
    if (packet.size() < 4)
        return;
    S5BDatagram datagram;
    datagram.sourcePort = quint16((quint8(packet[0]) << 8) | quint8(packet[1]));
    datagram.destPort = quint16((quint8(packet[2]) << 8) | quint8(packet[3]));
    datagram.data = packet.mid(4);
    // With 256 datagrams waiting, the oldest is dropped and the new one appended, so the queue
    // stays at 256.
    if (d->datagrams.size() >= maxQueuedDatagrams) {
        d->datagrams.dequeue();
        qInfo("SOCKS5 bytestream %s: datagram queue full, dropped the oldest", qPrintable(d->sid));
    }
    d->datagrams.enqueue(datagram);
    emit datagramReady();
}

void S5BConnection::doPending()
{
    // A pending read and a pending close are handled in separate turns of the event loop: this
    // turn announces the data and clears notifyRead, and the turn queued here then finds just the
    // close.
    if (d->notifyRead) {
        if (d->notifyClose)
            QTimer::singleShot(0, this, &S5BConnection::doPending);
        sc_readyRead();
    } else if (d->notifyClose) {
        sc_connectionClosed();
    }
}

void S5BConnection::pullSocket()
{
    // The stream's bytes move here as they come: a closed socket may no longer hand
    // out what it still holds.
    if (d->socket && d->mode == Stream && d->socket->isOpen() && d->socket->bytesAvailable() > 0)
        appendRead(d->socket->readAll());
}

void S5BConnection::sc_connectionClosed()
{
    pullSocket();
    // The close waits while data is still unannounced; doPending() comes back here once the user
    // has been told of it.
    if (d->notifyRead) {
        d->notifyClose = true;
        return;
    }
    d->notifyClose = false;
    resetConnection();
    emit connectionClosed();
}

void S5BConnection::sc_delayedCloseFinished()
{
    emit delayedCloseFinished();
}

void S5BConnection::sc_readyRead()
{
    // In datagram mode the TCP stream just keeps the association open, so whatever arrives on it
    // is read and discarded.
    if (d->mode == Datagram) {
        if (d->socket)
            d->socket->readAll();
        d->notifyRead = false;
        return;
    }
    pullSocket();
    d->notifyRead = false;
    emit readyRead();
}

void S5BConnection::sc_bytesWritten(qint64 n)
{
    emit bytesWritten(n);
}

void S5BConnection::sc_error(int code)
{
    Q_UNUSED(code)
    resetConnection();
    setError(StreamProxyProtocol, QString());
}

void S5BConnection::su_packetReady(const QByteArray &buf)
{
    // The host and port of the SOCKS frame are dropped; the ports the user sees come from the
    // first four bytes of the payload.
    QString host;
    quint16 port = 0;
    QByteArray payload;
    if (SocksUDP::unframe(buf, &host, &port, &payload))
        takeDatagram(payload);
}

} // namespace XMPP
