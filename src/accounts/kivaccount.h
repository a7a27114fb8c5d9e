#pragma once

#include "encryptionhandler.h"
#include "jid.h"
#include "message.h"
#include "status.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "xmlring.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class AccountPrompts;
class EventQueue;
class KivContact;
class KivContactList;
class PasswordStore;
class ReconnectClock;
class QWidget;
class TabManager;

namespace XMPP {
class Client;
class ClientStream;
class RosterItem;
} // namespace XMPP

// One XMPP account of the user: its settings, its session object, its contacts and its
// unread events. Logging in and everything on the wire build on this.
class KivAccount : public QObject, public XMPP::EncryptionHandler {
    Q_OBJECT

public:
    KivAccount(const UserAccount &account, KivContactList *parent, TabManager *tabManager);
    ~KivAccount() override;

    virtual void setUserAccount(const UserAccount &account);
    UserAccount storedSettings() const;
    // Refreshes the roster cache inside the record first.
    const UserAccount &userAccount() const;

    void setEnabled(bool enabled = true);
    bool enabled() const;

    XMPP::Client *client() const;
    const XMPP::Jid &jid() const;
    QString name() const;
    XMPP::Status status() const;
    static XMPP::Status statusAfterLogout();
    EventQueue *eventQueue() const;
    QList<KivContact *> contacts() const;
    KivContactList *contactList() const;
    bool isActive() const;
    bool isConnected() const;
    bool loggedIn() const;
    bool isAvailable() const;

    bool ensureConnected(QWidget *parent);
    void setNick(const QString &nick);
    QString nick() const;
    void notifyContactUpdate(const UserListItem &item, const QString &resource = QString(), bool fromPresence = false);
    // The user-list items of a JID, compared without resource.
    QList<UserListItem *> findRelevant(const XMPP::Jid &jid) const;
    UserListItem *find(const XMPP::Jid &jid) const;

    QList<XmlRing::Entry> xmlRingEntries() const;

    // Who answers the password prompt and certificate questions; dialogs when unset.
    void setPrompts(AccountPrompts *prompts);
    // Runs the waits of the reconnection schedule; real timers when unset.
    void setReconnectClock(ReconnectClock *clock);

    // How long the server may stay silent before the stream asks for a sign of life, and
    // how long the answer may take; used from the next login on.
    void setLivenessCheck(int intervalMs, int timeoutMs);

    void login();
    void logout(bool fast, const XMPP::Status &status);
    // Sends an available status, logging in first when needed; an offline one logs out.
    void setStatus(const XMPP::Status &status, bool withPriority = false);
    void commitStatus(const XMPP::Status &status, bool withPriority);
    QString lastConnectionError() const;
    // -1 while no reconnection is scheduled.
    int reconnectAttempt() const;
    bool reconnectPending() const;
    // The wait before the attempt of that index, in milliseconds.
    static int reconnectDelay(int attempt);

    // Whether secrets may go to the unprotected file store when no keychain answers;
    // only the user's explicit choice turns it on.
    void setPasswordFileStoreAllowed(bool allowed);
    // Puts the password, the SCRAM salted password and the TURN password of the
    // settings into the keychain (service "xmpp", key the bare JID).
    void savePassword();
    PasswordStore *passwordStore() const;
    static QString saltedPasswordKey(const XMPP::Jid &jid);
    static QString stunPasswordKey(const XMPP::Jid &jid);

    bool decryptMessageElement(QDomElement &message) override;
    bool encryptMessageElement(QDomElement &message) override;

signals:
    void accountDestroyed();
    void connectionError(const QString &errorInfo);
    void disconnected();
    void reconnecting();
    void updatedActivity();
    void updatedAccount();
    void queueChanged();
    void updateContact(const UserListItem &item);
    void updateContact(const XMPP::Jid &jid);
    void updateContact(const XMPP::Jid &jid, bool fromPresence);
    void removeContact(const XMPP::Jid &jid);
    void nickChanged();
    void pgpKeyChanged();
    void encryptedMessageSent(int, bool, int, const QString &);
    void enabledChanged();
    void startBounce();
    void addedContact(KivContact *contact);
    void removedContact(KivContact *contact);
    void beginBulkContactUpdate();
    void endBulkContactUpdate();
    void rosterRequestFinished();

public slots:
    void optionsUpdate();
    // Sends a message of a chat window; false when it could not go out. With log set it
    // belongs in the history, which is not kept yet.
    bool dj_sendMessage(const XMPP::Message &message, bool log = true);
    void fastLogout();
    void reconnect();

private slots:
    void client_rosterItemAdded(const XMPP::RosterItem &item);
    void client_rosterItemUpdated(const XMPP::RosterItem &item);
    void client_rosterItemRemoved(const XMPP::RosterItem &item);
    void client_debugText(const QString &text);

private:
    class Private;
    Private *d;
};
