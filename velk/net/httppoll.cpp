/*
 * Carries a two-way stream over a series of HTTP POSTs, with one request under way at a time.
 * do_sync() sends a copy of the write buffer, and http_result() drops those bytes once they are
 * answered, delivers the body and either syncs again or leaves the next exchange to the poll
 * timer. The requests are tied together by the session id from the server's cookie and by a chain
 * of hashed keys used from its end backwards. Signals may delete the object, so the code checks a
 * QPointer after emitting and before it goes on.
 */
#include "httppoll.h"

#include "httpproxypost.h"

#include <QtCrypto>

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>

namespace {
// Number of keys in a chain and also the number of random bytes in its seed.
const int keyChainLength = 64;
} // namespace

class HttpPoll::Private {
public:
    HttpProxyPost *http = nullptr;
    QString host;
    int port = 80;
    QString user;
    QString pass;
    QUrl url;
    bool useProxy = false;
    bool useTls = false;
    // Copy of the bytes in the current request. They also stay in the write buffer until the
    // answer arrives.
    QByteArray out;
    // 0 is idle, 1 waits for the first answer, 2 is an established session.
    int state = 0;
    bool closing = false;
    QString ident;
    QTimer pollTimer;
    QString keys[keyChainLength];
    int keyCount = 0;
    int pollIntervalMs = 30 * 1000;
};

HttpPoll::HttpPoll(QObject *parent)
    : ByteStream(parent)
    , d(new Private)
{
    d->http = new HttpProxyPost(this);
    connect(d->http, &HttpProxyPost::result, this, &HttpPoll::http_result);
    connect(d->http, &HttpProxyPost::error, this, &HttpPoll::http_error);
    d->pollTimer.setSingleShot(true);
    connect(&d->pollTimer, &QTimer::timeout, this, &HttpPoll::do_sync);
}

HttpPoll::~HttpPoll()
{
    resetConnection(true);
    delete d;
}

void HttpPoll::setAuth(const QString &user, const QString &pass)
{
    d->user = user;
    d->pass = pass;
}

void HttpPoll::setMaxBodySize(qint64 bytes)
{
    d->http->setMaxBodySize(bytes);
}

void HttpPoll::setPollInterval(int seconds)
{
    d->pollIntervalMs = seconds * 1000;
}

void HttpPoll::setPollIntervalMs(int msecs)
{
    d->pollIntervalMs = msecs;
}

QAbstractSocket *HttpPoll::abstractSocket() const
{
    return d->http->abstractSocket();
}

void HttpPoll::connectToUrl(const QUrl &url)
{
    connectToHost(QString(), 0, url);
}

void HttpPoll::connectToHost(const QString &proxyHost, int proxyPort, const QUrl &url)
{
    resetConnection(true);
    d->port = 80;
    // https always means TLS: with an explicit port, and through a proxy (by tunnel).
    d->useTls = url.scheme() == QLatin1String("https");
    if (proxyHost.isEmpty()) {
        d->host = url.host();
        // An explicit port in the URL wins over the default for the scheme.
        d->port = url.port(d->useTls ? 443 : 80);
        d->useProxy = false;
    } else {
        d->host = proxyHost;
        d->port = proxyPort;
        d->useProxy = true;
    }
    d->url = url;

    regenerateKeys();
    // The chain is fresh and holds 64 keys, so this call cannot use it up and no new key has to be
    // passed on.
    const QString key = takeKey(nullptr);

    QPointer<HttpPoll> self(this);
    emit syncStarted();
    if (!self)
        return;
    d->state = 1;
    d->http->setUseTls(d->useTls);
    d->http->setProxyAuth(d->user, d->pass);
    // The first request has the id 0 and no data, so its body reads "0;key,".
    d->http->postTo(
        d->host, quint16(d->port), d->url, makeBody(QStringLiteral("0"), key, QString(), QByteArray()), d->useProxy);
}

void HttpPoll::close()
{
    if (d->state == 0 || d->closing)
        return;
    // bytesToWrite() includes the bytes of a request under way, so the close waits for their
    // answer; http_result() then finishes it.
    if (bytesToWrite() == 0)
        resetConnection();
    else
        d->closing = true;
}

int HttpPoll::tryWrite()
{
    // While a request is under way nothing is lost by returning: http_result() finds the new bytes
    // in the buffer and syncs again.
    if (!d->http->isBusy())
        do_sync();
    return 0;
}

void HttpPoll::do_sync()
{
    if (d->http->isBusy())
        return;
    d->pollTimer.stop();
    // Size 0 means the whole buffer, and false leaves it in place. Data written during the
    // exchange lands behind this copy.
    d->out = takeWrite(0, false);

    QString newKey;
    const QString key = takeKey(&newKey);

    QPointer<HttpPoll> self(this);
    emit syncStarted();
    if (!self)
        return;
    d->http->postTo(d->host, quint16(d->port), d->url, makeBody(d->ident, key, newKey, d->out), d->useProxy);
}

