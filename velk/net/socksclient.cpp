#include "socksclient.h"

#include "bsocket.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QUdpSocket>

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace {

// Negotiation messages are a few hundred bytes at most; anything far beyond that is abuse.
const int maxNegotiationBytes = 64 * 1024;

struct SocksRequest {
    int version = 0;
    int code = 0;
    int addressType = 0;
    QString host;
    QHostAddress address;
    quint16 port = 0;
};

// UTF-8 bytes of text, cut to at most max bytes without splitting a character.
QByteArray utf8Limited(const QString &text, int max)
{
    QByteArray bytes = text.toUtf8();
    if (bytes.size() <= max)
        return bytes;
    int cut = max;
    while (cut > 0 && (uchar(bytes.at(cut)) & 0xC0) == 0x80)
        --cut;
    bytes.truncate(cut);
    return bytes;
}

void appendPort(QByteArray *out, quint16 port)
{
    out->append(char(port >> 8));
    out->append(char(port & 0xFF));
}

quint16 readPort(const QByteArray &in, int at)
{
    return quint16((uchar(in.at(at)) << 8) | uchar(in.at(at + 1)));
}

QByteArray buildRequest(const QString &host, quint16 port, int code)
{
    QByteArray out;
    out.append(char(0x05));
    out.append(char(code));
    out.append(char(0x00));

    QHostAddress address;
    if (address.setAddress(host)) {
        if (address.isNull() || address.protocol() == QAbstractSocket::IPv4Protocol) {
            const quint32 v4 = address.isNull() ? 0 : address.toIPv4Address();
            out.append(char(0x01));
            out.append(char((v4 >> 24) & 0xFF));
            out.append(char((v4 >> 16) & 0xFF));
            out.append(char((v4 >> 8) & 0xFF));
            out.append(char(v4 & 0xFF));
        } else {
            const Q_IPV6ADDR v6 = address.toIPv6Address();
            out.append(char(0x04));
            out.append(reinterpret_cast<const char *>(v6.c), 16);
        }
    } else {
        const QByteArray name = utf8Limited(host, 255);
        out.append(char(0x03));
        out.append(char(name.size()));
        out.append(name);
    }
    appendPort(&out, port);
    return out;
}

// Takes one complete request or reply off the front of buf; false means wait for more.
bool parseRequest(QByteArray *buf, SocksRequest *out)
{
    if (buf->size() < 4)
        return false;
    const int type = uchar(buf->at(3));
    int full;
    if (type == 0x01) {
        full = 10;
    } else if (type == 0x03) {
        if (buf->size() < 5)
            return false;
        full = 7 + uchar(buf->at(4));
    } else if (type == 0x04) {
        full = 22;
    } else {
        full = 6;
    }
    if (buf->size() < full)
        return false;

    out->version = uchar(buf->at(0));
    out->code = uchar(buf->at(1));
    out->addressType = type;
    out->host.clear();
    out->address = QHostAddress();
    if (type == 0x01) {
        const quint32 v4 = (quint32(uchar(buf->at(4))) << 24) | (quint32(uchar(buf->at(5))) << 16)
            | (quint32(uchar(buf->at(6))) << 8) | quint32(uchar(buf->at(7)));
        out->address.setAddress(v4);
    } else if (type == 0x03) {
        out->host = QString::fromLatin1(buf->constData() + 5, uchar(buf->at(4)));
    } else if (type == 0x04) {
        out->address.setAddress(reinterpret_cast<const quint8 *>(buf->constData() + 4));
    }
    out->port = readPort(*buf, full - 2);
    buf->remove(0, full);
    return true;
}

} // namespace

class SocksUDP::Private {
public:
    SocksClient *client = nullptr;
    QUdpSocket *socket = nullptr;
    QString host;
    int port = 0;
    QHostAddress routeAddress;
    quint16 routePort = 0;
};

SocksUDP::SocksUDP(
    SocksClient *client, const QString &host, int port, const QHostAddress &routeAddress, quint16 routePort)
    : QObject(client)
    , d(new Private)
{
    d->client = client;
    d->host = host;
    d->port = port;
    d->routeAddress = routeAddress;
    d->routePort = routePort;
    d->socket = new QUdpSocket(this);
    d->socket->bind(routeAddress.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress(QHostAddress::AnyIPv6)
                                                                             : QHostAddress(QHostAddress::AnyIPv4),
        0);
    connect(d->socket, &QUdpSocket::readyRead, this, &SocksUDP::socketReadyRead);
}

