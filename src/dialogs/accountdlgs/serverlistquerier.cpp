/*
 * Fetches a JSON array of providers over HTTPS and reports their addresses as a list, or the
 * reason for a failure. getList() starts a request, the readyRead handler collects its body under
 * a size limit, and get_finished() checks the outcome and hands the body to parseList(). Bodies
 * are kept per reply, so overlapping requests do not mix, while the network manager and the list
 * address are shared.
 */
#include "serverlistquerier.h"

#include "connectionproxy.h"
#include "proxymanager.h"

#include <QtCore/QHash>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QPointer>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>
#include <QtNetwork/QNetworkReply>

namespace {
const QString defaultHost = QStringLiteral("data.xmpp.net");
const QString listPath = QStringLiteral("/providers/v2/providers-A.json");

QUrl listUrlFor(const QString &host)
{
    return QUrl(QStringLiteral("https://") + host + listPath, QUrl::TolerantMode);
}
} // namespace

class ServerListQuerier::Private {
public:
    QNetworkAccessManager *network = nullptr;
    QPointer<ProxyManager> proxies;
    QUrl listUrl;
    // The body read so far of each running reply, kept under the size limit.
    QHash<QNetworkReply *, QByteArray> bodies;
    // Replies aborted for their size, so that get_finished() can name the limit and not the
    // cancellation that abort() reports.
    QList<QNetworkReply *> oversized;
};

ServerListQuerier::ServerListQuerier(ProxyManager *proxies, QObject *parent)
    : QObject(parent)
    , d(new Private)
{
    d->proxies = proxies;
    d->network = new QNetworkAccessManager(this);
    d->listUrl = listUrlFor(defaultHost);
}

ServerListQuerier::~ServerListQuerier() = default;

void ServerListQuerier::setHost(const QString &host)
{
    d->listUrl = listUrlFor(host);
}

QUrl ServerListQuerier::url() const
{
    return d->listUrl;
}

void ServerListQuerier::getList()
{
    // The dialog may run before any account, but not around the program's proxy.
    d->network->setProxy(programHttpProxy(d->proxies));
    QNetworkRequest request(d->listUrl);
    // A redirect may move the list, never off HTTPS.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply *reply = d->network->get(request);
    d->bodies.insert(reply, QByteArray());
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        QByteArray &body = d->bodies[reply];
        // Reads at most one byte past the limit of 4194304: with 4194300 bytes held, up to 5 more
        // are taken, enough to tell a full body from one that is too large.
        body += reply->read(maximumBodySize + 1 - body.size());
        if (body.size() > maximumBodySize && !d->oversized.contains(reply)) {
            // Recorded before abort(), which emits finished() and so runs get_finished() inside
            // this call. That removes the hash entry, so body must not be touched afterwards.
            d->oversized.append(reply);
            reply->abort();
        }
    });
    connect(reply, &QNetworkReply::finished, this, &ServerListQuerier::get_finished);
}

void ServerListQuerier::get_finished()
{
    // The reply is known only as the signal's sender; a direct call finds none and returns.
    auto *reply = qobject_cast<QNetworkReply *>(sender());
    if (!reply)
        return;
    QByteArray body = d->bodies.take(reply);
    const bool tooLarge = d->oversized.removeAll(reply) > 0;
    if (tooLarge) {
        emit error(tr("The server list is larger than %1 bytes.").arg(maximumBodySize));
    } else if (reply->error() != QNetworkReply::NoError) {
        emit error(reply->errorString());
    } else {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // A request can succeed with another status, such as 204, and bring no list.
        if (status == 200) {
            // Takes what is still unread in the reply. These bytes can cross the limit too, hence
            // the second check.
            body += reply->read(maximumBodySize + 1 - body.size());
            if (body.size() > maximumBodySize) {
                emit error(tr("The server list is larger than %1 bytes.").arg(maximumBodySize));
            } else if (const std::optional<QStringList> servers = parseList(body)) {
                emit listReceived(*servers);
            }
        } else {
            emit error(tr("Unexpected HTTP status code: %1").arg(status));
        }
    }
    // The reply is still emitting finished() here, so its deletion has to wait for the event loop.
    reply->deleteLater();
}

// Returns nullopt only when the body is not a JSON array, and has then emitted the error itself,
// so the caller adds nothing.
std::optional<QStringList> ServerListQuerier::parseList(const QByteArray &body)
{
    const QJsonDocument document = QJsonDocument::fromJson(body);
    if (!document.isArray()) {
        emit error(tr("Failed to parse json."));
        return std::nullopt;
    }
    QStringList servers;
    bool sawInvalid = false;
    const QJsonArray providers = document.array();
    for (const QJsonValue &provider : providers) {
        const QJsonValue jid = provider.toObject().value(QStringLiteral("jid"));
        if (provider.isObject() && jid.isString() && !jid.toString().isEmpty())
            servers.append(jid.toString());
        else
            sawInvalid = true;
    }
    // Bad entries are skipped as long as a good one is found: three entries, one of them without a
    // jid, give two servers. An empty array is a valid list of none and brings no error.
    if (servers.isEmpty() && sawInvalid)
        emit error(tr("Failed to parse any valid server JIDs from %1.").arg(d->listUrl.toDisplayString()));
    return servers;
}
