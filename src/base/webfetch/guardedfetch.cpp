/*
 * Takes a web address through check, look-up and sending, one hop at a time, until an answer or a
 * refusal ends in finish(). go() decides on each target: trusted hosts and public literal
 * addresses are sent at once, local ones are refused, and other names go through the resolver to
 * resolved(), which fills the list that sendNext() works off. replyFinished() sends a redirect
 * back into go() and a connection failure on to the next address, and lets the rest stand as the
 * answer. The running flag turns a queued start into nothing after an abort().
 */
#include "guardedfetch.h"

#include "addressresolver.h"

#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>

#include <algorithm>

namespace {

bool isRedirect(const QNetworkReply *reply)
{
    // Without an answer the attribute is invalid and the status becomes 0. A 304, or a redirect
    // status without a Location header, is taken as the answer itself.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return (status == 301 || status == 302 || status == 303 || status == 307 || status == 308)
        && reply->hasRawHeader("Location");
}

// Failures before any answer of the server, where another address of the name may do.
bool isConnectFailure(const QNetworkReply *reply)
{
    // A status means that the address was reached: a 503, for instance, stands as the answer and
    // no other address is tried.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        return false;
    switch (reply->error()) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TimeoutError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
        return true;
    default:
        return false;
    }
}

bool isLocalName(const QString &host)
{
    const QString lower = host.toLower();
    return lower == QLatin1String("localhost") || lower.endsWith(QLatin1String(".localhost"));
}

} // namespace

class GuardedFetch::Private {
public:
    explicit Private(GuardedFetch *q)
        : q(q)
    {
    }

    void go(const QUrl &target);
    void resolved(const QList<QHostAddress> &addresses);
    void sendNext();
    void send(const QUrl &target, const QHostAddress &pinned);
    void replyFinished();
    void fail(const QString &text);
    void finish();
    void dropReply();

    GuardedFetch *q;
    QPointer<QNetworkAccessManager> network;
    QNetworkRequest request;
    Operation operation = Operation::Get;
    QStringList trustedHosts;
    TrustedMatch match = TrustedMatch::HostOnly;
    int maximumRedirects = 5;
    int redirects = 0;
    QUrl current;
    // The checked addresses of the current host not tried yet.
    QList<QHostAddress> addresses;
    XMPP::AddressResolver *resolver = nullptr;
    QPointer<QNetworkReply> reply;
    QString error;
    bool running = false;
};

GuardedFetch::GuardedFetch(QNetworkAccessManager *network, const QNetworkRequest &request, QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    d->network = network;
    d->request = request;
    d->current = request.url();
}

GuardedFetch::~GuardedFetch()
{
    abort();
    // The reply is the manager's child, so it does not go with the fetch by itself.
    delete d->reply.data();
}

bool GuardedFetch::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool GuardedFetch::isPublicAddress(const QHostAddress &address)
{
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isMulticast()
        || address.isBroadcast() || address.isUniqueLocalUnicast() || address.isSiteLocal() || !address.isGlobal())
        return false;
    bool v4 = false;
    // Also succeeds for an IPv4-mapped IPv6 address, which is then judged by the IPv4 ranges
    // below.
    quint32 ip = address.toIPv4Address(&v4);
    if (!v4) {
        // A NAT64 gateway's addresses stand for the IPv4 address in their last 32 bits.
        const Q_IPV6ADDR v6 = address.toIPv6Address();
        static const quint8 nat64[12] = { 0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0 };
        if (!std::equal(nat64, nat64 + 12, v6.c))
            return true;
        ip = (quint32(v6[12]) << 24) | (quint32(v6[13]) << 16) | (quint32(v6[14]) << 8) | quint32(v6[15]);
        return isPublicAddress(QHostAddress(ip));
    }
    const auto inRange = [ip](quint32 network, int bits) {
        return (ip >> (32 - bits)) == (network >> (32 - bits));
    };
    // The networks meant for one site only, and the carrier-grade shared range.
    return !(inRange(0x0A000000, 8) || inRange(0xAC100000, 12) || inRange(0xC0A80000, 16) || inRange(0x64400000, 10)
        || inRange(0x00000000, 8) || inRange(0x7F000000, 8) || inRange(0xA9FE0000, 16));
}