SocksUDP::~SocksUDP()
{
    delete d;
}

void SocksUDP::change(const QString &host, int port)
{
    d->host = host;
    d->port = port;
}

void SocksUDP::write(const QByteArray &data)
{
    d->socket->writeDatagram(data, d->routeAddress, d->routePort);
}

void SocksUDP::writeFramed(const QByteArray &payload)
{
    write(frame(d->host, quint16(d->port), payload));
}

QByteArray SocksUDP::frame(const QString &host, quint16 port, const QByteArray &payload)
{
    // A request with a zero command byte is laid out like the UDP header after its
    // two reserved bytes: RSV RSV FRAG ATYP DST.ADDR DST.PORT.
    QByteArray request = buildRequest(host, port, 0x00);
    request[0] = 0;
    request[1] = 0;
    return request + payload;
}

bool SocksUDP::unframe(const QByteArray &datagram, QString *host, quint16 *port, QByteArray *payload)
{
    if (datagram.size() < 4 || datagram.at(0) != 0 || datagram.at(1) != 0 || datagram.at(2) != 0)
        return false;
    QByteArray buffer = datagram;
    buffer[0] = 0x05;
    SocksRequest request;
    if (!parseRequest(&buffer, &request) || request.addressType == 0 || request.addressType == 0x02
        || request.addressType > 0x04)
        return false;
    *host = request.addressType == 0x03 ? request.host : request.address.toString();
    *port = request.port;
    *payload = buffer;
    return true;
}

void SocksUDP::socketReadyRead()
{
    QPointer<SocksUDP> self(this);
    while (self && d->socket->hasPendingDatagrams()) {
        QByteArray datagram(int(d->socket->pendingDatagramSize()), Qt::Uninitialized);
        const qint64 size = d->socket->readDatagram(datagram.data(), datagram.size());
        if (size < 0)
            continue;
        datagram.truncate(int(size));
        emit packetReady(datagram);
    }
}

class SocksClient::Private {
public:
    BSocket *sock = nullptr;
    QString proxyHost;
    int proxyPort = 0;
    QString user;
    QString pass;
    QString targetHost;
    quint16 targetPort = 0;
    QByteArray recvBuf;
    int step = StepGreeting;
    int authMethod = 0;
    bool incoming = false;
    bool waiting = false;
    QString requestHost;
    quint16 requestPort = 0;
    bool requestUdp = false;
    int pending = 0;
    bool udpMode = false;
    QString udpAddress;
    quint16 udpPort = 0;

    // Open as the protocol sees it (the stream may stay readable after a reset).
    bool opened = false;
    bool endingWrites = false;
    // Negotiation is over: socket bytes are stream data now.
    bool active = false;
    // Server side: serve() has run, so waiting means waiting for the owner.
    bool served = false;
    QTimer idleTimer;
};

SocksClient::SocksClient(QObject *parent)
    : ByteStream(parent)
    , d(new Private)
{
    d->sock = new BSocket(this);
    connect(d->sock, &BSocket::connected, this, &SocksClient::sock_connected);
    connect(d->sock, &BSocket::connectionClosed, this, &SocksClient::sock_connectionClosed);
    connect(d->sock, &BSocket::delayedCloseFinished, this, &SocksClient::sock_delayedCloseFinished);
    connect(d->sock, &BSocket::readyRead, this, &SocksClient::sock_readyRead);
    connect(d->sock, &BSocket::bytesWritten, this, &SocksClient::sock_bytesWritten);
    connect(d->sock, &BSocket::error, this, &SocksClient::sock_error);
    d->idleTimer.setSingleShot(true);
    connect(&d->idleTimer, &QTimer::timeout, this, &SocksClient::idleTimeout);
}

SocksClient::~SocksClient()
{
    resetState(true);
    delete d;
}

void SocksClient::setAuth(const QString &user, const QString &pass)
{
    d->user = user;
    d->pass = pass;
}

void SocksClient::connectToHost(
    const QString &proxyHost, int proxyPort, const QString &targetHost, quint16 targetPort, bool udpMode)
{
    resetState(true);
    d->proxyHost = proxyHost;
    d->proxyPort = proxyPort;
    d->targetHost = targetHost;
    d->targetPort = targetPort;
    d->udpMode = udpMode;
    d->sock->connectToHost(proxyHost, quint16(proxyPort));
}

SocksUDP *SocksClient::createUDP(const QString &host, int port, const QHostAddress &routeAddress, quint16 routePort)
{
    return new SocksUDP(this, host, port, routeAddress, routePort);
}

