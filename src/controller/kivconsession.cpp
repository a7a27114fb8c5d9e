/*
 * Runs one profile's session, from claiming the profile to writing its accounts back at the end.
 * init() builds the contact list, status, options, services, themes and main window in that order,
 * then loads the accounts and starts their logins. Status and event calls from the controller are
 * passed on to the object in charge and do nothing while it is missing. Changes of account
 * settings collect in a single-shot timer before they are written through the account tree. The
 * destructor takes the parts down in a fixed order, because they hold pointers to one another.
 */
#include "kivconsession.h"

#include "accountdialogs.h"
#include "accountpopups.h"
#include "accountsfile.h"
#include "activeprofiles.h"
#include "anim.h"
#include "bosskey.h"
#include "dialogprompts.h"
#include "edb.h"
#include "eventicon.h"
#include "eventqueue.h"
#include "fancylabel.h"
#include "historystore.h"
#include "iconaction.h"
#include "iconselectpopup.h"
#include "idle.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivconevents.h"
#include "kivconobject.h"
#include "kivconservices.h"
#include "kivconstatus.h"
#include "kivcontactlist.h"
#include "kivconwindows.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivthememanager.h"
#include "mainwin.h"
#include "pluginmanager.h"
#include "popupmanager.h"
#include "profilemigration.h"
#include "profiles.h"
#include "programdirs.h"
#include "programinfo.h"
#include "proxymanager.h"
#include "remotecontrol.h"
#include "systemwatch.h"
#include "tabmanager.h"
#include "urlobject.h"
#include "windowhelpers.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>
#include <utility>

// The start-up timings and logins go to this category, so a logging rule for its name can switch
// them on or off alone.
Q_LOGGING_CATEGORY(lcStartup, "kivora.startup")

namespace {

// The null default converts to false, 0 or an empty string, so callers need no check for an unset
// option.
QVariant option(const QString &name)
{
    return KivOptions::instance()->getOption(name, QVariant());
}

} // namespace

// The session's state. Most pointers stay null until init() reaches them and turn null again
// during the teardown, which is why the methods test them before use.
class KivConSession::Private {
public:
    KivCon *controller = nullptr;
    KivContactList *contactList = nullptr;
    // Holds the accounts and the proxy profiles together; both are written to the same accounts
    // file.
    OptionsTree accountTree;
    MainWin *mainWin = nullptr;
    KivThemeManager *themeManager = nullptr;
    TabManager *tabManager = nullptr;
    QTimer *saveAccountsTimer = nullptr;
    // In milliseconds. Kept apart from the timer so that a delay set before init() still counts.
    int saveDelay = 1000;
    KivConStatus *globalStatus = nullptr;
    KivConEvents *events = nullptr;
    // Made on the first request and has no parent, so the destructor deletes it.
    IconSelectPopup *emoticonPicker = nullptr;
    KivConServices *services = nullptr;
    std::function<bool()> disconnectQuestion;
    // A guarded pointer, because the boss key is created on the main window and may be deleted
    // along with it.
    QPointer<BossKey> bossKey;
    // Freed with this object, after the accounts whose popups are routed to it.
    std::unique_ptr<PopupManager> popupManager;
    // Accounts are given this member's address, so it has to outlive them.
    DialogPrompts prompts;
};

// The tab manager and the services exist from here on, before init(), and have the controller as
// their parent. Registering with the controller comes last, when the pointers it may ask for are
// set.
KivConSession::KivConSession(KivCon *controller)
    : d(new Private)
{
    d->controller = controller;
    d->tabManager = new TabManager(controller, controller);
    d->services = new KivConServices(controller);
    controller->setSession(this);
}

