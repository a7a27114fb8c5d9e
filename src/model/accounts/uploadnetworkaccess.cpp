/*
 * Points the client's HTTP uploads at a network access manager kept here while the account's
 * settings ask for a proxy, and withdraws it when they don't.
 */
#include "uploadnetworkaccess.h"

#include "client.h"
#include "connectionproxy.h"
#include "httpfileuploadmanager.h"
#include "httpstrust.h"
#include "useraccount.h"

#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkProxy>

UploadNetworkAccess::UploadNetworkAccess(KivAccount *account)
    : account_(account)
{
}

UploadNetworkAccess::~UploadNetworkAccess() = default;

void UploadNetworkAccess::apply(const UserAccount &settings, const ProxyLookup *lookup, XMPP::Client *client)
{
    XMPP::HttpFileUploadManager *uploads = client->httpFileUploadManager();
    if (!settings.useProxyForUpload || settings.proxyId.isEmpty()) {
        // Withdrawn first, so the uploads never hold a pointer to a manager already destroyed.
        uploads->setNetworkAccessManager(nullptr);
        proxied_.reset();
        return;
    }
    // Made once; later calls only set the proxy anew.
    if (!proxied_) {
        proxied_.reset(new QNetworkAccessManager);
        KivAccount *account = account_;
        auto *trust = new HttpsTrust([account] { return QList<KivAccount *> { account }; }, proxied_.data());
        trust->watch(proxied_.data());
    }
    // As for the login: a profile that is gone means no proxy.
    ProxyProfile profile;
    // A null lookup also ends in NoProxy, which, unlike Qt's default proxy type, keeps an
    // application-wide proxy out.
    proxied_->setProxy(lookup && lookup->findProxy(settings.proxyId, &profile) ? httpProxyFor(profile)
                                                                               : QNetworkProxy(QNetworkProxy::NoProxy));
    uploads->setNetworkAccessManager(proxied_.data());
}

// Null unless the last apply() chose a proxy.
QNetworkAccessManager *UploadNetworkAccess::proxiedAccess() const
{
    return proxied_.data();
}
