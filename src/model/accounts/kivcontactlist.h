#pragma once

#include "useraccount.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class AccountEnvironment;
class ChatSessionSettings;
class ContactTipSettings;
class EventSettings;
class KivAccount;
class KivContact;
class MessageSettings;
class OptionsTree;
class PgpSettings;
class PresenceSettings;
class ProxyManager;
class QTimer;
class RoomSettings;
class StatusSettings;

// Every account of the running profile and every contact of the enabled ones. Contacts
// enter and leave only inside a begin/end bulk-update pair.
class KivContactList : public QObject {
    Q_OBJECT

public:
    // Makes an account for a settings record; the account links itself into the list.
    using AccountCreator = std::function<KivAccount *(const UserAccount &)>;

    // The environment (the controller, in the program) reaches every account; without one the
    // accounts run with no windows, history or plug-ins.
    explicit KivContactList(AccountEnvironment *environment, QObject *parent = nullptr);
    ~KivContactList() override;

    AccountEnvironment *environment() const { return environment_; }
    // The environment's proxy profiles; null without them.
    ProxyManager *proxyManager() const;
    // The options the accounts and the windows over this list read: the environment's,
    // else the process-wide ones. Below, the accounts' topics.
    OptionsTree *options() const;
    const MessageSettings *messageSettings() const;
    const EventSettings *eventSettings() const;
    const PresenceSettings *presenceSettings() const;
    const RoomSettings *roomSettings() const;
    const PgpSettings *pgpSettings() const;
    StatusSettings *statusSettings() const;
    const ContactTipSettings *tipSettings() const;
    // What the accounts' conversations send of their own: receipt requests, chat states.
    const ChatSessionSettings *chatSessionSettings() const;
    // The controller's creator replaces the built-in one (which makes a plain account).
    void setAccountCreator(const AccountCreator &creator);

    const QList<KivAccount *> &accounts() const { return accounts_; }
    const QList<KivAccount *> &enabledAccounts() const { return enabledAccounts_; }
    const QList<KivContact *> &contacts() const { return contacts_; }
    KivAccount *defaultAccount() const;
    bool haveEnabledAccounts() const;
    bool haveActiveAccounts() const;
    KivAccount *getAccount(const QString &id) const;
    QList<UserAccount> accountSettingsList() const;
    int queueCount() const;
    KivAccount *accountWithEvent(bool includeDoNotDisturb) const;
    KivAccount *nextEventAccount() const;

    bool showAgents() const { return showAgents_; }
    bool showHidden() const { return showHidden_; }
    bool showSelf() const { return showSelf_; }
    bool showOffline() const { return showOffline_; }
    QString contactSortStyle() const { return contactSortStyle_; }

    void link(KivAccount *account);
    void unlink(KivAccount *account);
    // The account's older names for link() and unlink().
    void linkAccount(KivAccount *account) { link(account); }
    void unlinkAccount(KivAccount *account) { unlink(account); }

    void loadAccounts(const QList<UserAccount> &accounts);
    KivAccount *addAccount(const UserAccount &account);
    KivAccount *createAccount(const QString &name, const XMPP::Jid &jid, const QString &password, bool useHost,
        const QString &host, int port, UserAccount::SslMode securityMode, const QString &proxyId,
        const QString &tlsOverrideDomain, const QByteArray &tlsOverrideCert);
    KivAccount *createAccount(const UserAccount &account);
    void removeAccount(KivAccount *account);
    void setAccountsOrder(const QList<KivAccount *> &accounts);
    // Logs every account out as the program ends.
    void logoutAll();
    // logoutAll() ran: the program is ending.
    bool isEnding() const { return ending_; }
    // How long logoutAll() waits for accounts that never report their disconnection.
    void setLogoutTimeout(int ms);

signals:
    void showAgentsChanged(bool show);
    void showHiddenChanged(bool show);
    void showSelfChanged(bool show);
    void showOfflineChanged(bool show);
    void contactSortStyleChanged(const QString &style);
    void addedContact(KivContact *contact);
    void removedContact(KivContact *contact);
    void beginBulkContactUpdate();
    void endBulkContactUpdate();
    void rosterRequestFinished();
    void accountAdded(KivAccount *account);
    void accountCreated(KivAccount *account);
    void accountRemoved(KivAccount *account);
    void accountCountChanged();
    void accountActivityChanged();
    void accountFeaturesChanged();
    void queueChanged();
    void saveAccounts();
    // setAccountsOrder() moved an account.
    void accountsOrderChanged();
    void loadedAccounts();
    void gracefulDeinitFinished();
    void destroying();

public slots:
    void setShowAgents(bool show);
    void setShowHidden(bool show);
    void setShowSelf(bool show);
    void setShowOffline(bool show);
    void setContactSortStyle(const QString &style);
    void accountEnabledChanged();
    void accountAddedContact(KivContact *contact);
    void accountRemovedContact(KivContact *contact);
    void gracefulDeinitOnDisconnected();

private:
    KivAccount *loadAccount(const UserAccount &account);
    KivAccount *newAccount(const UserAccount &account);
    void addEnabledAccount(KivAccount *account);
    void removeEnabledAccount(KivAccount *account);
    void finishLogout();

    AccountEnvironment *environment_;
    QPointer<OptionsTree> options_;
    MessageSettings *messageSettings_;
    EventSettings *eventSettings_;
    PresenceSettings *presenceSettings_;
    RoomSettings *roomSettings_;
    PgpSettings *pgpSettings_;
    StatusSettings *statusSettings_;
    ContactTipSettings *tipSettings_;
    ChatSessionSettings *chatSessionSettings_;
    QList<KivAccount *> accounts_;
    QList<KivAccount *> enabledAccounts_;
    QList<KivContact *> contacts_;
    bool showAgents_ = false;
    bool showHidden_ = false;
    bool showSelf_ = false;
    bool showOffline_ = false;
    QString contactSortStyle_;
    int pendingLogouts_ = 0;
    bool ending_ = false;
    QList<KivAccount *> loggingOut_;
    QTimer *logoutTimer_;
    AccountCreator creator_;
};
