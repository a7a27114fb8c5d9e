#pragma once

#include "kivcon.h"

#include <QtCore/QObject>

class IconSelectPopup;
class KivConEvents;
class KivConServices;
class KivConStatus;
class KivThemeManager;
class MainWin;
class OptionsTree;
class QTimer;
class TabManager;

// The profile session's part of the controller: the start-up sequence that creates the
// managers, the main window and the accounts, and the accounts file.
class KivConSession : public QObject, public KivCon::Session {
    Q_OBJECT

public:
    // Installs itself as the controller's session part; the controller owns it.
    explicit KivConSession(KivCon *controller);
    ~KivConSession() override;

    bool init() override;
    KivAccount *createAccount(const UserAccount &account) override;
    KivContactList *contactList() const override;
    QWidget *mainWindow() const override;
    void saveAccounts() override;
    void setAccountsOrder(const QList<KivAccount *> &accounts) override;
    void checkAccountsEmpty() override;
    void accountChanged(QObject *sender, bool settingsChanged) override;

    void setGlobalStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus) override;
    void statusMenuChanged(int type, bool forceDialog) override;
    void setStatusMessage(const QString &message) override;
    void setStatusFromCommandline(const QString &status, const QString &message) override;
    QString currentStatusMessage() const override;
    int currentStatusType() const override;
    int idleSeconds() const override;
    void doSleep() override;
    void doWakeup() override;
    void openUri(const QUrl &uri) override;
    void recvNextEvent() override;
    void queueChanged() override;
    void optionChanged(const QString &option) override;
    void gracefulDeinit(const std::function<void()> &done) override;
    bool prepareProfileChange() override;
    // Answers the question whether to disconnect before a change of profile; a box
    // when unset.
    void setDisconnectQuestion(const std::function<bool()> &question);

    // Both exist from init() on.
    KivConStatus *globalStatus() const;
    KivConEvents *events() const;
    // The capabilities cache from construction on, the rest from init() on.
    KivConServices *services() const;
    // The emoticon picker whose recent items outlive the session.
    IconSelectPopup *emoticonPicker() const;

    TabManager *tabManager() const;
    KivThemeManager *themeManager() const;
    OptionsTree *accountTree() const;
    QString accountsFilePath() const;
    // Account changes within this delay make one write of the accounts file.
    void setSaveDelay(int msecs);
    // The point size of the small labels: two below the application font, at least 7.
    static int smallFontSize(int applicationPointSize);
    // No history database exists for a session without an enabled account.
    bool wantsHistory() const;

public slots:
    // A composing message window with no recipient for the default account.
    void doNewBlankMessage();

signals:
    void accountsWritten();

private:
    void loadAccounts();
    void autoLogin(KivAccount *account);

    class Private;
    Private *d;
};
