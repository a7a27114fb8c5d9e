/*
 * Turns a stored proxy profile into the proxy object a connection needs: the connector's own kind
 * for XMPP, Qt's kind for HTTP. Both ways start from an id, which a lookup resolves to a
 * ProxyProfile, and end with no proxy when the id is empty or unknown. The profile's type then
 * decides which setters run.
 */
#include "connectionproxy.h"

#include "proxymanager.h"
#include "useraccount.h"

#include <QtCore/QUrlQuery>
#include <QtNetwork/QNetworkProxy>

ProxyManagerLookup::ProxyManagerLookup(ProxyManager *manager)
    : manager_(manager)
{
}

ProxyManagerLookup::~ProxyManagerLookup() = default;

bool ProxyManagerLookup::findProxy(const QString &id, ProxyProfile *profile) const
{
    // The pointer is guarded and turns null once the manager is deleted, so a lookup may outlive
    // it.
    if (!manager_)
        return false;
    const ProxyItem item = manager_->itemById(id);
    // An item without a type counts as not found, and the caller's profile is left untouched.
    if (item.type.isEmpty())
        return false;
    profile->type = item.type;
    profile->host = item.settings.host;
    profile->port = quint16(item.settings.port);
    profile->url = QUrl(item.settings.url);
    profile->useAuth = item.settings.useAuth;
    profile->user = item.settings.user;
    profile->pass = item.settings.pass;
    return true;
}

XMPP::AdvancedConnector::Proxy proxyForConnection(
    const UserAccount &settings, const XMPP::Jid &jid, const ProxyLookup *lookup)
{
    XMPP::AdvancedConnector::Proxy proxy;
    proxy.setPollInterval(30);
    ProxyProfile profile;
    // The order matters: the lookup is asked only when there is an id and a lookup to ask.
    if (settings.proxyId.isEmpty() || !lookup || !lookup->findProxy(settings.proxyId, &profile))
        return proxy;

    if (profile.type == QLatin1String("http")) {
        proxy.setHttpConnect(profile.host, profile.port);
    } else if (profile.type == QLatin1String("socks")) {
        proxy.setSocks(profile.host, profile.port);
    } else if (profile.type == QLatin1String("poll")) {
        QUrl url = profile.url;
        // A query already in the profile's URL is kept as it is. Otherwise one is built: with
        // useHost on, an empty host, port 5222 and the domain example.org, the server is
        // "example.org:5222"; with useHost off it is "example.org" alone.
        if (QUrlQuery(url).isEmpty()) {
            // The polling gateway learns from the query which server to reach.
            const QString server = settings.useHost ? (settings.host.isEmpty() ? jid.domain() : settings.host)
                    + QLatin1Char(':') + QString::number(settings.port)
                                                    : jid.domain();
            QUrlQuery query;
            query.addQueryItem(QStringLiteral("server"), server);
            url.setQuery(query);
        }
        proxy.setHttpPoll(profile.host, profile.port, url);
        // Replaces the interval of 30 set at the start, which the other types keep.
        proxy.setPollInterval(2);
    } else {
        // An unknown type connects without a proxy, and its login is not passed on.
        return proxy;
    }
    if (profile.useAuth)
        proxy.setUserPass(profile.user, profile.pass);
    return proxy;
}

QNetworkProxy httpProxyFor(const ProxyProfile &profile)
{
    // NoProxy is named outright because a default-constructed QNetworkProxy would follow the
    // application-wide proxy instead.
    QNetworkProxy proxy(QNetworkProxy::NoProxy);
    if (profile.type == QLatin1String("http"))
        proxy.setType(QNetworkProxy::HttpProxy);
    else if (profile.type == QLatin1String("socks"))
        proxy.setType(QNetworkProxy::Socks5Proxy);
    else
        return proxy;
    proxy.setHostName(profile.host);
    proxy.setPort(profile.port);
    if (profile.useAuth) {
        proxy.setUser(profile.user);
        proxy.setPassword(profile.pass);
    }
    return proxy;
}

QNetworkProxy programHttpProxy(ProxyManager *proxies)
{
    // The stored choice, read afresh: the options page writes it while the manager's own
    // copy of the choices is being replaced.
    const OptionsTree *tree = proxies ? proxies->options() : nullptr;
    // Without a manager or its options the id stays empty, which ends in no proxy below.
    const QString id = tree ? tree->getOption(QStringLiteral("proxy.Default"), QString()).toString() : QString();
    ProxyProfile profile;
    if (id.isEmpty() || !ProxyManagerLookup(proxies).findProxy(id, &profile))
        return QNetworkProxy(QNetworkProxy::NoProxy);
    return httpProxyFor(profile);
}
