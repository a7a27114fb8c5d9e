/*
 * Runs a byte stream over one TCP socket, which is either won by a connector or adopted
 * ready-made. Each connectToHost() resets the stream, notes the target and starts a connector,
 * whose success arrives in qs_connected() and whose failure arrives in qs_error(). Both kinds of
 * socket meet in qs_connected_step2(), which hooks up the relay and opens the device. Closing and
 * errors lead back through resetConnection(), which moves unread bytes into the ByteStream buffer.
 * Reads therefore come from the socket while there is one and from that buffer afterwards.
 */
#include "bsocket.h"

#include "happyeyeballsconnector.h"
#include "netdebug_p.h"
#include "qtcpsocketsignalrelay.h"

#include <QtCore/QPointer>
#include <QtNetwork/QTcpSocket>

// The socket and its relay are set and cleared together: resetConnection() uses the relay without
// a check whenever there is a socket.
class BSocket::Private {
public:
    QTcpSocket *socket = nullptr;
    QTcpSocketSignalRelay *relay = nullptr;
    int state = BSocket::Idle;
    int fallbackDelay = HappyEyeballsConnector::fallbackDelay;
    QString service;
    QString domain;
    QString host;
    QHostAddress address;
    quint16 port = 0;
    QPointer<HappyEyeballsConnector> connector;
};

BSocket::BSocket(QObject *parent)
    : ByteStream(parent)
    , d(new Private)
{
}

BSocket::~BSocket()
{
    // Must come before the delete, because the reset still works on d.
    resetConnection(true);
    delete d;
}

// Expects a stream that was just reset. It connects the signals before the caller starts the
// attempt, so an early result is not missed.
void BSocket::startConnector()
{
    d->state = Connecting;
    d->connector = new HappyEyeballsConnector(this);
    d->connector->setFallbackDelay(d->fallbackDelay);
    connect(d->connector, &HappyEyeballsConnector::connected, this, &BSocket::qs_connected);
    connect(d->connector, &HappyEyeballsConnector::error, this, &BSocket::qs_error);
}

void BSocket::setFallbackDelay(int msecs)
{
    // Handed over when a connector is created, so a change affects the next connectToHost() and
    // not an attempt already running.
    d->fallbackDelay = msecs;
}

void BSocket::connectToHost(const QStringList &services, const QString &transport, const QString &domain, quint16 port)
{
    VELK_BS_DEBUG(this, "BSocket::connectToHost") << services << transport << domain << port;
    resetConnection(true);
    // Only the domain is known yet; the host that was actually reached is filled in from the
    // winner in qs_connected().
    d->domain = domain;
    startConnector();
    d->connector->connectToHost(services, transport, domain, port);
}

void BSocket::connectToHost(const QString &host, quint16 port, QAbstractSocket::NetworkLayerProtocol protocol)
{
    VELK_BS_DEBUG(this, "BSocket::connectToHost") << host << port << protocol;
    resetConnection(true);
    d->host = host;
    d->port = port;
    startConnector();
    d->connector->connectToHost(host, port, protocol);
}

void BSocket::connectToHost(const QHostAddress &address, quint16 port)
{
    VELK_BS_DEBUG(this, "BSocket::connectToHost") << address << port;
    resetConnection(true);
    d->address = address;
    d->port = port;
    startConnector();
    d->connector->connectToAddress(address, port);
}

void BSocket::adoptSocket(QTcpSocket *socket)
{
    resetConnection(true);
    // The stream becomes the owner. The socket must not be null, since it is used right away.
    socket->setParent(this);
    d->socket = socket;
    d->relay = new QTcpSocketSignalRelay(socket, this);
    // No connected() for an adopted socket: it was connected before the stream got it.
    qs_connected_step2(false);
}

void BSocket::qs_connected()
{
    HappyEyeballsConnector::ConnectAttempt winner = d->connector->takeWinner();
    winner.relay->disconnect(d->connector);
    // The new parent ties the lifetime of relay and socket to this stream instead of to the
    // connector, which is about to go.
    winner.relay->setParent(this);
    winner.socket->setParent(this);
    delete winner.resolver;

    d->socket = winner.socket;
    d->relay = winner.relay;
    d->host = winner.hostname;
    d->service = winner.service;

    d->connector->disconnect(this);
    // Deleted later because this slot runs inside the connector's own signal.
    d->connector->deleteLater();
    d->connector = nullptr;

    qs_connected_step2(true);
}

void BSocket::qs_connected_step2(bool signal)
{
    connect(d->relay, &QTcpSocketSignalRelay::disconnected, this, &BSocket::qs_closed);
    connect(d->relay, &QTcpSocketSignalRelay::readyRead, this, &BSocket::qs_readyRead);
    connect(d->relay, &QTcpSocketSignalRelay::bytesWritten, this, &BSocket::qs_bytesWritten);
    connect(d->relay, &QTcpSocketSignalRelay::error, this, &BSocket::qs_error);

    // Unbuffered: the socket keeps the bytes, so bytesAvailable() never misses any.
    setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    d->state = Connected;
    VELK_BS_DEBUG(this, "BSocket::qs_connected_step2") << "Connected";

    QPointer<BSocket> self(this);
    if (signal) {
        emit connected();
        // A slot on connected() may have deleted the stream or closed it, hence both checks. Bytes
        // that came in before the relay was hooked up are announced here, as they would otherwise
        // wait for more data to arrive.
        if (self && d->socket && d->socket->bytesAvailable())
            emit readyRead();
        return;
    }

    // An adopted socket may hold bytes already; tell the owner from the event loop,
    // after adoptSocket() has returned.
    if (d->socket->bytesAvailable()) {
        QMetaObject::invokeMethod(
            this,
            [self]() {
                // By the time this runs the owner may have read the bytes already, so they are
                // checked again.
                if (self && self->bytesAvailable())
                    emit self->readyRead();
            },
            Qt::QueuedConnection);
    }
}