KivConSession::~KivConSession()
{
    // Ending while hidden by the boss key gives the notification options back while the
    // rest of the session still stands.
    delete d->bossKey.data();
    // The options object is a singleton that does not belong to the session, so it can still be
    // written here.
    KivOptions *options = KivOptions::instance();
    if (d->emoticonPicker) {
        // Read back by emoticonPicker() when the next picker is made.
        options->setOption(QStringLiteral("options.ui.emoticons.recent"), d->emoticonPicker->recentItems());
        delete d->emoticonPicker;
        d->emoticonPicker = nullptr;
    }
    // Dialogs and tab windows go while the accounts they show still exist.
    d->controller->deleteDialogs();
    d->tabManager->deleteAllTabDialogs();
    if (d->globalStatus)
        d->globalStatus->idleWatcher()->stop();
    // Plug-ins hold on to the accounts and windows, so they go first.
    PluginManager::instance()->unloadEverything();
    // The records are taken before the accounts go, and written once they have.
    QList<UserAccount> records;
    // Remembered now because the pointer is null by the time the file is written. A session whose
    // init() failed to claim the profile has no list, and so leaves the accounts file untouched.
    const bool hadContactList = d->contactList;
    if (hadContactList)
        records = d->contactList->accountSettingsList();
    // A pending delayed write is dropped, since the records just taken already contain its
    // changes.
    if (d->saveAccountsTimer)
        d->saveAccountsTimer->stop();
    // Each pointer is cleared at once: what goes later may still ask the session for it.
    delete std::exchange(d->globalStatus, nullptr);
    delete std::exchange(d->events, nullptr);
    // The accounts go before the rest of the controller they were wired to.
    delete std::exchange(d->contactList, nullptr);
    // The window outlives the accounts. A queue change reported while they are deleted finds the
    // contact list pointer null, and queueChanged() returns at once.
    delete std::exchange(d->mainWin, nullptr);
    // The controller must let go of the popup manager before deleting the private object destroys
    // it.
    d->controller->setPopupManager(nullptr);
    if (hadContactList) {
        AccountsFile::writeAccounts(&d->accountTree, records);
        AccountsFile::save(&d->accountTree, accountsFilePath());
        emit accountsWritten();
    }
    delete d;
}

