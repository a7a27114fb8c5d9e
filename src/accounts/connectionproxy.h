#pragma once

#include "advancedconnector.h"
#include "jid.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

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

// The proxy an account connects through: none unless its ".proxy-id" names a profile
// the lookup knows.
XMPP::AdvancedConnector::Proxy proxyForConnection(
    const UserAccount &settings, const XMPP::Jid &jid, const ProxyLookup *lookup);