void BSocket::qs_closed()
{
    // Only the end of a close() asked for by this side is handled here; a close by the peer is
    // reported through qs_error().
    if (d->state != Closing)
        return;
    VELK_BS_DEBUG(this, "BSocket::qs_closed") << "Delayed Close Finished";
    resetConnection();
    emit delayedCloseFinished();
}

void BSocket::qs_readyRead()
{
    emit readyRead();
}

void BSocket::qs_bytesWritten(qint64 bytes)
{
    VELK_BS_DEBUG(this, "BSocket::qs_bytesWritten") << "BytesWritten [" << bytes << "]";
    emit bytesWritten(bytes);
}

// Errors of the connector and of a connected socket both end here. The reset comes before the
// signals, so a slot finds the stream idle and may connect again. A refused connection gives
// StreamRefused, an unknown host StreamHostNotFound, and others such as a timeout StreamFailure.
void BSocket::qs_error(QAbstractSocket::SocketError socketError)
{
    QPointer<BSocket> self(this);
    if (socketError == QAbstractSocket::RemoteHostClosedError) {
        VELK_BS_DEBUG(this, "BSocket::qs_error") << "Connection Closed";
        // If 5 unread bytes are left in the socket, this moves them to the buffer; readyRead()
        // follows for them and then connectionClosed().
        resetConnection();
        // Bytes that came with the close must reach the owner before the close does.
        if (ByteStream::bytesAvailable() > 0) {
            emit readyRead();
            if (!self)
                return;
        }
        emit connectionClosed();
        return;
    }

    VELK_BS_DEBUG(this, "BSocket::qs_error") << "Error";
    resetConnection();
    if (socketError == QAbstractSocket::ConnectionRefusedError)
        emit error(StreamRefused);
    else if (socketError == QAbstractSocket::HostNotFoundError)
        emit error(StreamHostNotFound);
    else
        emit error(StreamFailure);
}

// Brings the stream back to Idle, whether it was connecting, connected or closing. It emits no
// signal of its own; callers report what happened.
void BSocket::resetConnection(bool clear)
{
    VELK_BS_DEBUG(this, "BSocket::resetConnection") << clear;

    if (d->connector) {
        // Disconnected first, so that a result arriving before the deferred deletion can't reach
        // the stream.
        d->connector->disconnect(this);
        d->connector->deleteLater();
        d->connector = nullptr;
    }

    if (d->socket) {
        // Later, not now: we may be inside one of the relay's own signals.
        d->relay->disconnect(this);
        d->relay->deleteLater();
        d->relay = nullptr;
        if (d->socket->isOpen()) {
            // Has to happen before close(), which discards the socket's read buffer.
            appendRead(d->socket->readAll());
            d->socket->close();
        }
        d->socket->deleteLater();
        d->socket = nullptr;
    } else if (clear) {
        clearReadBuffer();
    }

    d->state = Idle;
    d->domain.clear();
    d->host.clear();
    d->address = QHostAddress();
    d->port = 0;
    // Unread bytes stay readable after the transport went away.
    setOpenMode(ByteStream::bytesAvailable() > 0 ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::NotOpen);
}

QAbstractSocket *BSocket::abstractSocket() const
{
    return d->socket;
}

int BSocket::state() const
{
    return d->state;
}

QString BSocket::host() const
{
    return d->host;
}

QString BSocket::service() const
{
    return d->service;
}

QHostAddress BSocket::address() const
{
    // This is the local end of the connection, not the address passed to connectToHost(), and it
    // is null while there is no socket.
    return d->socket ? d->socket->localAddress() : QHostAddress();
}

QHostAddress BSocket::peerAddress() const
{
    return d->socket ? d->socket->peerAddress() : QHostAddress();
}

quint16 BSocket::peerPort() const
{
    return d->socket ? d->socket->peerPort() : 0;
}

qint64 BSocket::bytesAvailable() const
{
    // Follows the same choice of source as readData(), so the count fits what a read can deliver.
    if (d->socket)
        return d->socket->bytesAvailable();
    return ByteStream::bytesAvailable();
}

qint64 BSocket::bytesToWrite() const
{
    return d->socket ? d->socket->bytesToWrite() : 0;
}

void BSocket::close()
{
    // Nothing to do when idle. While still connecting there is no socket, so the attempt is
    // dropped at once and no signal follows.
    if (d->state == Idle)
        return;
    if (d->socket) {
        d->state = Closing;
        d->socket->close();
        // Pending output: wait for the socket's disconnected().
        if (d->socket->state() == QAbstractSocket::ClosingState)
            return;
    }
    resetConnection();
}

qint64 BSocket::readData(char *data, qint64 maxSize)
{
    if (!maxSize)
        return 0;
    qint64 count;
    if (d->socket)
        count = d->socket->read(data, qMin(maxSize, d->socket->bytesAvailable()));
    else
        count = ByteStream::readData(data, maxSize);
    VELK_BS_DEBUG(this, "BSocket::readData") << "- [" << count << "]: {" << XMPP::redactedBytes() << "}";
    return count;
}

qint64 BSocket::writeData(const char *data, qint64 size)
{
    // Connected implies a socket, so none is checked for below. In other states, Closing included,
    // no bytes are accepted and the result is 0.
    if (d->state != Connected)
        return 0;
    VELK_BS_DEBUG(this, "BSocket::writeData") << "- [" << size << "]: {" << XMPP::redactedBytes() << "}";
    return d->socket->write(data, size);
}