// Returns false at once, with nothing built, when the profile cannot be claimed. A false result
// from a failed iconset or theme comes only at the end, with the session fully built but the main
// window not shown.
bool KivConSession::init()
{
    QElapsedTimer clock;
    clock.start();
    KivCon *controller = d->controller;
    const QString profile = ProgramInfo::activeProfileName();

    if (!ActiveProfiles::instance()->claimProfile(profile))
        return false;

    // A name set earlier is kept.
    if (QGuiApplication::desktopFileName().isEmpty())
        QGuiApplication::setDesktopFileName(ProgramInfo::desktopFileBaseName());

    // The creator has to be set before loadAccounts(), which makes the list build its accounts. It
    // goes through the controller rather than calling this class directly.
    d->contactList = new KivContactList(controller, controller);
    connect(d->contactList, &KivContactList::accountAdded, controller, &KivCon::accountAdded);
    connect(d->contactList, &KivContactList::accountRemoved, controller, &KivCon::accountRemoved);
    connect(d->contactList, &KivContactList::accountCountChanged, controller, &KivCon::accountCountChanged);
    connect(d->contactList, &KivContactList::saveAccounts, controller, &KivCon::saveAccounts);
    d->contactList->setAccountCreator(
        [controller](const UserAccount &settings) { return controller->createAccount(settings); });

    // Status and popups come before the accounts, because createAccount() connects an account only
    // to those that already exist and does not catch up later.
    d->globalStatus = new KivConStatus(controller, d->contactList);
    connect(d->globalStatus, &KivConStatus::statusMessageChanged, controller, &KivCon::statusMessageChanged);
    d->events = new KivConEvents(d->contactList);
    KivConWindows::install();
    d->popupManager = std::make_unique<PopupManager>(controller);
    controller->setPopupManager(d->popupManager.get());
    connect(
        d->contactList, &KivContactList::accountActivityChanged, d->globalStatus, &KivConStatus::updateMainwinStatus);
    connect(SystemWatch::instance(), &SystemWatch::sleep, controller, &KivCon::doSleep);
    connect(SystemWatch::instance(), &SystemWatch::wakeup, controller, &KivCon::doWakeup);

    // Each start() on a running timer begins the wait again, which is what joins several changes
    // into one write.
    d->saveAccountsTimer = new QTimer(controller);
    d->saveAccountsTimer->setSingleShot(true);
    d->saveAccountsTimer->setInterval(d->saveDelay);
    connect(d->saveAccountsTimer, &QTimer::timeout, controller, &KivCon::saveAccounts);

    const QString oldConfig = pathToProfileConfig(profile);
    // Only a warning: the start goes on with the current options and accounts files.
    if (QFile::exists(oldConfig)) {
        QMessageBox::warning(nullptr, tr("Migration is impossible"),
            tr("Found no more supported configuration file from some very old version:\n%1\n\nMigration is "
               "possible with Kiv-0.15")
                .arg(oldConfig));
    }

    // The built-in defaults load with the tree; a defaults file beside the program, when
    // an installation ships one, goes over them.
    KivOptions *options = KivOptions::instance();
    const QString installedDefaults = ProgramInfo::resourcesPath() + QStringLiteral("/options-default.xml");
    if (QFile::exists(installedDefaults))
        options->load(installedDefaults);
    // The profile's own values are loaded last and so win over both sets of defaults. A failure to
    // set up a new profile is logged and the start continues.
    const QString optionsFile = profilePath(profile, ProgramInfo::ConfigDir) + QStringLiteral("/options.xml");
    if (!QFile::exists(optionsFile) && !options->newProfile())
        qWarning("ERROR: Failed to new profile default options");
    options->load(optionsFile);
    options->autoSave(true, optionsFile);
    // Automatic saving is already on here. Whatever value was loaded, at least one of the two
    // opposite writes changes it: a stored true goes to false and back, a stored false goes to
    // true.
    options->setOption(QStringLiteral("trigger-save"), false);
    options->setOption(QStringLiteral("trigger-save"), true);

    // Runs after the load, as it needs the profile's values, and before the windows below read
    // their options.
    migrateProfileOptions();

    FancyLabel::setSmallFontSize(smallFontSize(QApplication::font().pointSize()));

    const QString accountsFile = accountsFilePath();
    // Without a file the tree stays empty and the session starts with no accounts. The proxy
    // manager reads the same tree, so it is set up after the load.
    if (QFile::exists(accountsFile))
        AccountsFile::load(&d->accountTree, accountsFile);
    // Proxy profiles live beside the accounts and reach the disk with them.
    ProxyManager::instance()->init(&d->accountTree);
    connect(ProxyManager::instance(), &ProxyManager::settingsChanged, d->controller, &KivCon::saveAccounts,
        Qt::UniqueConnection);

    // Proxies are the account's own settings, never the desktop's.
    QNetworkProxyFactory::setUseSystemConfiguration(false);

    // rmdir() removes a directory only when it is empty, so one with files in it stays, and a
    // missing one does no harm.
    QDir().rmdir(profilePath(profile, ProgramInfo::DataDir) + QStringLiteral("/info"));
    // Needs the contact list from above and the loaded options, from which it takes the port and
    // address.
    d->services->start(d->contactList);

    // A failure below is remembered rather than returned, so the remaining parts still get built
    // and the teardown finds them.
    bool ok = true;
    if (!KivIconset::instance()->loadAll()) {
        QMessageBox::critical(
            nullptr, tr("Error"), tr("Unable to load iconset!  Please make sure Kiv is properly installed."));
        ok = false;
    }

    d->themeManager = new KivThemeManager(controller);
    // A result of 2 is a failure known now: the error is shown and init() will return false. With
    // 3 the outcome comes later, so init() goes on, and a failure signal then shows the same error
    // and quits. Other results need nothing here.
    const int themes = d->themeManager->loadAll();
    // Reads the failed type when it is called, not here, so the later use names the theme that
    // failed then.
    auto themeError = [this] {
        QMessageBox::critical(nullptr, tr("Error"),
            tr("Unable to load \"%1\" theme! Please make sure Kiv is properly installed.")
                .arg(d->themeManager->failedType()));
    };
    if (themes == 2) {
        themeError();
        ok = false;
    } else if (themes == 3) {
        connect(d->themeManager, &KivThemeManager::currentLoadFailed, controller, [controller, themeError] {
            themeError();
            emit controller->quit(0);
        });
    }

    // Iconset sounds are unpacked and played once the sound player exists.
    auto *conObject = new KivConObject(controller);
    // The receiver is a child of the controller, so the connection ends with it.
    connect(URLObject::instance(), &URLObject::openURL, conObject, &KivConObject::openURL);

    Anim::setMainThread(QThread::currentThread());

    // Read once and used three times: the tool window style and the hidden start both count only
    // when there is a tray icon.
    const bool tray = option(QStringLiteral("options.ui.systemtray.enable")).toBool();
    d->mainWin = new MainWin(option(QStringLiteral("options.ui.contactlist.always-on-top")).toBool(),
        tray && option(QStringLiteral("options.contactlist.use-toolwindow")).toBool(), controller, nullptr,
        d->tabManager);
    d->bossKey = new BossKey(d->mainWin);
    connect(d->mainWin, &MainWin::closeProgram, controller, &KivCon::closeProgram);
    connect(d->mainWin, &MainWin::changeProfile, controller, &KivCon::changeProfile);
    connect(controller, &KivCon::emitOptionsUpdate, d->mainWin, &MainWin::optionsUpdate);
    connect(d->mainWin, &MainWin::recvNextEvent, controller, &KivCon::recvNextEvent);
    connect(d->mainWin, &MainWin::blankMessage, this, &KivConSession::doNewBlankMessage);
    connect(d->mainWin, &MainWin::statusChanged, controller,
        [controller](int type) { controller->statusMenuChanged(type); });
    connect(d->mainWin, &MainWin::statusMessageChanged, controller, &KivCon::setStatusMessage);
    connect(d->globalStatus, &KivConStatus::mainWindowStatusChanged, d->mainWin, &MainWin::decorateButton);
    d->mainWin->setTrayIconEnabled(tray);
    // With the tray icon off, hide-on-start is ignored, since nothing would be left on screen to
    // bring the window back. With the icon on and the option set, the window stays hidden until
    // asked for.
    if (ok && !(tray && option(QStringLiteral("options.contactlist.hide-on-start")).toBool())) {
        d->mainWin->show();
        qCInfo(lcStartup, "main window shown after %lld ms of the session start", clock.elapsed());
    }

    // Remote control switches the sounds through the main window's own action.
    RCSetOptionsServer::setActionChecker([](KivCon *owner, int typeMask, const QString &name, bool checked) {
        // The session is looked up on each call instead of being captured, because this static
        // hook can outlive it. False means that the window, its action list or the named action
        // was not found.
        auto *window = owner->session() ? qobject_cast<MainWin *>(owner->session()->mainWindow()) : nullptr;
        if (!window || !window->actionList())
            return false;
        const ActionList actions = window->actionList()->actionsForType(typeMask);
        IconAction *action = actions.action(name);
        if (action)
            action->setChecked(checked);
        return action != nullptr;
    });
    // Accounts come after the main window, the services and the themes, and before the plug-ins,
    // which can then find them.
    loadAccounts();
    PluginManager::instance()->loadAutoLoadPlugins(controller);

    // History is written only for enabled accounts; without one no database is created.
    if (wantsHistory())
        HistoryStore::forContactList(d->contactList);
    KivAccount::setHistoryWriter(
        [](KivAccount *account, const XMPP::Jid &jid, const KivEvent::Ptr &event, int contactType) {
            // Each event gets its own handle, which deletes itself when finished. The connection
            // is made before append(), so that an immediate finish is caught too.
            auto *handle = new EDBHandle(HistoryStore::forContactList(account->contactList()));
            QObject::connect(handle, &EDBHandle::finished, handle, &QObject::deleteLater);
            handle->append(account->userAccount().id, jid, event, contactType);
        });

    // Announces the status message of the first enabled account as the starting one.
    const QList<KivAccount *> enabled = d->contactList->enabledAccounts();
    if (!enabled.isEmpty())
        emit controller->statusMessageChanged(enabled.first()->status().status());

    // Requests made to the running program are connected only now, when the window and the
    // accounts they act on exist.
    ActiveProfiles *profiles = ActiveProfiles::instance();
    connect(profiles, &ActiveProfiles::setStatusRequested, controller, &KivCon::setStatusFromCommandline);
    connect(profiles, &ActiveProfiles::openUriRequested, controller, qOverload<const QString &>(&KivCon::openUri));
    connect(profiles, &ActiveProfiles::recvNextEventRequested, controller, &KivCon::recvNextEvent);
    connect(profiles, &ActiveProfiles::raiseRequested, controller, &KivCon::raiseMainwin);
    connect(profiles, &ActiveProfiles::quitRequested, controller, &KivCon::closeProgram);

    // Connected after the loads and the migration, so their changes are not reported one by one.
    // The direct call then binds the shortcut and refreshes auto-away once; its null name matches
    // none of the options handled separately.
    connect(options, &OptionsTree::optionChanged, controller, &KivCon::optionChanged);
    optionChanged(QString());

    // Logins start last, when the connections made above are in place to report them.
    for (KivAccount *account : d->contactList->accounts())
        autoLogin(account);
    return ok;
}

