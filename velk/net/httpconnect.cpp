/*
 * Asks an HTTP proxy for a tunnel and then carries the bytes of the stream through it.
 * connectToHost() opens the socket to the proxy, sock_connected() sends the CONNECT request, and
 * sock_readyRead() collects the answer header line by line. Only status 200 sets the active flag,
 * and this flag decides how the socket's signals are read: before it they concern the handshake,
 * after it the user's stream. Failures reset the connection first and report through setError()
 * last.
 */
#include "httpconnect.h"

#include "bsocket.h"
#include "httpproxy_p.h"

#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtCore/QTimer>

namespace {

// Answer headers are short; a proxy that never ends its header is not one we talk to.
const int maxHeaderBytes = 64 * 1024;

} // namespace

class HttpConnect::Private {
public:
    BSocket *sock = nullptr;
    QString proxyHost;
    quint16 proxyPort = 0;
    QString user;
    QString pass;
    QString targetHost;
    int targetPort = 0;
    QByteArray recvBuf;
    bool inHeader = false;
    QStringList headerLines;
    // Bytes of the header lines already taken out of recvBuf, so that the size limit covers the
    // whole header.
    qsizetype headerBytes = 0;
    // Bytes of the CONNECT request not yet reported as written; sock_bytesWritten() keeps them out
    // of the user's count.
    int toWrite = 0;
    bool active = false;
    QTimer refuseTimer;
};

HttpConnect::HttpConnect(QObject *parent)
    : ByteStream(parent)
    , d(new Private)
{
    d->sock = new BSocket(this);
    connect(d->sock, &BSocket::connected, this, &HttpConnect::sock_connected);
    connect(d->sock, &BSocket::connectionClosed, this, &HttpConnect::sock_connectionClosed);
    connect(d->sock, &BSocket::delayedCloseFinished, this, &HttpConnect::sock_delayedCloseFinished);
    connect(d->sock, &BSocket::readyRead, this, &HttpConnect::sock_readyRead);
    connect(d->sock, &BSocket::bytesWritten, this, &HttpConnect::sock_bytesWritten);
    connect(d->sock, &BSocket::error, this, &HttpConnect::sock_error);
    d->refuseTimer.setSingleShot(true);
    // An interval of zero delivers the refusal from the event loop, after connectToHost() has
    // returned to its caller.
    d->refuseTimer.setInterval(0);
    connect(&d->refuseTimer, &QTimer::timeout, this, &HttpConnect::refuseTarget);
}

HttpConnect::~HttpConnect()
{
    resetConnection(true);
    delete d;
}

void HttpConnect::setAuth(const QString &user, const QString &pass)
{
    d->user = user;
    d->pass = pass;
}

void HttpConnect::connectToHost(const QString &proxyHost, int proxyPort, const QString &targetHost, int targetPort)
{
    // Also stops a refusal still pending from an earlier call, which would otherwise end the new
    // connection.
    resetConnection(true);
    d->proxyHost = proxyHost;
    d->proxyPort = quint16(proxyPort);
    d->targetHost = targetHost;
    d->targetPort = targetPort;

    // The target goes into the request line verbatim: a CR, LF or space in it would
    // let the caller's input write headers or requests of its own.
    if (targetHost.contains(QLatin1Char('\r')) || targetHost.contains(QLatin1Char('\n'))
        || targetHost.contains(QLatin1Char(' '))) {
        d->refuseTimer.start();
        return;
    }
    d->sock->connectToHost(proxyHost, d->proxyPort);
}

void HttpConnect::refuseTarget()
{
    resetConnection(true);
    setError(StreamHostNotFound, tr("Host not found"));
}

// Reports nothing before the tunnel is up, so the queued CONNECT request does not look like user
// data.
qint64 HttpConnect::bytesToWrite() const
{
    return d->active ? d->sock->bytesToWrite() : 0;
}

qint64 HttpConnect::writeData(const char *data, qint64 size)
{
    if (!d->active)
        return 0;
    return d->sock->write(data, size);
}

// With bytes still queued the stream stays active, and sock_delayedCloseFinished() does the reset
// once the socket has sent them. With none left it ends here.
void HttpConnect::close()
{
    d->sock->close();
    if (d->sock->bytesToWrite() == 0)
        resetConnection();
}

// With clear, received bytes are dropped too. Without it the read buffer keeps what the target
// sent before the end.
void HttpConnect::resetConnection(bool clear)
{
    d->refuseTimer.stop();
    if (d->sock->state() != BSocket::Idle)
        d->sock->close();
    if (clear) {
        clearReadBuffer();
        d->recvBuf.clear();
    }
    d->active = false;
    setOpenMode(QIODevice::NotOpen);
}

