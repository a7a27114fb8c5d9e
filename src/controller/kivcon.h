#pragma once

#include "status.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>

#include <functional>

class AlertManager;
class KivAccount;
class KivContactList;
class PopupManager;
class QMenuBar;
class QUrl;
class QWidget;
class UserAccount;

// The application controller of one running profile: the signals and accessors the rest
// of the program uses. What needs the accounts, the contact list and the windows (the
// start-up sequence, the accounts file) is the profile session's part, which lives in a
// library above the accounts and is installed right after the controller is created.
class KivCon : public QObject {
    Q_OBJECT

public:
    class Session {
    public:
        virtual ~Session() = default;
        virtual bool init() = 0;
        virtual KivAccount *createAccount(const UserAccount &account) = 0;
        virtual KivContactList *contactList() const = 0;
        virtual QWidget *mainWindow() const = 0;
        virtual void saveAccounts() = 0;
        virtual void setAccountsOrder(const QList<KivAccount *> &accounts) = 0;
        virtual void checkAccountsEmpty() = 0;
        // An account's settings (or only its activity) changed; sender is the account.
        virtual void accountChanged(QObject *sender, bool settingsChanged) = 0;

        // Global status, idle time, sleep and wake.
        virtual void setGlobalStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus) = 0;
        virtual void statusMenuChanged(int type, bool forceDialog) = 0;
        virtual void setStatusMessage(const QString &message) = 0;
        virtual void setStatusFromCommandline(const QString &status, const QString &message) = 0;
        virtual QString currentStatusMessage() const = 0;
        virtual int currentStatusType() const = 0;
        virtual int idleSeconds() const = 0;
        virtual void doSleep() = 0;
        virtual void doWakeup() = 0;
        // Events and links.
        virtual void openUri(const QUrl &uri) = 0;
        virtual void recvNextEvent() = 0;
        virtual void queueChanged() = 0;
        virtual void optionChanged(const QString &option) = 0;
        // Logs every account off and calls done when all are off.
        virtual void gracefulDeinit(const std::function<void()> &done) = 0;
        // False when the user keeps the profile running.
        virtual bool prepareProfileChange() = 0;
    };

    explicit KivCon(QObject *parent = nullptr);
    ~KivCon() override;

    // Takes ownership; the session part is deleted before the rest of the controller.
    void setSession(Session *session);
    Session *session() const;

    // Starts the profile named by the active profile name; false ends the session at once.
    bool init();
    KivAccount *createAccount(const UserAccount &account);

    AlertManager *alertManager() const;
    // Passive popups; the profile session creates the manager and owns it.
    PopupManager *popupManager() const;
    void setPopupManager(PopupManager *manager);
    KivContactList *contactList() const;
    QMenuBar *menuBar() const;
    // A plain function: a slot would need the account type complete down here.
    void setAccountsOrder(const QList<KivAccount *> &accounts);
    // Always false: there is no automatic updater.
    bool hasAutoUpdater() const { return false; }

    // The protocol features every account announces, in their fixed order.
    static QStringList clientFeatureList();

    QString currentStatusMessage() const;
    // A status type number; offline when no account is logged in.
    int currentStatusType() const;
    int idleSeconds() const;

    // Program-wide dialogs, found again by class name and deleted at shut-down.
    void trackDialog(QWidget *dialog);
    void untrackDialog(QWidget *dialog);
    QWidget *findDialog(const char *className) const;
    // Deletes the dialogs still registered, first to last.
    void deleteDialogs();

    // Recently used addresses, newest first: browsed services (kept in the options and
    // in memory) and joined rooms.
    void rememberServiceDiscoveryJid(const QString &jid);
    QStringList serviceDiscoveryRecentJids() const;
    void rememberRecentBrowse(const QString &jid);
    QStringList recentBrowseList() const;
    void rememberRecentRoom(const QString &jid);
    QStringList recentRooms() const;
    void forgetRecentRoom(const QString &jid);

    void gracefulDeinit(const std::function<void()> &done);
    bool isQuitting() const;

signals:
    void quit(int code);
    void accountAdded(KivAccount *account);
    void accountUpdated(KivAccount *account);
    void accountRemoved(KivAccount *account);
    void accountCountChanged();
    void accountActivityChanged();
    void emitOptionsUpdate();
    void statusMessageChanged(const QString &message);

public slots:
    void checkAccountsEmpty();
    void ka_updatedActivity();
    void ka_updatedAccount();
    void saveAccounts();
    void setStatusFromCommandline(const QString &status, const QString &message);
    void setGlobalStatus(const XMPP::Status &status, bool withPriority = false, bool isManualStatus = false);
    // A status type number from the main window's status menu.
    void statusMenuChanged(int type, bool forceDialog = false);
    void setStatusMessage(const QString &message);
    void doSleep();
    void doWakeup();
    void optionChanged(const QString &option);
    void openUri(const QString &uri);
    void openUri(const QUrl &uri);
    void recvNextEvent();
    void queueChanged();
    void raiseMainwin();
    void closeProgram();
    void aboutToQuit();
    void changeProfile();
    void startBounce();

private:
    class Private;
    QScopedPointer<Private> d;
};