// Takes the accounts from the tree, applies the single-account and domain options to that list,
// and only then hands it to the contact list, so the accounts are created with these limits in
// force.
void KivConSession::loadAccounts()
{
    QElapsedTimer clock;
    clock.start();
    QList<UserAccount> accounts = AccountsFile::readAccounts(&d->accountTree);
    AccountsFile::applySingleAccountAndDomain(accounts, option(QStringLiteral("options.ui.account.single")).toBool(),
        option(QStringLiteral("options.account.domain")).toString());
    d->contactList->loadAccounts(accounts);

    qsizetype contacts = 0;
    for (KivAccount *account : d->contactList->accounts())
        contacts += account->contacts().size();
    // The casts give %lld the 64-bit type it expects on every platform.
    qCInfo(lcStartup, "%lld accounts with %lld cached contacts loaded in %lld ms",
        qint64(d->contactList->accounts().size()), qint64(contacts), clock.elapsed());

    // A profile without accounts asks for one once the account dialogs exist; a question
    // whose answers lead nowhere would only stand in the way until then.
}

// Connected after the login call, so activity reported during that call is not logged. Later
// reports each write a line while the account is logged in, so a login can appear more than once.
void KivConSession::autoLogin(KivAccount *account)
{
    account->autoLogin();
    connect(account, &KivAccount::updatedActivity, this, [account] {
        if (account->loggedIn())
            qCInfo(lcStartup, "account %s is logged in", qPrintable(account->jid().bare()));
    });
}

