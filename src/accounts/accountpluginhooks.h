#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

class KivAccount;
class QDomElement;

namespace XMPP {
class Client;
class Jid;
} // namespace XMPP

// What the plug-in host hears from every account; the host sits above the accounts, and
// the controller hands it to them through the account environment.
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
    // True when a plug-in takes the incoming message, which then shows nowhere.
    virtual bool filterIncomingMessage(KivAccount *, const QString &, const QString &, const QString &)
    {
        return false;
    }
    // True when a plug-in drops the outgoing message; body and subject may be rewritten.
    virtual bool filterOutgoingMessage(KivAccount *, const XMPP::Jid &, QString &, const QString &, QString &)
    {
        return false;
    }
    // The features the enabled plug-ins announce.
    virtual QStringList features() { return {}; }
};