QHostAddress SocksClient::peerAddress() const
{
    return d->sock->peerAddress();
}

quint16 SocksClient::peerPort() const
{
    return d->sock->peerPort();
}

QString SocksClient::udpAddress() const
{
    return d->udpAddress;
}

quint16 SocksClient::udpPort() const
{
    return d->udpPort;
}

bool SocksClient::isIncoming() const
{
    return d->incoming;
}

QString SocksClient::requestedHost() const
{
    return d->requestHost;
}

quint16 SocksClient::requestedPort() const
{
    return d->requestPort;
}

bool SocksClient::requestedUdp() const
{
    return d->requestUdp;
}

bool SocksClient::isRequestPending() const
{
    return d->incoming && d->step == StepCommand && d->waiting;
}

QAbstractSocket *SocksClient::abstractSocket() const
{
    return d->sock->abstractSocket();
}

qint64 SocksClient::bytesAvailable() const
{
    return ByteStream::bytesAvailable();
}

qint64 SocksClient::bytesToWrite() const
{
    return d->opened ? d->sock->bytesToWrite() : 0;
}

void SocksClient::close()
{
    d->sock->close();
    if (d->sock->bytesToWrite() == 0)
        resetState();
}

qint64 SocksClient::readData(char *data, qint64 maxSize)
{
    const qint64 count = ByteStream::readData(data, maxSize);
    if (d->sock->state() != BSocket::Connected && ByteStream::bytesAvailable() == 0)
        setOpenMode(QIODevice::NotOpen);
    return count;
}

qint64 SocksClient::writeData(const char *data, qint64 size)
{
    if (!isOpen() || d->udpMode)
        return 0;
    return d->sock->write(data, size);
}

void SocksClient::resetState(bool clear)
{
    if (d->sock->state() != BSocket::Idle)
        d->sock->close();
    if (clear)
        clearReadBuffer();
    d->recvBuf.clear();
    d->waiting = false;
    d->udpMode = false;
    d->pending = 0;
    d->opened = false;
    d->endingWrites = false;
    d->active = false;
    d->idleTimer.stop();
    setOpenMode(ByteStream::bytesAvailable() > 0 ? QIODevice::ReadOnly | QIODevice::Unbuffered : QIODevice::NotOpen);
}

void SocksClient::writeNegotiation(const QByteArray &block)
{
    d->pending += int(block.size());
    d->sock->write(block);
}

bool SocksClient::overBufferLimit()
{
    if (d->recvBuf.size() <= maxNegotiationBytes)
        return false;
    resetState(true);
    setError(StreamProxyProtocol);
    return true;
}

void SocksClient::sock_connected()
{
    d->step = StepGreeting;
    QByteArray greeting;
    if (d->user.isEmpty())
        greeting = QByteArray::fromRawData("\x05\x01\x00", 3);
    else
        greeting = QByteArray::fromRawData("\x05\x02\x00\x02", 4);
    writeNegotiation(QByteArray(greeting.constData(), greeting.size()));
}

void SocksClient::sock_readyRead()
{
    const QByteArray block = d->sock->readAll();
    if (d->active) {
        if (d->udpMode)
            return;
        appendRead(block);
        emit readyRead();
        return;
    }

    d->recvBuf += block;
    if (overBufferLimit())
        return;
    if (d->incoming) {
        updateIdleTimer();
        if (!d->waiting)
            serveStep();
    } else {
        processClient();
    }
}

void SocksClient::sock_bytesWritten(qint64 bytes)
{
    if (bytes > d->pending) {
        const qint64 data = bytes - d->pending;
        d->pending = 0;
        QPointer<SocksClient> self(this);
        emit bytesWritten(data);
        if (self && d->endingWrites)
            shutdownWritesWhenFlushed();
    } else {
        d->pending -= int(bytes);
    }
}

void SocksClient::endWrites()
{
    if (!d->opened || d->udpMode)
        return;
    d->endingWrites = true;
    shutdownWritesWhenFlushed();
}

void SocksClient::shutdownWritesWhenFlushed()
{
    if (!d->endingWrites || !d->opened || d->sock->bytesToWrite() > 0)
        return;
    QAbstractSocket *socket = abstractSocket();
    if (!socket || socket->socketDescriptor() == -1)
        return;
    d->endingWrites = false;
#ifdef Q_OS_UNIX
    ::shutdown(int(socket->socketDescriptor()), SHUT_WR);
#endif
}

