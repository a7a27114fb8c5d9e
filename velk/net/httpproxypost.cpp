/*
 * Sends one HTTP POST per connection and collects the answer, directly or through a proxy, with or
 * without TLS. postTo() connects, and sock_connected() then chooses between a CONNECT tunnel, a
 * TLS handshake and the plain request. Incoming bytes go to the tunnel parser, through TLS, or
 * straight into feedResponse(), which parses the header and gathers the body. An exchange ends in
 * finish() with result() or in fail() with error(). Both reset the connection before they emit, so
 * a slot can post again, and callers of either must return without touching the object's state.
 */
#include "httpproxypost.h"

#include "bsocket.h"
#include "httpproxy_p.h"

#include <QtCrypto>

#include <QtCore/QPointer>

namespace {

// Answer headers are short; a server that never ends its header is not one we talk to.
const int maxPollHeaderBytes = 64 * 1024;

// Used for the proxy's answer to CONNECT as well as for the final answer, so a 404 from either one
// reads as host not found.
int errorForStatus(int code)
{
    switch (code) {
    case 503:
        return HttpProxyPost::ErrConnectionRefused;
    case 404:
        return HttpProxyPost::ErrHostNotFound;
    case 407:
        return HttpProxyPost::ErrProxyAuth;
    default:
        return HttpProxyPost::ErrProxyNeg;
    }
}

} // namespace

class HttpProxyPost::Private {
public:
    BSocket *sock = nullptr;
    QHostAddress lastAddress;
    QByteArray postdata;
    QByteArray recvBuf;
    QByteArray body;
    QUrl url;
    QString user;
    QString pass;
    bool inHeader = false;
    QStringList headerLines;
    qsizetype headerBytes = 0;
    bool asProxy = false;
    bool useTls = false;
    QString host;
    quint16 port = 0;
    QCA::TLS *tls = nullptr;

    // An https target behind a proxy: waiting for the answer to our CONNECT.
    bool tunnelPending = false;
    QByteArray tunnelBuf;
    // Stays -1 when the server states no usable length; the body then ends when the connection
    // closes.
    qint64 contentLength = -1;
    qint64 maxBodyBytes = HttpProxyPost::DefaultMaxBodyBytes;

    // Only https through a proxy needs a tunnel; a plain http request is handed to the proxy as it
    // is.
    bool tunnel() const { return asProxy && useTls; }
    // The name the certificate has to match. Behind a proxy, host is the proxy's name, so the
    // target's name comes from the URL.
    QString tlsHost() const { return asProxy ? url.host() : host; }
};

HttpProxyPost::HttpProxyPost(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->sock = new BSocket(this);
    connect(d->sock, &BSocket::connected, this, &HttpProxyPost::sock_connected);
    connect(d->sock, &BSocket::connectionClosed, this, &HttpProxyPost::sock_connectionClosed);
    connect(d->sock, &BSocket::readyRead, this, &HttpProxyPost::sock_readyRead);
    connect(d->sock, &BSocket::error, this, &HttpProxyPost::sock_error);
}

HttpProxyPost::~HttpProxyPost()
{
    resetConnection(true);
    delete d;
}

void HttpProxyPost::setMaxBodySize(qint64 bytes)
{
    d->maxBodyBytes = bytes;
}

void HttpProxyPost::setUseTls(bool enabled)
{
    d->useTls = enabled;
}

void HttpProxyPost::setProxyAuth(const QString &user, const QString &pass)
{
    d->user = user;
    d->pass = pass;
}

bool HttpProxyPost::isBusy() const
{
    return d->sock->state() != BSocket::Idle;
}

QAbstractSocket *HttpProxyPost::abstractSocket() const
{
    return d->sock->abstractSocket();
}

QByteArray HttpProxyPost::responseBody() const
{
    return d->body;
}

// Ignores case in the name and returns the first match, or a null string if there is none. The
// lines outlive the reset in finish(), so this works in a slot on result().
QString HttpProxyPost::headerValue(const QString &name) const
{
    for (const QString &line : std::as_const(d->headerLines)) {
        const int at = int(line.indexOf(QLatin1String(": ")));
        if (at >= 0 && line.left(at).compare(name, Qt::CaseInsensitive) == 0)
            return line.mid(at + 2);
    }
    return QString();
}

void HttpProxyPost::postTo(const QString &host, quint16 port, const QUrl &url, const QByteArray &data, bool asProxy)
{
    // Drops an exchange still under way, without a signal for it.
    resetConnection(true);
    d->host = host;
    d->port = port;
    d->url = url;
    d->postdata = data;
    d->asProxy = asProxy;
    if (!d->lastAddress.isNull())
        d->sock->connectToHost(d->lastAddress, port);
    else
        d->sock->connectToHost(host, port);
}

void HttpProxyPost::stop()
{
    resetConnection(true);
}