bool GuardedFetch::isTrustedHost(const QString &host, const QStringList &trustedHosts, TrustedMatch match)
{
    const QString name = host.toLower();
    return std::any_of(trustedHosts.cbegin(), trustedHosts.cend(), [&](const QString &entry) {
        const QString trusted = entry.trimmed().toLower();
        if (trusted.isEmpty())
            return false;
        if (name == trusted)
            return true;
        // Addresses have no subdomains.
        return match == TrustedMatch::HostAndSubdomains && QHostAddress(trusted).isNull()
            && name.endsWith(QLatin1Char('.') + trusted);
    });
}

void GuardedFetch::setTrustedHosts(const QStringList &hosts, TrustedMatch match)
{
    d->trustedHosts = hosts;
    d->match = match;
}

void GuardedFetch::setMaximumRedirects(int count)
{
    d->maximumRedirects = qMax(0, count);
}

void GuardedFetch::start(Operation operation)
{
    if (d->running)
        return;
    d->operation = operation;
    // Set before the queued call, so that isRunning() is true at once and an abort() in between is
    // noticed.
    d->running = true;
    d->error.clear();
    d->redirects = 0;
    const QUrl target = d->request.url();
    QMetaObject::invokeMethod(
        this,
        [this, target] {
            if (d->running)
                d->go(target);
        },
        Qt::QueuedConnection);
}

void GuardedFetch::abort()
{
    d->running = false;
    if (d->resolver) {
        d->resolver->stop();
        d->resolver->deleteLater();
        d->resolver = nullptr;
    }
    if (d->reply) {
        // Disconnected first, because aborting a running reply makes it emit finished(), which
        // would call replyFinished().
        d->reply->disconnect(this);
        d->reply->abort();
    }
}

QUrl GuardedFetch::url() const
{
    return d->current;
}

QNetworkReply *GuardedFetch::reply() const
{
    return d->reply;
}

bool GuardedFetch::isRunning() const
{
    return d->running;
}

QString GuardedFetch::errorString() const
{
    return d->error;
}

void GuardedFetch::Private::go(const QUrl &target)
{
    current = target;
    // Addresses left from the previous host must not serve the next one: after a redirect to a
    // trusted host, a failed connection would otherwise be retried at them.
    addresses.clear();
    if (!isWebUrl(target)) {
        fail(tr("Not a web address: %1").arg(target.toDisplayString()));
        return;
    }
    const QString host = target.host();
    // Asked before the local-address test, since a trusted host may well be local. The null
    // address leaves the look-up to the manager.
    if (isTrustedHost(host, trustedHosts, match)) {
        send(target, QHostAddress());
        return;
    }
    const QHostAddress literal(host);
    if (isLocalName(host) || (!literal.isNull() && !isPublicAddress(literal))) {
        fail(tr("Refused to fetch from a local address: %1").arg(host));
        return;
    }
    if (!literal.isNull()) {
        send(target, QHostAddress());
        return;
    }
    resolver = new XMPP::AddressResolver(q);
    QObject::connect(resolver, &XMPP::AddressResolver::resultsReady, q,
        [this](const QList<QHostAddress> &found) { resolved(found); });
    QObject::connect(resolver, &XMPP::AddressResolver::error, q,
        [this, host] { fail(tr("The host %1 could not be found").arg(host)); });
    resolver->start(host);
}

void GuardedFetch::Private::resolved(const QList<QHostAddress> &found)
{
    resolver->deleteLater();
    resolver = nullptr;
    // Every address the name has must be public, whichever of them the fetch reaches.
    if (found.isEmpty() || !std::all_of(found.cbegin(), found.cend(), isPublicAddress)) {
        fail(tr("Refused to fetch from a local address: %1").arg(current.host()));
        return;
    }
    // The list holds at least one address from here on, as sendNext() needs; all_of alone would
    // have let an empty one pass.
    addresses = found;
    sendNext();
}

void GuardedFetch::Private::sendNext()
{
    send(current, addresses.takeFirst());
}

