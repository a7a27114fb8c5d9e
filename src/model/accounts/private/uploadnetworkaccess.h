#pragma once

#include <QtCore/QScopedPointer>

class HttpsTrust;
class KivAccount;
class ProxyLookup;
class QNetworkAccessManager;
class UserAccount;

namespace XMPP {
class Client;
}

// The network access of the account's HTTP uploads: the program's own, or one of the
// account's own that goes through the account's proxy when the settings ask for it, and
// trusts the server's certificates as the account does.
class UploadNetworkAccess {
public:
    explicit UploadNetworkAccess(KivAccount *account);
    ~UploadNetworkAccess();

    // Follows the settings and the proxy profiles of the lookup; none without one.
    void apply(const UserAccount &settings, const ProxyLookup *lookup, XMPP::Client *client);
    // The account's own access, null while uploads use the program's.
    QNetworkAccessManager *proxiedAccess() const;

private:
    KivAccount *account_;
    QScopedPointer<QNetworkAccessManager> proxied_;
};
