/*
 * Opens the connection to an XMPP server, directly or through an HTTP CONNECT, HTTP polling or
 * SOCKS5 proxy, and offers the result as one ByteStream. connectToServer() picks the stream class
 * and starts it; bs_connected() then records peer address, host and TLS use before announcing
 * success, while bs_error() turns stream errors into connector errors. The settings can be changed
 * only while idle, because the handlers rely on the proxy type to know which kind of stream they
 * hold.
 */
#include "advancedconnector.h"

#include <bsocket.h>
#include <httpconnect.h>
#include <httppoll.h>
#include <socksclient.h>

#include <QtNetwork/QNetworkProxy>

namespace XMPP {

void AdvancedConnector::Proxy::setHttpConnect(const QString &host, quint16 port)
{
    // The setters leave the other fields as they are; an old polling URL does no harm here, since
    // only the ProxyHttpPoll branch of connectToServer() reads it.
    m_type = ProxyHttpConnect;
    m_host = host;
    m_port = port;
}

void AdvancedConnector::Proxy::setHttpPoll(const QString &host, quint16 port, const QUrl &url)
{
    m_type = ProxyHttpPoll;
    m_host = host;
    m_port = port;
    m_url = url;
}

void AdvancedConnector::Proxy::setSocks(const QString &host, quint16 port)
{
    m_type = ProxySocks5;
    m_host = host;
    m_port = port;
}

void AdvancedConnector::Proxy::setUserPass(const QString &user, const QString &pass)
{
    // An empty user name means no authentication: connectToServer() then skips setAuth(), whatever
    // the password is.
    m_user = user;
    m_pass = pass;
}

AdvancedConnector::Proxy::operator QNetworkProxy() const
{
    // Both HTTP kinds come out as HttpProxy, and the polling URL is not carried over.
    return QNetworkProxy(
        m_type == ProxySocks5 ? QNetworkProxy::Socks5Proxy : QNetworkProxy::HttpProxy, m_host, m_port, m_user, m_pass);
}

class AdvancedConnector::Private {
public:
    enum Mode { ModeIdle = 0, ModeConnecting = 1, ModeConnected = 2 };

    // Owned by the connector and given up only in cleanup().
    ByteStream *bs = nullptr;
    QString manualHost;
    quint16 manualPort = 0;
    bool legacySsl = false;
    bool tlsSrvAllowed = true;
    Proxy proxy;
    int mode = ModeIdle;
    QString host;
    int port = 5222;
    int errorCode = 0;

