#pragma once

#include <QtCore/QScopedPointer>

class ProxyLookup;
class QNetworkAccessManager;
class UserAccount;

namespace XMPP {
class Client;
}

// The network access of the account's HTTP uploads: the program's own, or one of the
// account's own that goes through the account's proxy when the settings ask for it.
class UploadNetworkAccess {
public:
    UploadNetworkAccess();
    ~UploadNetworkAccess();

    // Follows the settings; a null lookup means the program's proxy profiles.
    void apply(const UserAccount &settings, const ProxyLookup *lookup, XMPP::Client *client);
    // The account's own access, null while uploads use the program's.
    QNetworkAccessManager *proxiedAccess() const;

private:
    QScopedPointer<QNetworkAccessManager> proxied_;
};
