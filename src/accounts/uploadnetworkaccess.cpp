#include "uploadnetworkaccess.h"

#include "client.h"
#include "connectionproxy.h"
#include "httpfileuploadmanager.h"
#include "httpstrust.h"
#include "useraccount.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>

namespace {

// The proxy of the profile as an HTTP client uses it; a polling gateway is no proxy for
// other traffic, so uploads behind one go direct.
QNetworkProxy uploadProxy(const ProxyProfile &profile)
{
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

} // namespace

UploadNetworkAccess::UploadNetworkAccess(KivAccount *account)
    : account_(account)
{
}

UploadNetworkAccess::~UploadNetworkAccess() = default;

void UploadNetworkAccess::apply(const UserAccount &settings, const ProxyLookup *lookup, XMPP::Client *client)
{
    XMPP::HttpFileUploadManager *uploads = client->httpFileUploadManager();
    if (!settings.useProxyForUpload || settings.proxyId.isEmpty()) {
        uploads->setNetworkAccessManager(nullptr);
        proxied_.reset();
        return;
    }
    if (!proxied_) {
        proxied_.reset(new QNetworkAccessManager);
        KivAccount *account = account_;
        auto *trust = new HttpsTrust([account] { return QList<KivAccount *> { account }; }, proxied_.data());
        trust->watch(proxied_.data());
    }
    if (!lookup)
        lookup = programProxyLookup();
    // As for the login: a profile that is gone means no proxy.
    ProxyProfile profile;
    proxied_->setProxy(lookup && lookup->findProxy(settings.proxyId, &profile) ? uploadProxy(profile)
                                                                               : QNetworkProxy(QNetworkProxy::NoProxy));
    uploads->setNetworkAccessManager(proxied_.data());
}

QNetworkAccessManager *UploadNetworkAccess::proxiedAccess() const
{
    return proxied_.data();
}
