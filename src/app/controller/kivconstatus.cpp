/*
 * Spreads one status over the accounts and sums their states up into one for the program. Menu,
 * command line, message changes and sleep all end in setGlobalStatus(), which decides which
 * accounts follow; choices that need a dialog leave as statusDialogRequested() instead. Idle time
 * takes its own path: secondsIdle() turns it into a level and each account applies that. The
 * limits are copies made by refreshAutoAway(), which must run before idle time is watched and
 * again after the options change.
 */
#include "kivconstatus.h"

#include "idle.h"
#include "kivaccount.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "statuspreset.h"
#include "statussettings.h"
#include "statustype.h"
#include "systemwatch.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

Q_LOGGING_CATEGORY(lcGlobalStatus, "kivora.status")

namespace {

// The name in the "ask-for-message-on-" options; invisible has none.
QString menuTypeName(int type)
{
    // The range test keeps the cast in statusMenuChanged()'s option lookup valid. An empty name
    // means that no option is asked and the type is applied at once.
    if (type < XMPP::Status::Offline || type > XMPP::Status::FreeForChat || type == XMPP::Status::Invisible)
        return QString();
    return XMPP::Status(XMPP::Status::Type(type)).typeString();
}

// An available status with empty show and text and priority 0.
XMPP::Status plainStatus()
{
    return XMPP::Status(QString(), QString(), 0, true);
}

} // namespace

// The controller may be null. StatusSettings is built from options_, so options_ has to be
// declared before statusSettings_ in the class.
KivConStatus::KivConStatus(KivCon *controller, KivContactList *contactList, QObject *parent)
    : StatusHost(parent)
    , controller_(controller)
    // Without a program (a window tried alone) the process-wide tree.
    , options_(controller ? controller->options() : KivOptions::instance())
    , statusSettings_(new StatusSettings(options_, this))
    , contactList_(contactList)
    , idle_(new Idle)
{
    // Made without a parent above; from here on it is deleted together with this object.
    idle_->setParent(this);
    connect(idle_, &Idle::secondsIdle, this, &KivConStatus::secondsIdle);
}

const StatusSettings *KivConStatus::statusSettings() const
{
    return statusSettings_;
}

void KivConStatus::editPresets()
{
    controller_->doStatusPresets();
}

KivConStatus::~KivConStatus()
{
    // As a child, idle_ is deleted only after this body, so it is still there to be stopped.
    idle_->stop();
}

void KivConStatus::setWakeupDelay(int msecs)
{
    // Counts from the next doWakeup(); a wait already running keeps its delay.
    wakeupDelay_ = msecs;
}

void KivConStatus::setGlobalStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus)
{
    const QList<KivAccount *> accounts = contactList_->enabledAccounts();
    // The first pass only finds out whether any account is active. If one of three is, the status
    // goes to that one and the other two stay as they are; if none is, it goes to all three.
    bool allInactive = true;
    for (KivAccount *account : accounts) {
        if (account->isActive())
            allInactive = false;
    }
    for (KivAccount *account : accounts) {
        if (!allInactive && !account->isActive())
            continue;
        // Going offline reaches even the accounts that ignore global actions: away skips them,
        // offline does not.
        if (account->storedSettings().ignoreGlobalActions && status.type() != XMPP::Status::Offline)
            continue;
        account->setStatus(status, withPriority, isManualStatus);
    }
    emit statusMessageChanged(status.status());
}

void KivConStatus::statusMenuChanged(int type, bool forceDialog)
{
    const QString name = forceDialog ? QString() : menuTypeName(type);
    if (forceDialog
        || (!name.isEmpty()
            && options_->getOption(QStringLiteral("options.status.ask-for-message-on-") + name).toBool())) {
        // Nothing is set or remembered on this path; the choice made in the dialog decides.
        emit statusDialogRequested(lastUsedStatus(type), hasLastPriority());
        return;
    }

    XMPP::Status status;
    if (type == XMPP::Status::Offline) {
        status = KivAccount::statusAfterLogout();
    } else if (type == XMPP::Status::Invisible) {
        // Invisible is an available status with a flag on it.
        status = plainStatus();
        status.setIsInvisible(true);
    } else {
        status = XMPP::Status(XMPP::Status::Type(type), QString(), 0);
    }
    // With this option on, the chosen type becomes the remembered one, and the old message and
    // priority are emptied because the menu supplies neither.
    if (options_->getOption(QStringLiteral("options.status.last-overwrite.by-status")).toBool()) {
        KivOptions *options = options_;
        options->setOption(QStringLiteral("options.status.last-priority"), QString());
        options->setOption(QStringLiteral("options.status.last-message"), QString());
        options->setOption(QStringLiteral("options.status.last-status"), status.typeString());
    }
    setGlobalStatus(status, false, true);
}

void KivConStatus::showStatusDialog(const QString &presetName)
{
    StatusPreset preset;
    preset.fromOptions(options_, presetName);
    // A preset without a priority sends 0 and false, one with priority 0 sends 0 and true, so the
    // dialog can tell them apart.
    const std::optional<int> priority = preset.priority();
    emit statusDialogRequested(
        XMPP::Status(preset.status(), preset.message(), priority ? *priority : 0), priority.has_value());
}

void KivConStatus::trackDialog(QWidget *dialog)
{
    if (controller_)
        controller_->trackDialog(dialog);
}

void KivConStatus::untrackDialog(QWidget *dialog)
{
    if (controller_)
        controller_->untrackDialog(dialog);
}