void GuardedFetch::Private::send(const QUrl &target, const QHostAddress &pinned)
{
    if (!network) {
        fail(tr("No network access"));
        return;
    }
    // Copied afresh for each hop, so that the Host header and peer name set for one host do not
    // carry over to the next.
    QNetworkRequest hop = request;
    // The network library must not follow redirects itself, or they would skip the checks in go().
    hop.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (pinned.isNull()) {
        hop.setUrl(target);
    } else {
        // To the address that was checked, for the name that was asked for.
        QUrl address = target;
        address.setHost(pinned.protocol() == QAbstractSocket::IPv6Protocol
                ? QLatin1Char('[') + pinned.toString() + QLatin1Char(']')
                : pinned.toString());
        hop.setUrl(address);
        // For example.org on port 8443 this becomes "example.org:8443"; a URL without an explicit
        // port gives the name alone.
        QByteArray authority = target.host(QUrl::FullyEncoded).toLatin1();
        if (target.port() != -1)
            authority += ':' + QByteArray::number(target.port());
        hop.setRawHeader("Host", authority);
        // The certificate is checked against the name, since the URL now holds only an address.
        hop.setPeerVerifyName(target.host());
        // HTTP/2 names the host from the address it connects to.
        hop.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    }
    QNetworkReply *sent = operation == Operation::Head ? network->head(hop) : network->get(hop);
    // The reply stays the manager's child: a manager that goes first takes its replies
    // along, where an orphan would still tell the freed manager that it finished.
    reply = sent;
    // dropReply() and abort() disconnect the reply first, so this runs for a reply that something
    // else deleted.
    QObject::connect(sent, &QObject::destroyed, q, [this] {
        // From within the manager's destructor: the outcome is told once it is gone.
        QMetaObject::invokeMethod(
            q,
            [this] {
                if (running && !reply)
                    fail(tr("No network access"));
            },
            Qt::QueuedConnection);
    });
    QObject::connect(sent, &QNetworkReply::metaDataChanged, q, [this, sent] {
        if (!isRedirect(sent))
            emit q->metaDataChanged();
    });
    QObject::connect(sent, &QNetworkReply::readyRead, q, [this, sent] {
        if (!isRedirect(sent))
            emit q->readyRead();
    });
    QObject::connect(sent, &QNetworkReply::finished, q, [this] { replyFinished(); });
}

void GuardedFetch::Private::replyFinished()
{
    if (isRedirect(reply)) {
        // With the default of 5, the fifth redirect finds the count at 4 and is followed; the
        // sixth finds 5 and fails.
        if (redirects >= maximumRedirects) {
            fail(tr("Too many redirects"));
            return;
        }
        // Resolved against current, as the reply's own URL may hold the pinned address in place of
        // the name. From the path /a/b, a Location of ../c leads to /c.
        const QUrl next = current.resolved(QUrl::fromEncoded(reply->rawHeader("Location")));
        if (current.scheme().toLower() == QLatin1String("https") && next.scheme().toLower() != QLatin1String("https")) {
            fail(tr("Refused a redirect from https to %1").arg(next.scheme()));
            return;
        }
        ++redirects;
        dropReply();
        go(next);
        return;
    }
    // Hosts sent without a look-up have no list, so their first failure is final.
    if (!addresses.isEmpty() && isConnectFailure(reply)) {
        dropReply();
        sendNext();
        return;
    }
    if (reply->error() != QNetworkReply::NoError)
        error = reply->errorString();
    finish();
}

void GuardedFetch::Private::fail(const QString &text)
{
    error = text;
    if (resolver) {
        resolver->deleteLater();
        resolver = nullptr;
    }
    // A refused fetch has no answer: the redirect that led to the refusal is none.
    if (reply) {
        // Aborting a running reply would emit finished() and bring replyFinished() back in.
        reply->disconnect(q);
        reply->abort();
        dropReply();
    }
    finish();
}

void GuardedFetch::Private::finish()
{
    running = false;
    emit q->finished();
}

void GuardedFetch::Private::dropReply()
{
    // The reply must not be null here. Its signals are cut first, so that its destruction is not
    // taken for the manager's end; the deletion waits because this can run inside the reply's own
    // finished().
    reply->disconnect(q);
    reply->deleteLater();
    reply = nullptr;
}
