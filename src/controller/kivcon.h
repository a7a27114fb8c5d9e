#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>

class AlertManager;
class KivAccount;
class KivContactList;
class QMenuBar;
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
    KivContactList *contactList() const;
    QMenuBar *menuBar() const;
    // A plain function: a slot would need the account type complete down here.
    void setAccountsOrder(const QList<KivAccount *> &accounts);
    // Always false: there is no automatic updater.
    bool hasAutoUpdater() const { return false; }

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
    void openUri(const QString &uri);
    void recvNextEvent();
    void queueChanged();
    void raiseMainwin();
    void closeProgram();
    void startBounce();

private:
    class Private;
    QScopedPointer<Private> d;
};
