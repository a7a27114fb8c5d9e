#pragma once

class KivAccount;
class QDomElement;

namespace XMPP {
class Client;
}

// What the plug-in host hears from every account; the host sits above the accounts and
// installs itself with KivAccount::setPluginHooks.
class AccountPluginHooks {
public:
    virtual ~AccountPluginHooks() = default;

    // Right after the account has made its client session.
    virtual void accountCreated(KivAccount *account, XMPP::Client *client) = 0;
    // A login passed its checks and is about to build the connection.
    virtual void beforeLogin(KivAccount *account) = 0;
    // An active account starts logging out.
    virtual void loggingOut(KivAccount *account) = 0;
    virtual bool decryptElement(KivAccount *account, QDomElement &message) = 0;
    virtual bool encryptElement(KivAccount *account, QDomElement &message) = 0;
};