// Reached through the creator that init() gives to the contact list. The account is wired up
// completely before it is returned, so its first signals already have receivers.
KivAccount *KivConSession::createAccount(const UserAccount &settings)
{
    auto *account = new KivAccount(settings, d->contactList, d->tabManager);
    account->setPrompts(&d->prompts);
    KivCon *controller = d->controller;
    connect(account, &KivAccount::updatedActivity, controller, &KivCon::ka_updatedActivity);
    connect(account, &KivAccount::updatedAccount, controller, &KivCon::ka_updatedAccount);
    connect(account, &KivAccount::queueChanged, controller, &KivCon::queueChanged);
    connect(account, &KivAccount::startBounce, controller, &KivCon::startBounce);
    // Tells the status object that an account has disconnected, so that a sleep held up by it can
    // proceed.
    if (d->globalStatus)
        connect(account, &KivAccount::disconnected, d->globalStatus, &KivConStatus::proceedWithSleep);
    AccountDialogs::watchAccount(account);
    if (d->popupManager)
        routeAccountPopups(account, d->popupManager.get());
    return account;
}

KivContactList *KivConSession::contactList() const
{
    return d->contactList;
}

QWidget *KivConSession::mainWindow() const
{
    return d->mainWin;
}

TabManager *KivConSession::tabManager() const
{
    return d->tabManager;
}

KivThemeManager *KivConSession::themeManager() const
{
    return d->themeManager;
}

// Points into the session's private data, so it is valid only as long as the session.
OptionsTree *KivConSession::accountTree() const
{
    return &d->accountTree;
}

// Worked out on each call from the profile active at that moment.
QString KivConSession::accountsFilePath() const
{
    return profilePath(ProgramInfo::activeProfileName(), ProgramInfo::ConfigDir) + QStringLiteral("/accounts.xml");
}