    // A manual host replaces the domain (and SRV) as the target, also behind a proxy.
    void useManualHostIfSet()
    {
        if (manualHost.isEmpty())
            return;
        host = manualHost;
        port = manualPort;
    }
};

AdvancedConnector::AdvancedConnector(QObject *parent)
    : Connector(parent)
    , d(new Private)
{
}

AdvancedConnector::~AdvancedConnector()
{
    // Must come before d is deleted, because cleanup() works on its members.
    cleanup();
    delete d;
}

void AdvancedConnector::cleanup()
{
    // Also runs after a failed attempt. Going back to idle lets connectToServer() and the setters
    // work again; errorCode and host are kept for the caller to read.
    d->mode = Private::ModeIdle;
    if (d->bs) {
        // Later, since this may run inside one of the stream's own signals; nobody
        // hears from it any more.
        ByteStream *bs = d->bs;
        // Cleared first, so the connector no longer refers to the stream while it is being closed.
        d->bs = nullptr;
        bs->disconnect();
        bs->close();
        bs->deleteLater();
    }
    setUseSSL(false);
    setPeerAddressNone();
}

void AdvancedConnector::setManualHost(const QString &host, quint16 port)
{
    if (d->mode != Private::ModeIdle)
        return;
    // An empty host returns to looking up the domain; the old port may stay, as it is used only
    // together with a manual host.
    if (host.isEmpty()) {
        d->manualHost.clear();
        return;
    }
    d->manualHost = host;
    d->manualPort = port;
}

void AdvancedConnector::setProxy(const Proxy &proxy)
{
    if (d->mode == Private::ModeIdle)
        d->proxy = proxy;
}

void AdvancedConnector::setLegacySsl(bool b)
{
    if (d->mode == Private::ModeIdle)
        d->legacySsl = b;
}

void AdvancedConnector::setTlsSrvAllowed(bool b)
{
    if (d->mode == Private::ModeIdle)
        d->tlsSrvAllowed = b;
}

void AdvancedConnector::changePollInterval(int seconds)
{
    // The class is checked by name, with and without the namespace, before the cast; with any
    // other stream, or none, the call does nothing.
    if (d->bs && (d->bs->inherits("XMPP::HttpPoll") || d->bs->inherits("HttpPoll")))
        static_cast<HttpPoll *>(d->bs)->setPollInterval(seconds);
}

int AdvancedConnector::errorCode() const
{
    return d->errorCode;
}

ByteStream *AdvancedConnector::stream() const
{
    // Null while connecting, so callers cannot get at a stream that is not ready.
    return d->mode == Private::ModeConnected ? d->bs : nullptr;
}

void AdvancedConnector::done()
{
    cleanup();
}

QString AdvancedConnector::host() const
{
    return d->host;
}

void AdvancedConnector::connectToServer(const QString &server)
{
    if (d->mode != Private::ModeIdle || server.isEmpty())
        return;
    d->errorCode = 0;
    d->mode = Private::ModeConnecting;
    // DNS needs the ASCII form: "bücher.example" becomes "xn--bcher-kva.example". toAce() returns
    // nothing for a name it cannot convert, and the name is then used as given.
    d->host = QString::fromLatin1(QUrl::toAce(server));
    if (d->host.isEmpty())
        d->host = server;
    d->port = 5222;

    const Proxy &p = d->proxy;
    if (p.type() == Proxy::ProxyHttpPoll) {
        auto *s = new HttpPoll;
        d->bs = s;
        connect(s, &HttpPoll::connected, this, &AdvancedConnector::bs_connected);
        connect(s, &HttpPoll::syncStarted, this, &AdvancedConnector::http_syncStarted);
        connect(s, &HttpPoll::syncFinished, this, &AdvancedConnector::http_syncFinished);
        connect(s, &ByteStream::error, this, &AdvancedConnector::bs_error);
        if (!p.user().isEmpty())
            s->setAuth(p.user(), p.pass());
        s->setPollIntervalMs(p.pollIntervalMs());
        // Without a proxy host the URL is contacted directly. A manual host plays no part in
        // polling.
        if (p.host().isEmpty())
            s->connectToUrl(p.url());
        else
            s->connectToHost(p.host(), p.port(), p.url());
    } else if (p.type() == Proxy::ProxyHttpConnect) {
        auto *s = new HttpConnect;
        d->bs = s;
        connect(s, &HttpConnect::connected, this, &AdvancedConnector::bs_connected);
        connect(s, &ByteStream::error, this, &AdvancedConnector::bs_error);
        d->useManualHostIfSet();
        if (!p.user().isEmpty())
            s->setAuth(p.user(), p.pass());
        // The first pair is the proxy, the second the target it should connect to.
        s->connectToHost(p.host(), p.port(), d->host, d->port);
    } else if (p.type() == Proxy::ProxySocks5) {
        auto *s = new SocksClient;
        d->bs = s;
        connect(s, &SocksClient::connected, this, &AdvancedConnector::bs_connected);
        connect(s, &ByteStream::error, this, &AdvancedConnector::bs_error);
        d->useManualHostIfSet();
        if (!p.user().isEmpty())
            s->setAuth(p.user(), p.pass());
        s->connectToHost(p.host(), p.port(), d->host, quint16(d->port), false);
    } else {
        auto *s = new BSocket;
        d->bs = s;
        connect(s, &BSocket::connected, this, [this, s]() {
            // The service that led to the connection decides: "xmpps-client" means TLS from the
            // first byte, whatever the port. It must be set before bs_connected(), which emits
            // connected() to receivers that may ask for it.
            if (!useSSL() && s->service() == QLatin1String("xmpps-client"))
                setUseSSL(true);
            bs_connected();
        });
        connect(s, &ByteStream::error, this, &AdvancedConnector::bs_error);
        if (d->manualHost.isEmpty()) {
            QStringList services;
            // Both services are offered unless legacy SSL is on or the TLS one is not allowed;
            // then only "xmpp-client" is looked up.
            if (!d->legacySsl && d->tlsSrvAllowed)
                services << QStringLiteral("xmpps-client");
            services << QStringLiteral("xmpp-client");
            if (d->legacySsl)
                d->port = 5223;
            s->connectToHost(services, QStringLiteral("tcp"), d->host, quint16(d->port));
        } else {
            d->useManualHostIfSet();
            s->connectToHost(d->host, quint16(d->port));
        }
    }
}

void AdvancedConnector::bs_connected()
{
    if (d->proxy.type() == Proxy::ProxyNone) {
        // The cast holds because ProxyNone is the one case where a BSocket is created, and the
        // proxy cannot change until the connector is idle again.
        auto *s = static_cast<BSocket *>(d->bs);
        setPeerAddress(s->peerAddress(), s->peerPort());
    }
    // With polling, TLS is never switched on here. Otherwise it follows from the legacy setting or
    // from peer port 5223.
    if (d->proxy.type() != Proxy::ProxyHttpPoll && (d->legacySsl || peerPort() == 5223))
        setUseSSL(true);
    if (auto *s = qobject_cast<BSocket *>(d->bs)) {
        // The socket may have ended up at another host than the domain, for example through an SRV
        // record; host() then reports that one.
        if (!s->host().isEmpty())
            d->host = s->host();
    }
    // Set before the signal, so stream() already returns the stream inside a slot.
    d->mode = Private::ModeConnected;
    emit connected();
}

void AdvancedConnector::bs_error(int code)
{
    // After the connection is up, the stream and mode are kept, and the owner ends the session
    // with done().
    if (d->mode == Private::ModeConnected) {
        d->errorCode = StreamFailed;
        emit error();
        return;
    }
    int mapped = ConnectionRefused;
    if (d->proxy.type() != Proxy::ProxyNone) {
        // These two concern the target behind the proxy, so they count as a refused connection and
        // not as a proxy fault. A login the proxy rejects gives ProxyAuthFailed, and a code not
        // listed gives ProxyConnectFailed.
        if (code == ByteStream::StreamRefused || code == ByteStream::StreamHostNotFound)
            mapped = ConnectionRefused;
        else if (code == ByteStream::StreamProxyProtocol)
            mapped = ProxyNegotiationFailed;
        else if (code == ByteStream::StreamProxyAuthFailed)
            mapped = ProxyAuthFailed;
        else
            mapped = ProxyConnectFailed;
    }
    // Done before the signal, so a receiver can call connectToServer() again straight from its
    // slot.
    cleanup();
    d->errorCode = mapped;
    emit error();
}

void AdvancedConnector::http_syncStarted()
{
    emit httpSyncStarted();
}

void AdvancedConnector::http_syncFinished()
{
    emit httpSyncFinished();
}

} // namespace XMPP
