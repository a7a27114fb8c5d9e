#pragma once

#include "advancedconnector.h"
#include "jid.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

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

// The program's proxy profiles (ProxyManager), the lookup used when none is given.
const ProxyLookup *programProxyLookup();

// The proxy an account connects through: none unless its ".proxy-id" names a profile
// the lookup (the program's profiles when null) knows.
XMPP::AdvancedConnector::Proxy proxyForConnection(
    const UserAccount &settings, const XMPP::Jid &jid, const ProxyLookup *lookup);

// The profile as an HTTP client goes through it: an HTTP CONNECT or SOCKS5 proxy; a
// polling gateway carries XMPP only, so HTTP behind one goes direct.
QNetworkProxy httpProxyFor(const ProxyProfile &profile);

// The proxy the program as a whole goes through (the choice for "Default"), read from the
// stored choice; no proxy when none is chosen or its profile is gone.
QNetworkProxy programHttpProxy();