void KivConSession::setSaveDelay(int msecs)
{
    d->saveDelay = msecs;
    if (d->saveAccountsTimer)
        d->saveAccountsTimer->setInterval(msecs);
}

// A 10 point application font gives 8, and an 8 point one gives 7 instead of 6. A font sized in
// pixels reports -1 and also ends at 7.
int KivConSession::smallFontSize(int applicationPointSize)
{
    return qMax(7, applicationPointSize - 2);
}

bool KivConSession::wantsHistory() const
{
    return d->contactList && !d->contactList->enabledAccounts().isEmpty();
}

void KivConSession::doNewBlankMessage()
{
    if (KivAccount *account = d->contactList ? d->contactList->defaultAccount() : nullptr)
        account->actionSendMessage(XMPP::Jid());
}

// Writes at once and cancels a pending delayed write, which this one covers. Without a contact
// list it returns early, as an empty list would replace the stored accounts.
void KivConSession::saveAccounts()
{
    if (d->saveAccountsTimer)
        d->saveAccountsTimer->stop();
    if (!d->contactList)
        return;
    AccountsFile::writeAccounts(&d->accountTree, d->contactList->accountSettingsList());
    AccountsFile::save(&d->accountTree, accountsFilePath());
    emit accountsWritten();
}

void KivConSession::setAccountsOrder(const QList<KivAccount *> &accounts)
{
    if (d->contactList)
        d->contactList->setAccountsOrder(accounts);
}

void KivConSession::checkAccountsEmpty()
{
    // The first-start question comes with the account dialogs.
}

// Senders that are not accounts are ignored. An update is announced in any case, but only changed
// settings lead to a write. With a delay of 1000 ms, changes at 0, 400 and 900 ms give a single
// write at about 1900 ms.
void KivConSession::accountChanged(QObject *sender, bool settingsChanged)
{
    auto *account = qobject_cast<KivAccount *>(sender);
    if (!account)
        return;
    emit d->controller->accountUpdated(account);
    // Several changes in a row make one write.
    if (settingsChanged && d->saveAccountsTimer)
        d->saveAccountsTimer->start();
}

// This and the status calls that follow can arrive before init() or during the teardown, when
// there is no status object; they then have no effect.
void KivConSession::setGlobalStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus)
{
    if (d->globalStatus)
        d->globalStatus->setGlobalStatus(status, withPriority, isManualStatus);
}

void KivConSession::statusMenuChanged(int type, bool forceDialog)
{
    if (d->globalStatus)
        d->globalStatus->statusMenuChanged(type, forceDialog);
}

void KivConSession::setStatusMessage(const QString &message)
{
    if (d->globalStatus)
        d->globalStatus->setStatusMessage(message);
}

void KivConSession::setStatusFromCommandline(const QString &status, const QString &message)
{
    if (d->globalStatus)
        d->globalStatus->setStatusFromCommandline(status, message);
}

QString KivConSession::currentStatusMessage() const
{
    return d->globalStatus ? d->globalStatus->currentStatusMessage() : QString();
}

// Without a status object the session counts as offline, with no message and no idle time.
int KivConSession::currentStatusType() const
{
    return d->globalStatus ? d->globalStatus->currentStatusType() : int(XMPP::Status::Offline);
}

int KivConSession::idleSeconds() const
{
    return d->globalStatus ? d->globalStatus->idleSeconds() : 0;
}

void KivConSession::doSleep()
{
    if (d->globalStatus)
        d->globalStatus->doSleep();
}

void KivConSession::doWakeup()
{
    if (d->globalStatus)
        d->globalStatus->doWakeup();
}

void KivConSession::openUri(const QUrl &uri)
{
    if (d->events)
        d->events->openUri(uri);
}

void KivConSession::recvNextEvent()
{
    if (d->events)
        d->events->recvNextEvent();
}

