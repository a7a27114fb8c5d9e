#pragma once

#include "status.h"
#include "statushost.h"

#include <QtCore/QObject>

class Idle;
class KivCon;
class KivContactList;
class KivOptions;
class StatusSettings;

// The status of all accounts at once: the main window's status menu, the command line,
// the user's idle time, and the system going to sleep and waking up. It is the status
// menus' and dialogs' host: the all-accounts dialogs register with the controller.
class KivConStatus : public StatusHost {
    Q_OBJECT

public:
    KivConStatus(KivCon *controller, KivContactList *contactList, QObject *parent = nullptr);
    ~KivConStatus() override;

    // The automatic-status level for an idle time: 0 none, 1 away, 2 extended away,
    // 3 offline; follows the options read by refreshAutoAway().
    int idleLevel(int seconds) const;
    int idleSeconds() const { return idleSeconds_; }
    QString currentStatusMessage() const override;
    int currentStatusType() const override;
    void trackDialog(QWidget *dialog) override;
    void untrackDialog(QWidget *dialog) override;
    bool canEditPresets() const override { return true; }
    void editPresets() override;
    const StatusSettings *statusSettings() const override;
    // What the main window's status button shows: a status type, or -1 while connecting.
    int mainWindowStatus() const;

    // The idle watcher; tests give it a source and a clock of their own.
    Idle *idleWatcher() const { return idle_; }
    // How long after a wake the accounts reconnect.
    void setWakeupDelay(int msecs);

public slots:
    void setGlobalStatus(const XMPP::Status &status, bool withPriority = false, bool isManualStatus = false);
    void statusMenuChanged(int type, bool forceDialog = false);
    void setStatusMessage(const QString &message);
    void setStatusFromCommandline(const QString &status, const QString &message);
    // The status dialog, prefilled from the preset of that name.
    void showStatusDialog(const QString &presetName);
    void secondsIdle(int seconds);
    // Re-reads the automatic-status options and starts or stops the idle watcher.
    void refreshAutoAway();
    void doSleep();
    void doWakeup();
    void networkSessionOpened();
    void proceedWithSleep();
    void updateMainwinStatus();

signals:
    void statusMessageChanged(const QString &message);
    // The all-accounts status dialog is wanted, prefilled with the status; it answers
    // through setGlobalStatus.
    void statusDialogRequested(const XMPP::Status &remembered, bool withPriority);
    void mainWindowStatusChanged(int status);

private:
    struct AutoAway {
        bool useOffline = false;
        bool useNotAvailable = false;
        bool useAway = false;
        bool xaInMenu = false;
        int offlineAfter = 0;
        int notAvailableAfter = 0;
        int awayAfter = 0;
        bool lastActivity = false;
    };

    KivCon *controller_;
    KivOptions *options_;
    StatusSettings *statusSettings_;
    KivContactList *contactList_;
    Idle *idle_;
    AutoAway autoAway_;
    int wakeupDelay_ = 3000;
    int idleSeconds_ = 0;
    bool idleRunning_ = false;
    bool wakeupPending_ = false;
};