void HttpPoll::http_result()
{
    QPointer<HttpPoll> self(this);
    emit syncFinished();
    if (!self)
        return;

    const QString cookie = d->http->headerValue(QStringLiteral("Set-Cookie"));
    const int at = int(cookie.indexOf(QLatin1String("ID=")));
    if (at < 0) {
        resetConnection();
        setError(StreamFailure);
        return;
    }
    // From "ID=abc:1; path=/" this leaves "abc:1".
    QString id = cookie.mid(at + 3);
    const int end = int(id.indexOf(QLatin1Char(';')));
    if (end >= 0)
        id.truncate(end);

    if (id.endsWith(QLatin1String(":0"))) {
        // An id ending in ":0" ends the session. Exactly "0:0" in an established session is a
        // normal close by the server; another one, such as "-2:0", or any during the first
        // exchange, is a failure.
        if (id == QLatin1String("0:0") && d->state == 2) {
            resetConnection();
            emit connectionClosed();
        } else {
            resetConnection();
            setError(StreamFailure);
        }
        return;
    }

    d->ident = id;
    bool justConnected = false;
    if (d->state == 1) {
        d->state = 2;
        justConnected = true;
        setOpenMode(QIODevice::ReadWrite | QIODevice::Unbuffered);
    }

    // Started before the signals below, so that a sync or reset made by a slot can still stop it.
    if (!(d->closing && bytesToWrite() == 0))
        d->pollTimer.start(d->pollIntervalMs);

    if (justConnected) {
        emit connected();
        if (!self)
            return;
    } else if (!d->out.isEmpty()) {
        // If 100 bytes were sent and 40 were written meanwhile, the first 100 go and the 40 stay
        // for the next sync. The check for an empty copy matters, because takeWrite(0) would
        // remove the whole buffer.
        const int sent = int(d->out.size());
        takeWrite(sent);
        d->out.clear();
        emit bytesWritten(sent);
        if (!self)
            return;
    }

    const QByteArray body = d->http->responseBody();
    if (!body.isEmpty()) {
        appendRead(body);
        emit readyRead();
        if (!self)
            return;
    }

    // Waiting data goes out at once instead of waiting for the timer, and a pending close finishes
    // only when the buffer is empty.
    if (bytesToWrite() > 0) {
        do_sync();
    } else if (d->closing) {
        resetConnection();
        emit delayedCloseFinished();
    }
}

void HttpPoll::http_error(int code)
{
    // Done before setError() emits, so a slot can reconnect without having its new session reset.
    // Unsent data is discarded, received data is kept.
    resetConnection();
    switch (code) {
    case HttpProxyPost::ErrConnectionRefused:
        setError(StreamRefused);
        break;
    case HttpProxyPost::ErrHostNotFound:
        setError(StreamHostNotFound);
        break;
    case HttpProxyPost::ErrProxyConnect:
        setError(StreamProxyUnreachable);
        break;
    case HttpProxyPost::ErrProxyNeg:
        setError(StreamProxyProtocol);
        break;
    case HttpProxyPost::ErrProxyAuth:
        setError(StreamProxyAuthFailed);
        break;
    default:
        setError(StreamFailure);
        break;
    }
}

void HttpPoll::resetConnection(bool clear)
{
    d->http->stop();
    if (clear)
        clearReadBuffer();
    clearWriteBuffer();
    d->out.clear();
    d->state = 0;
    d->closing = false;
    d->pollTimer.stop();
    setOpenMode(QIODevice::NotOpen);
}

QString HttpPoll::chainKey(int n, const QString &seed)
{
    QString key = seed;
    for (int i = 0; i < n; ++i) {
        QCA::Hash sha1(QStringLiteral("sha1"));
        sha1.update(key.toLatin1());
        key = QCA::Base64().arrayToString(sha1.final());
    }
    return key;
}

void HttpPoll::regenerateKeys()
{
    // The chain is the session's only secret, so its seed comes from a cryptographic source.
    const QByteArray random = QCA::Random::randomArray(keyChainLength).toByteArray();
    // Latin-1 maps each byte to one character, so chainKey() gets the same random bytes back.
    const QString seed = QString::fromLatin1(random);
    QString key = seed;
    for (int i = 0; i < keyChainLength; ++i) {
        key = chainKey(1, key);
        // Entry i holds chain key i + 1. Hashing keys[62] gives keys[63], which is how the server
        // can check each key against the one before it.
        d->keys[i] = key;
    }
    d->keyCount = keyChainLength;
}

// Hands out keys[63] first and keys[0] last. With the last one a new chain is made and its top key
// goes into newKey, so the same request proves the old chain and announces the new one. That key
// is then spent, leaving 63.
QString HttpPoll::takeKey(QString *newKey)
{
    const QString key = d->keys[--d->keyCount];
    if (d->keyCount == 0) {
        regenerateKeys();
        const QString first = d->keys[--d->keyCount];
        if (newKey)
            *newKey = first;
    }
    return key;
}

// Builds "id;key,data", or "id;key;newKey,data" when the chain changes.
QByteArray HttpPoll::makeBody(const QString &ident, const QString &key, const QString &newKey, const QByteArray &data)
{
    QByteArray body = ident.toLatin1();
    if (!key.isEmpty())
        body += ';' + key.toLatin1();
    if (!newKey.isEmpty())
        body += ';' + newKey.toLatin1();
    body += ',';
    body += data;
    return body;
}
