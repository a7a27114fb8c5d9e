/*
 * Translates an account's proxy choice into the settings the connector understands. The account's
 * proxy id is looked up, by default in the program's proxy manager, and the profile's type decides
 * which setter is used. An empty id, an unknown id or an unknown type yields a proxy with no host
 * set, which means a direct connection.
 */
#include "connectionproxy.h"

#include "proxymanager.h"
#include "useraccount.h"

#include <QtCore/QUrlQuery>

namespace {

class ProgramProxyLookup : public ProxyLookup {
public:
    bool findProxy(const QString &id, ProxyProfile *profile) const override
    {
        const ProxyItem item = ProxyManager::instance()->itemById(id);
        // An item without a type stands for an id that was not found; the profile is then left
        // untouched.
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
};

} // namespace

const ProxyLookup *programProxyLookup()
{
    // Built on first use and shared from then on, so callers must not delete it.
    static const ProgramProxyLookup lookup;
    return &lookup;
}

XMPP::AdvancedConnector::Proxy proxyForConnection(
    const UserAccount &settings, const XMPP::Jid &jid, const ProxyLookup *lookup)
{
    XMPP::AdvancedConnector::Proxy proxy;
    if (!lookup)
        lookup = programProxyLookup();
    proxy.setPollInterval(30);
    ProxyProfile profile;
    if (settings.proxyId.isEmpty() || !lookup || !lookup->findProxy(settings.proxyId, &profile))
        return proxy;

    if (profile.type == QLatin1String("http")) {
        proxy.setHttpConnect(profile.host, profile.port);
    } else if (profile.type == QLatin1String("socks")) {
        proxy.setSocks(profile.host, profile.port);
    } else if (profile.type == QLatin1String("poll")) {
        QUrl url = profile.url;
        // A query already in the profile's URL is kept. Otherwise, with a manual host left empty,
        // domain example.org and port 5222, it becomes server=example.org:5222; without a manual
        // host it is just the domain, with no port.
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
        proxy.setPollInterval(2);
    } else {
        // Leaves before the credentials are set, so an unknown type passes none on.
        return proxy;
    }
    if (profile.useAuth)
        proxy.setUserPass(profile.user, profile.pass);
    return proxy;
}