// Adds up the queues of the enabled accounts for the main window: 2 waiting events in one and 3 in
// another show as 5, with the icon of the event that is next in line. With nothing waiting, the
// null icon and 0 clear the display.
void KivConSession::queueChanged()
{
    if (!d->mainWin || !d->contactList)
        return;
    int count = 0;
    for (KivAccount *account : d->contactList->enabledAccounts())
        count += account->eventQueue()->count();
    const KivIcon *icon = nullptr;
    if (KivAccount *next = d->contactList->nextEventAccount())
        icon = eventIcon(next->eventQueue()->peekNext());
    d->mainWin->updateReadNext(icon, count);
}

// The shortcut and auto-away are refreshed on every change, whatever its name; the rest depends on
// the option.
void KivConSession::optionChanged(const QString &option)
{
    if (d->bossKey)
        d->bossKey->bindShortcut();
    if (d->globalStatus)
        d->globalStatus->refreshAutoAway();
    if (option == QLatin1String("options.ui.tabs.use-tabs") || option == QLatin1String("options.ui.tabs.grouping")
        || option == QLatin1String("options.ui.tabs.show-tab-buttons")) {
        QMessageBox::information(
            nullptr, tr("Information"), tr("Some of the options you changed will only have full effect upon restart."));
    } else if (option == QLatin1String("options.ui.chat.css") && d->emoticonPicker) {
        // The leading colons are needed because the parameter hides the helper function of the
        // same name.
        const QString css = ::option(option).toString();
        if (!css.isEmpty())
            d->emoticonPicker->setStyleSheet(css);
    }
}

// Calls done once, after the accounts have logged out, or at once when there are none to log out
// because the list was not created.
void KivConSession::gracefulDeinit(const std::function<void()> &done)
{
    if (!d->contactList) {
        done();
        return;
    }
    // The handler has to disconnect itself, but its connection is known only after connect()
    // returns; the shared pointer lets it see the value stored afterwards. Disconnecting before
    // done() keeps a second signal from calling it again.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(d->contactList, &KivContactList::gracefulDeinitFinished, this, [connection, done] {
        QObject::disconnect(*connection);
        done();
    });
    // Comes after the connection, since the finish may be signalled during this call.
    d->contactList->logoutAll();
}

KivConStatus *KivConSession::globalStatus() const
{
    return d->globalStatus;
}

KivConServices *KivConSession::services() const
{
    return d->services;
}

KivConEvents *KivConSession::events() const
{
    return d->events;
}

// Built on first use and then kept. The method can be const because only the private data changes.
// The first emoticon set is used; with none loaded the picker has no set, but still gets its
// recent items.
IconSelectPopup *KivConSession::emoticonPicker() const
{
    if (!d->emoticonPicker) {
        d->emoticonPicker = new IconSelectPopup;
        const QList<Iconset> &emoticons = KivIconset::instance()->emoticons;
        if (!emoticons.isEmpty())
            d->emoticonPicker->setIconset(emoticons.first());
        d->emoticonPicker->setRecentItems(option(QStringLiteral("options.ui.emoticons.recent")).toStringList());
    }
    return d->emoticonPicker;
}

void KivConSession::setDisconnectQuestion(const std::function<bool()> &question)
{
    d->disconnectQuestion = question;
}

// False means that the user declined, and the profile stays claimed. True means that it has been
// released, so the change has to follow.
bool KivConSession::prepareProfileChange()
{
    if (d->contactList && d->contactList->haveActiveAccounts()) {
        bool disconnect = false;
        if (d->disconnectQuestion) {
            disconnect = d->disconnectQuestion();
        } else {
            QMessageBox box(QMessageBox::Information, appCaption(tr("Error")),
                tr("Please disconnect before changing the profile."), QMessageBox::Cancel);
            QPushButton *button = box.addButton(tr("&Disconnect"), QMessageBox::AcceptRole);
            box.setDefaultButton(button);
            box.exec();
            // Closing the box or pressing Cancel leaves another button as the clicked one and
            // counts as a refusal.
            disconnect = box.clickedButton() == button;
        }
        if (!disconnect)
            return false;
        // Goes offline before the profile is released below.
        d->controller->setGlobalStatus(XMPP::Status(XMPP::Status::Offline, QString(), 0), false, true);
    }
    ActiveProfiles::instance()->releaseProfile();
    return true;
}
