#pragma once

#include "advancedconnector.h"
#include "jid.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

class ProxyManager;
class QNetworkProxy;
class UserAccount;

// One proxy profile of the proxy settings.
struct ProxyProfile {
    QString type; // "http", "socks" or "poll"
    QString host;
    quint16 port = 0;
    QUrl url;
    bool useAuth = false;
    QString user;
    QString pass;
};

// Finds a proxy profile by its id; the program's proxy settings answer.
class ProxyLookup {
public:
    virtual ~ProxyLookup() = default;
    virtual bool findProxy(const QString &id, ProxyProfile *profile) const = 0;
};

// The profiles of the program's proxy manager (not owned); none without one.
class ProxyManagerLookup : public ProxyLookup {
public:
    explicit ProxyManagerLookup(ProxyManager *manager);
    ~ProxyManagerLookup() override;
    bool findProxy(const QString &id, ProxyProfile *profile) const override;

private:
    QPointer<ProxyManager> manager_;
};

// The proxy an account connects through: none unless its ".proxy-id" names a profile
// the lookup knows (none without a lookup).
XMPP::AdvancedConnector::Proxy proxyForConnection(
    const UserAccount &settings, const XMPP::Jid &jid, const ProxyLookup *lookup);

// The profile as an HTTP client goes through it: an HTTP CONNECT or SOCKS5 proxy; a
// polling gateway carries XMPP only, so HTTP behind one goes direct.
QNetworkProxy httpProxyFor(const ProxyProfile &profile);

// The proxy the program as a whole goes through (the choice for "Default" among the
// manager's profiles), read from the stored choice; no proxy when none is chosen, its
// profile is gone or there is no manager.
QNetworkProxy programHttpProxy(ProxyManager *proxies);