// Leaves the header lines alone, because they are read after the exchange ends. The clear flag
// decides only about the body.
void HttpProxyPost::resetConnection(bool clear)
{
    if (d->tls) {
        // This can run inside a signal of the TLS object, so it is cut off now and deleted later
        // from the event loop. The null pointer sends the next request's bytes straight to the
        // socket again.
        d->tls->disconnect(this);
        d->tls->deleteLater();
        d->tls = nullptr;
    }
    if (d->sock->state() != BSocket::Idle)
        d->sock->close();
    d->recvBuf.clear();
    d->tunnelBuf.clear();
    d->tunnelPending = false;
    if (clear)
        d->body.clear();
}

void HttpProxyPost::sock_connected()
{
    d->lastAddress = d->sock->peerAddress();
    // Parser state starts afresh for each connection, or lines of the previous answer would mix
    // with the new ones.
    d->inHeader = true;
    d->headerLines.clear();
    d->headerBytes = 0;
    d->contentLength = -1;

    if (d->tunnel()) {
        const QString target = d->url.host() + QLatin1Char(':') + QString::number(d->url.port(443));
        QByteArray request = "CONNECT " + target.toUtf8() + " HTTP/1.1\r\n";
        request += "Host: " + target.toUtf8() + "\r\n";
        if (!d->user.isEmpty())
            request += XMPP::proxyAuthorizationLine(d->user, d->pass);
        request += "Pragma: no-cache\r\n\r\n";
        // Routes the next bytes from the socket to readTunnelAnswer() until the proxy has
        // answered.
        d->tunnelPending = true;
        d->sock->write(request);
        return;
    }
    if (d->useTls)
        startTls();
    else
        sendRequest();
}

// Connects the TLS object between the socket and the parser: socket bytes enter through
// writeIncoming(), decrypted ones come out in tls_readyRead(), and encrypted output goes to the
// socket. The request itself waits for tls_handshaken().
void HttpProxyPost::startTls()
{
    d->tls = new QCA::TLS(this);
    d->tls->setTrustedCertificates(QCA::systemStore());
    connect(d->tls, &QCA::TLS::readyRead, this, &HttpProxyPost::tls_readyRead);
    connect(d->tls, &QCA::TLS::readyReadOutgoing, this, &HttpProxyPost::tls_readyReadOutgoing);
    connect(d->tls, &QCA::TLS::handshaken, this, &HttpProxyPost::tls_handshaken);
    connect(d->tls, &QCA::TLS::error, this, &HttpProxyPost::tls_error);
    d->tls->startClient(d->tlsHost());
}

void HttpProxyPost::sendRequest()
{
    QByteArray target;
    // A plain proxy needs the whole URL to know where to forward the request. A server, reached
    // directly or through a tunnel, gets only path and query, such as "/poll?x=1".
    if (d->asProxy && !d->useTls) {
        target = d->url.toEncoded();
    } else {
        target
            = d->url.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority | QUrl::RemoveQuery | QUrl::RemoveFragment);
        if (target.isEmpty())
            target = "/";
        target += '?' + d->url.query(QUrl::FullyEncoded).toLatin1();
    }

    QByteArray header = "POST " + target + " HTTP/1.1\r\n";
    if (d->asProxy && !d->useTls) {
        // The proxy login goes only to the proxy. In a tunnel it was part of the CONNECT request
        // and must not reach the target server.
        if (!d->user.isEmpty())
            header += XMPP::proxyAuthorizationLine(d->user, d->pass);
        header += "Pragma: no-cache\r\n";
        header += "Host: " + d->url.host().toUtf8() + "\r\n";
    } else {
        header += "Host: " + d->tlsHost().toUtf8() + "\r\n";
    }
    header += "Content-Type: application/x-www-form-urlencoded\r\n";
    header += "Content-Length: " + QByteArray::number(d->postdata.size()) + "\r\n";
    // One request per connection: a keep-alive server must not hold the answer open.
    header += "Connection: close\r\n";
    header += "\r\n";
    sendPlain(header);
    sendPlain(d->postdata);
}

// Takes unencrypted bytes; they pass through TLS if this connection has it.
void HttpProxyPost::sendPlain(const QByteArray &bytes)
{
    if (d->tls)
        d->tls->write(bytes);
    else
        d->sock->write(bytes);
}

void HttpProxyPost::sock_readyRead()
{
    const QByteArray block = d->sock->readAll();
    if (d->tunnelPending)
        readTunnelAnswer(block);
    else if (d->tls)
        d->tls->writeIncoming(block);
    else
        feedResponse(block);
}

