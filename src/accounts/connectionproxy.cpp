#include "connectionproxy.h"

#include "useraccount.h"

#include <QtCore/QUrlQuery>

XMPP::AdvancedConnector::Proxy proxyForConnection(
    const UserAccount &settings, const XMPP::Jid &jid, const ProxyLookup *lookup)
{
    XMPP::AdvancedConnector::Proxy proxy;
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
        return proxy;
    }
    if (profile.useAuth)
        proxy.setUserPass(profile.user, profile.pass);
    return proxy;
}