void SocksClient::sock_connectionClosed()
{
    if (d->opened) {
        resetState();
        emit connectionClosed();
    } else {
        setError(StreamProxyProtocol);
    }
}

void SocksClient::sock_delayedCloseFinished()
{
    if (d->opened) {
        resetState();
        emit delayedCloseFinished();
    }
}

void SocksClient::sock_error(int code)
{
    if (d->opened) {
        resetState();
        setError(StreamFailure);
    } else {
        resetState(true);
        setError(code == StreamRefused || code == StreamHostNotFound ? StreamProxyUnreachable : StreamProxyProtocol);
    }
}

void SocksClient::processClient()
{
    for (;;) {
        const int step = d->step;
        if (step == StepGreeting) {
            if (d->recvBuf.size() < 2)
                return;
            const QByteArray reply = takeFront(&d->recvBuf, 2);
            const int version = uchar(reply.at(0));
            const int method = uchar(reply.at(1));
            if (version != 0x05 || method == 0xFF) {
                resetState(true);
                setError(StreamProxyProtocol);
                return;
            }
            if (method == 0x00) {
                d->authMethod = MethodNoAuth;
                sendRequest();
            } else if (method == 0x02) {
                d->authMethod = MethodUserPass;
                d->step = StepAuthentication;
                const QByteArray user = utf8Limited(d->user, 255);
                const QByteArray pass = utf8Limited(d->pass, 255);
                QByteArray request;
                request.append(char(0x01));
                request.append(char(user.size()));
                request.append(user);
                request.append(char(pass.size()));
                request.append(pass);
                writeNegotiation(request);
            } else {
                resetState(true);
                setError(StreamProxyProtocol);
                return;
            }
        } else if (step == StepAuthentication) {
            if (d->recvBuf.size() < 2)
                return;
            const QByteArray reply = takeFront(&d->recvBuf, 2);
            if (reply.at(0) != 0x01) {
                resetState(true);
                setError(StreamProxyProtocol);
                return;
            }
            if (reply.at(1) != 0x00) {
                resetState(true);
                setError(StreamProxyAuthFailed);
                return;
            }
            sendRequest();
        } else {
            SocksRequest reply;
            if (!parseRequest(&d->recvBuf, &reply))
                return;
            if (reply.code == 0x00) {
                if (d->udpMode) {
                    d->udpAddress = reply.addressType == 0x03 ? reply.host : reply.address.toString();
                    d->udpPort = reply.port;
                }
                d->opened = true;
                d->active = true;
                setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
                QPointer<SocksClient> self(this);
                emit connected();
                if (!self || d->recvBuf.isEmpty())
                    return;
                const QByteArray rest = d->recvBuf;
                d->recvBuf.clear();
                if (d->udpMode)
                    return;
                appendRead(rest);
                emit readyRead();
                return;
            }
            resetState(true);
            if (reply.code == 0x04)
                setError(StreamHostNotFound);
            else if (reply.code == 0x05)
                setError(StreamRefused);
            else
                setError(StreamProxyProtocol);
            return;
        }
        if (d->step == step)
            return;
    }
}

void SocksClient::sendRequest()
{
    d->step = StepCommand;
    const int command = d->udpMode ? 0x03 : 0x01;
    if (d->targetHost.isEmpty())
        writeNegotiation(buildRequest(QStringLiteral("0.0.0.0"), 0, command));
    else
        writeNegotiation(buildRequest(d->targetHost, d->targetPort, command));
}

void SocksClient::startIncoming(QTcpSocket *socket, int idleTimeout)
{
    d->incoming = true;
    d->waiting = true;
    d->idleTimer.setInterval(idleTimeout);
    d->sock->adoptSocket(socket);
    updateIdleTimer();
}

void SocksClient::updateIdleTimer()
{
    const bool peerMustTalk
        = d->incoming && !d->active && d->sock->state() == BSocket::Connected && !(d->waiting && d->served);
    if (peerMustTalk && d->idleTimer.interval() > 0)
        d->idleTimer.start();
    else
        d->idleTimer.stop();
}

void SocksClient::idleTimeout()
{
    resetState(true);
    setError(StreamProxyProtocol);
}

void SocksClient::serve()
{
    d->served = true;
    d->waiting = false;
    d->step = StepGreeting;
    updateIdleTimer();
    serveStep();
}