void HttpProxyPost::readTunnelAnswer(const QByteArray &bytes)
{
    d->tunnelBuf += bytes;
    const int end = int(d->tunnelBuf.indexOf("\r\n\r\n"));
    // The answer may arrive in pieces, so an incomplete header just waits for more, up to the
    // limit.
    if (end < 0) {
        if (d->tunnelBuf.size() > maxPollHeaderBytes)
            fail(ErrProxyNeg);
        return;
    }
    // Keeps the line end of the last header line, so that takeHttpLine() finds a complete line
    // even if the status line is the only one. For "HTTP/1.1 200 OK" end is 15, the header takes
    // 17 bytes and the rest starts at 19.
    QByteArray header = d->tunnelBuf.left(end + 2);
    const QByteArray rest = d->tunnelBuf.mid(end + 4);
    d->tunnelBuf.clear();
    d->tunnelPending = false;

    QByteArray line;
    int code = 0;
    if (!XMPP::takeHttpLine(&header, &line) || !XMPP::httpStatusCode(QString::fromUtf8(line), &code)) {
        fail(ErrProxyNeg);
        return;
    }
    if (code < 200 || code > 299) {
        fail(errorForStatus(code));
        return;
    }
    startTls();
    // Bytes behind the proxy's header already belong to the TLS connection and would be missing
    // from the handshake if dropped.
    if (!rest.isEmpty())
        d->tls->writeIncoming(rest);
}

// Runs once per block and keeps its progress in the members, so a header or body may be split at
// any point.
void HttpProxyPost::feedResponse(const QByteArray &bytes)
{
    d->recvBuf += bytes;
    if (d->inHeader) {
        QByteArray raw;
        while (XMPP::takeHttpLine(&d->recvBuf, &raw)) {
            const QString line = QString::fromUtf8(raw);
            if (line.isEmpty()) {
                d->inHeader = false;
                break;
            }
            d->headerLines.append(line);
            d->headerBytes += raw.size() + 2;
        }
        if (d->inHeader) {
            // Adds the lines already parsed to the unfinished rest, so many short lines and one
            // endless line both meet the limit.
            if (d->headerBytes + d->recvBuf.size() > maxPollHeaderBytes)
                fail(ErrProxyNeg);
            return;
        }

        // Taking the status line out leaves only real header lines for headerValue().
        const QString status = d->headerLines.isEmpty() ? QString() : d->headerLines.takeFirst();
        int code = 0;
        if (!XMPP::httpStatusCode(status, &code)) {
            fail(ErrProxyNeg);
            return;
        }
        if (code != 200) {
            fail(errorForStatus(code));
            return;
        }
        bool ok = false;
        const qint64 length = headerValue(QStringLiteral("Content-Length")).trimmed().toLongLong(&ok);
        // A missing, malformed or negative length counts as unknown.
        d->contentLength = ok && length >= 0 ? length : -1;
        // Refused up front rather than buffered up to whatever length the server states.
        if (d->contentLength > d->maxBodyBytes) {
            fail(ErrProxyNeg);
            return;
        }
    }

    // With a length the answer is complete without waiting for the server to close.
    if (d->contentLength >= 0 && d->recvBuf.size() >= d->contentLength) {
        // Drops bytes beyond the stated length: with a length of 5 and 8 bytes received, the first
        // 5 are the body. A length of 0 finishes at once with an empty body.
        d->recvBuf.truncate(int(d->contentLength));
        finish();
    } else if (d->recvBuf.size() > d->maxBodyBytes) {
        fail(ErrProxyNeg);
    }
}

void HttpProxyPost::finish()
{
    // Copied first, because the reset clears recvBuf.
    const QByteArray body = d->recvBuf;
    resetConnection();
    d->body = body;
    emit result();
}

void HttpProxyPost::fail(int code)
{
    resetConnection(true);
    emit error(code);
}

void HttpProxyPost::sock_connectionClosed()
{
    // Before the header is complete a close means there is no usable answer. After it, a close is
    // how a body without a stated length ends.
    if (d->inHeader || d->tunnelPending)
        fail(ErrProxyNeg);
    else
        finish();
}

void HttpProxyPost::sock_error(int code)
{
    // The numbers are the values of ByteStream::StreamRefused and StreamHostNotFound and have to
    // follow that enum.
    if (code == 10 || code == 11) // refused, host not found
        fail(ErrProxyConnect);
    else
        fail(ErrProxyNeg);
}

void HttpProxyPost::tls_readyRead()
{
    feedResponse(d->tls->read());
}

void HttpProxyPost::tls_readyReadOutgoing()
{
    d->sock->write(d->tls->readOutgoing());
}

void HttpProxyPost::tls_handshaken()
{
    // The server must prove it is the host we meant before it sees our session keys.
    if (d->tls->peerIdentityResult() != QCA::TLS::Valid) {
        fail(ErrConnectionRefused);
        return;
    }
    // The handshake pauses at this signal until it is told to go on. The request is written only
    // after the identity check, so a server that fails it receives no session data.
    d->tls->continueAfterStep();
    sendRequest();
}

void HttpProxyPost::tls_error()
{
    // HttpPoll turns this code into StreamRefused, so its user sees a TLS failure as a refused
    // connection.
    fail(ErrConnectionRefused);
}
