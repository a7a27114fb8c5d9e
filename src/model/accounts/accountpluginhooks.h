#pragma once

#include <QtCore/QByteArray>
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
    // Whether a plug-in encrypts what the account sends to this contact or room.
    virtual bool encryptsFor(KivAccount *, const XMPP::Jid &) { return false; }
    // Has the plug-in that encrypts for the contact or room seal a file for an encrypted
    // file link, with a key of its own: the AES-256-GCM ciphertext followed by its 16-byte
    // tag, and the 12-byte initialisation vector followed by the 32-byte key.
    virtual bool encryptFileFor(KivAccount *, const XMPP::Jid &, const QByteArray &, QByteArray *, QByteArray *)
    {
        return false;
    }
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