void SocksClient::serveStep()
{
    if (d->recvBuf.isEmpty())
        return;

    if (d->step == StepGreeting) {
        if (uchar(d->recvBuf.at(0)) != 0x05 || (d->recvBuf.size() >= 2 && uchar(d->recvBuf.at(1)) > 16)) {
            resetState(true);
            setError(StreamProxyProtocol);
            return;
        }
        if (d->recvBuf.size() < 2)
            return;
        const int count = uchar(d->recvBuf.at(1));
        if (d->recvBuf.size() < 2 + count)
            return;
        const QByteArray greeting = takeFront(&d->recvBuf, 2 + count);
        int methods = 0;
        for (int i = 2; i < greeting.size(); ++i) {
            if (greeting.at(i) == 0x00)
                methods |= MethodNoAuth;
            else if (greeting.at(i) == 0x02)
                methods |= MethodUserPass;
        }
        d->waiting = true;
        updateIdleTimer();
        emit incomingMethods(methods);
    } else if (d->step == StepAuthentication) {
        if (uchar(d->recvBuf.at(0)) != 0x01) {
            resetState(true);
            setError(StreamProxyProtocol);
            return;
        }
        if (d->recvBuf.size() < 2)
            return;
        const int userLength = uchar(d->recvBuf.at(1));
        if (d->recvBuf.size() < 3 + userLength)
            return;
        const int passLength = uchar(d->recvBuf.at(2 + userLength));
        if (d->recvBuf.size() < 3 + userLength + passLength)
            return;
        const QByteArray request = takeFront(&d->recvBuf, 3 + userLength + passLength);
        const QString user = QString::fromUtf8(request.constData() + 2, userLength);
        const QString pass = QString::fromUtf8(request.constData() + 3 + userLength, passLength);
        d->waiting = true;
        updateIdleTimer();
        emit incomingAuth(user, pass);
    } else {
        SocksRequest request;
        if (!parseRequest(&d->recvBuf, &request))
            return;
        d->waiting = true;
        updateIdleTimer();
        if (request.code == 0x01) {
            d->requestHost = request.addressType == 0x03 ? request.host : request.address.toString();
            d->requestPort = request.port;
            d->requestUdp = false;
            d->opened = true;
            setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
            emit incomingConnectRequest(d->requestHost, d->requestPort);
        } else if (request.code == 0x03) {
            // The address names the stream for bytestream peers, so it is kept too.
            d->requestHost = request.addressType == 0x03 ? request.host : request.address.toString();
            d->requestPort = request.port;
            d->requestUdp = true;
            emit incomingUDPAssociateRequest();
        } else {
            requestDeny();
        }
    }
}

void SocksClient::chooseMethod(int method)
{
    if (!d->incoming || d->step != StepGreeting || !d->waiting)
        return;
    d->step = method == MethodNoAuth ? StepCommand : StepAuthentication;
    d->waiting = false;
    updateIdleTimer();
    writeNegotiation(method == MethodNoAuth ? QByteArray("\x05\x00", 2) : QByteArray("\x05\x02", 2));
    serveStep();
}

void SocksClient::authGrant(bool accept)
{
    if (!d->incoming || d->step != StepAuthentication || !d->waiting)
        return;
    d->waiting = false;
    if (!accept) {
        // RFC 1929: a refused peer gets a failure status and the connection closes.
        writeNegotiation(QByteArray("\x01\x01", 2));
        resetState(true);
        return;
    }
    d->step = StepCommand;
    updateIdleTimer();
    writeNegotiation(QByteArray("\x01\x00", 2));
    serveStep();
}

void SocksClient::grantConnect()
{
    if (!d->incoming || d->step != StepCommand || !d->waiting)
        return;
    d->waiting = false;
    writeNegotiation(buildRequest(d->requestHost, d->requestPort, 0x00));
    d->opened = true;
    d->active = true;
    updateIdleTimer();
    setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    if (d->recvBuf.isEmpty())
        return;
    appendRead(d->recvBuf);
    d->recvBuf.clear();
    emit readyRead();
}

void SocksClient::grantUDPAssociate(const QString &relayHost, int relayPort)
{
    if (!d->incoming || d->step != StepCommand || !d->waiting)
        return;
    d->waiting = false;
    writeNegotiation(buildRequest(relayHost, quint16(relayPort), 0x00));
    d->udpMode = true;
    d->opened = true;
    d->active = true;
    updateIdleTimer();
    setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    d->recvBuf.clear();
}

void SocksClient::requestDeny()
{
    if (!d->incoming || d->step != StepCommand || !d->waiting)
        return;
    d->waiting = false;
    writeNegotiation(buildRequest(d->requestHost, d->requestPort, 0x04));
    resetState(true);
}