void HttpConnect::sock_connected()
{
    d->inHeader = true;
    d->headerLines.clear();
    d->headerBytes = 0;

    // An IPv6 literal needs brackets, or its colons run into the port.
    QString authority = d->targetHost;
    if (authority.contains(QLatin1Char(':')))
        authority = QLatin1Char('[') + authority + QLatin1Char(']');

    QString request = QLatin1String("CONNECT ") + authority + QLatin1Char(':') + QString::number(d->targetPort)
        + QLatin1String(" HTTP/1.0\r\n");
    if (!d->user.isEmpty())
        request += QString::fromLatin1(XMPP::proxyAuthorizationLine(d->user, d->pass));
    request += QLatin1String("Pragma: no-cache\r\n\r\n");
    // The size is taken after encoding, because the socket reports bytes and a target outside
    // ASCII has more bytes than characters.
    const QByteArray bytes = request.toUtf8();
    d->toWrite = int(bytes.size());
    d->sock->write(bytes);
}

void HttpConnect::sock_readyRead()
{
    const QByteArray block = d->sock->readAll();
    if (d->active) {
        appendRead(block);
        emit readyRead();
        return;
    }

    d->recvBuf += block;
    // Once the header has ended without a tunnel, further bytes from the proxy have no meaning.
    if (!d->inHeader)
        return;

    QByteArray raw;
    while (XMPP::takeHttpLine(&d->recvBuf, &raw)) {
        const QString line = QString::fromLatin1(raw);
        if (line.isEmpty()) {
            d->inHeader = false;
            break;
        }
        d->headerLines.append(line);
        // The 2 stands for the line end that takeHttpLine() removed.
        d->headerBytes += raw.size() + 2;
    }
    if (d->inHeader) {
        // Counts the unfinished line as well, so a single endless line meets the limit too.
        if (d->headerBytes + d->recvBuf.size() > maxHeaderBytes) {
            resetConnection(true);
            setError(StreamProxyProtocol);
        }
        return;
    }

    int code = 0;
    if (d->headerLines.isEmpty() || !XMPP::httpStatusCode(d->headerLines.first(), &code)) {
        resetConnection(true);
        setError(StreamProxyProtocol);
        return;
    }

    if (code == 200) {
        // Set before connected() goes out, so that a slot on it can already write.
        d->active = true;
        setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
        QPointer<HttpConnect> self(this);
        emit connected();
        // A slot may have deleted this object or reset the connection. Bytes left in recvBuf came
        // right behind the header and are the target's first data; they follow connected(), so the
        // user sees the signals in order.
        if (!self || d->recvBuf.isEmpty())
            return;
        appendRead(d->recvBuf);
        d->recvBuf.clear();
        emit readyRead();
        return;
    }

    int error;
    QString text;
    switch (code) {
    case 407:
        error = StreamProxyAuthFailed;
        text = tr("Authentication failed");
        break;
    case 404:
        error = StreamHostNotFound;
        text = tr("Host not found");
        break;
    case 403:
        error = StreamProxyProtocol;
        text = tr("Access denied");
        break;
    case 503:
        error = StreamRefused;
        text = tr("Connection refused");
        break;
    default:
        error = StreamProxyProtocol;
        text = tr("Invalid reply");
        break;
    }
    // The reset comes first because setError() emits, and a slot may start a new connection that a
    // later reset would tear down.
    resetConnection(true);
    setError(error, text);
}

// With 80 request bytes outstanding, a report of 100 uses up the 80 and passes on 20.
void HttpConnect::sock_bytesWritten(qint64 bytes)
{
    const int request = int(qMin<qint64>(d->toWrite, bytes));
    d->toWrite -= request;
    bytes -= request;
    if (d->active && bytes > 0)
        emit bytesWritten(bytes);
}

void HttpConnect::sock_connectionClosed()
{
    if (d->active) {
        resetConnection();
        emit connectionClosed();
    } else {
        // The proxy hung up before granting the tunnel, which counts as a failed negotiation and
        // not as a normal close.
        setError(StreamProxyProtocol);
    }
}

void HttpConnect::sock_delayedCloseFinished()
{
    if (d->active) {
        resetConnection();
        emit delayedCloseFinished();
    }
}

void HttpConnect::sock_error(int code)
{
    if (d->active) {
        resetConnection();
        setError(StreamFailure);
    } else {
        resetConnection(true);
        // At this stage a refused connection or an unknown host concerns the proxy itself, not the
        // target.
        setError(code == StreamRefused || code == StreamHostNotFound ? StreamProxyUnreachable : StreamProxyProtocol);
    }
}