void KivConStatus::setStatusMessage(const QString &message)
{
    XMPP::Status status = plainStatus();
    // Only the text changes; the type stays what the accounts show now, which is offline when none
    // is logged in.
    status.setType(XMPP::Status::Type(currentStatusType()));
    status.setStatus(message);
    setGlobalStatus(status, false, true);
}

void KivConStatus::setStatusFromCommandline(const QString &name, const QString &message)
{
    options_->setOption(QStringLiteral("options.status.last-message"), message);
    XMPP::Status status = plainStatus();
    status.setType(name);
    status.setStatus(message);
    setGlobalStatus(status, false, true);
}

QString KivConStatus::currentStatusMessage() const
{
    for (KivAccount *account : contactList_->enabledAccounts()) {
        if (account->loggedIn())
            return account->status().status();
    }
    return QString();
}

int KivConStatus::currentStatusType() const
{
    int type = XMPP::Status::Offline;
    // The loop does not stop at a match, so the last logged-in account decides: away followed by
    // online gives online.
    for (KivAccount *account : contactList_->enabledAccounts()) {
        if (account->loggedIn())
            type = statusTypeOf(account->status());
    }
    return type;
}

int KivConStatus::mainWindowStatus() const
{
    // The marker -2 means that no account is logged in and never leaves this method. The caller
    // then gets -1 if some account is active, otherwise offline.
    int value = -2;
    bool anyActive = false;
    for (KivAccount *account : contactList_->enabledAccounts()) {
        if (account->loggedIn())
            value = statusTypeOf(account->status());
        anyActive = anyActive || account->isActive();
    }
    if (value != -2)
        return value;
    return anyActive ? -1 : int(XMPP::Status::Offline);
}

void KivConStatus::updateMainwinStatus()
{
    emit mainWindowStatusChanged(mainWindowStatus());
}

void KivConStatus::refreshAutoAway()
{
    autoAway_.useOffline = statusSettings_->autoOffline();
    autoAway_.useNotAvailable = statusSettings_->autoExtendedAway();
    autoAway_.useAway = statusSettings_->autoAway();
    autoAway_.xaInMenu = statusSettings_->offersExtendedAway();
    autoAway_.offlineAfter = statusSettings_->offlineAfter();
    autoAway_.notAvailableAfter = statusSettings_->extendedAwayAfter();
    autoAway_.awayAfter = statusSettings_->awayAfter();
    autoAway_.lastActivity = options_->getOption(QStringLiteral("options.service-discovery.last-activity")).toBool();

    // The last-activity option alone keeps the watch running, though it changes no status, because
    // idleSeconds_ is filled only by its reports.
    const bool wanted
        = autoAway_.useAway || autoAway_.useNotAvailable || autoAway_.useOffline || autoAway_.lastActivity;
    if (wanted && !idleRunning_) {
        idle_->start();
        idleRunning_ = true;
    } else if (!wanted) {
        idle_->stop();
        idleRunning_ = false;
        // No further report would correct the old value once the watch has stopped.
        idleSeconds_ = 0;
    }
}

int KivConStatus::idleLevel(int seconds) const
{
    // Whole minutes count: 299 seconds are 4 minutes, so a limit of 5 is met at 300. The strongest
    // level is tested first; with limits of 5, 15 and 30 minutes, 20 minutes give level 2. A limit
    // of 0 switches its level off.
    const int minutes = seconds / 60;
    const AutoAway &a = autoAway_;
    if (a.useOffline && a.offlineAfter > 0 && minutes >= a.offlineAfter)
        return 3;
    if (a.useNotAvailable && a.xaInMenu && a.notAvailableAfter > 0 && minutes >= a.notAvailableAfter)
        return 2;
    if (a.useAway && a.awayAfter > 0 && minutes >= a.awayAfter)
        return 1;
    return 0;
}

void KivConStatus::secondsIdle(int seconds)
{
    idleSeconds_ = seconds;
    // Level 0 is passed on too, which is how accounts learn that the user is back.
    const int level = idleLevel(seconds);
    for (KivAccount *account : contactList_->enabledAccounts()) {
        if (!account->storedSettings().ignoreGlobalActions)
            account->applyIdleStatus(level);
    }
}

void KivConStatus::doSleep()
{
    setGlobalStatus(XMPP::Status(XMPP::Status::Offline, tr("Computer went to sleep"), 0));
}

void KivConStatus::proceedWithSleep()
{
    // One account still logged in ends the check, so only a call made after the last has gone off
    // gets through.
    for (KivAccount *account : contactList_->enabledAccounts()) {
        if (account->loggedIn())
            return;
    }
    // logind's delay lock goes once the sleep notice has been handled; nothing more to
    // tell it here.
    qCDebug(lcGlobalStatus, "every account is off, the system may sleep");
}

void KivConStatus::doWakeup()
{
    // Two wake-ups within the delay start two timers, but the first to fire clears the flag and
    // the second does nothing.
    wakeupPending_ = true;
    QTimer::singleShot(wakeupDelay_, this, &KivConStatus::networkSessionOpened);
}

void KivConStatus::networkSessionOpened()
{
    if (!wakeupPending_)
        return;
    wakeupPending_ = false;
    for (KivAccount *account : contactList_->enabledAccounts())
        account->connectAfterSleep();
    // Replaces the sleep notice that doSleep() announced with the default account's own message.
    if (KivAccount *account = contactList_->defaultAccount())
        emit statusMessageChanged(account->status().status());
}
