#include "kivcon.h"

#include "accountadddlg.h"
#include "accountcalls.h"
#include "accountdialogs.h"
#include "accountpopups.h"
#include "accountsfile.h"
#include "activeprofiles.h"
#include "alertmanager.h"
#include "anim.h"
#include "atomicxmlfile.h"
#include "avatarcache.h"
#include "bosskey.h"
#include "chatsettings.h"
#include "chatview.h"
#include "client.h"
#include "clientfeatures.h"
#include "commandserverregistry.h"
#include "contactlistitemmenu.h"
#include "contactupdatesmanager.h"
#include "dialogprompts.h"
#include "eventdlg.h"
#include "eventicon.h"
#include "eventqueue.h"
#include "fancylabel.h"
#include "filehelpers.h"
#include "filesharingmanager.h"
#include "filetransdlg.h"
#include "globalkeybindings.h"
#include "globalshortcutmanager.h"
#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "historyopening.h"
#include "historystore.h"
#include "iconaction.h"
#include "iconselectpopup.h"
#include "idle.h"
#include "kivactionlist.h"
#include "kivconevents.h"
#include "kivconobject.h"
#include "kivconservices.h"
#include "kivconstatus.h"
#include "kivcontactlist.h"
#include "kivconwindows.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivprivacymanager.h"
#include "kivrosterwidget.h"
#include "kivthememanager.h"
#include "leftoverparts.h"
#include "mainwin.h"
#include "messageboxes.h"
#include "networkaccessmanager.h"
#include "openurl.h"
#include "optionreactions.h"
#include "optionsdlg.h"
#include "pluginmanager.h"
#include "popupmanager.h"
#include "processquit.h"
#include "profilemigration.h"
#include "profiles.h"
#include "programdirs.h"
#include "programinfo.h"
#include "programsettings.h"
#include "proxyeditorwidgets.h"
#include "proxymanager.h"
#include "remotecontrol.h"
#include "soundplayer.h"
#include "statussetdlg.h"
#include "systemwatch.h"
#include "tabmanager.h"
#include "tunecontrollermanager.h"
#include "tunecontrolleroptions.h"
#include "urlobject.h"
#include "vcardfactory.h"
#include "wbmanager.h"
#include "webserver.h"
#include "windowhelpers.h"
#include "windowregistry.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QStandardPaths>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtGui/QGuiApplication>
#include <QtGui/QSessionManager>
#include <QtNetwork/QNetworkProxyFactory>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>

#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcController, "kivora.controller")
Q_LOGGING_CATEGORY(lcStartup, "kivora.startup")

namespace {

// A process-wide store the controller owns: taken at its start (made then, or the one
// made before it) and deleted at its end. A second controller alive at the same time
// uses the first one's, and takes the next one once the first has gone.
template<class Store> class OwnedStore {
public:
    OwnedStore()
        : taken_(Store::takeInstance())
    {
    }
    ~OwnedStore() { release(); }
    OwnedStore(const OwnedStore &) = delete;
    OwnedStore &operator=(const OwnedStore &) = delete;

    Store *get() const
    {
        if (!taken_)
            taken_ = Store::takeInstance();
        return taken_ ? taken_.data() : Store::instance();
    }
    void release() { delete taken_.data(); }

private:
    mutable QPointer<Store> taken_;
};

const QString xmppScheme = QStringLiteral("xmpp");
const QString atStyleScheme = QStringLiteral("x-kiv-atstyle");

// Puts jid first, once, and keeps at most maximum entries.
void putFirst(QStringList &list, const QString &jid, int maximum)
{
    list.removeOne(jid);
    list.prepend(jid);
    while (list.size() > qMax(0, maximum))
        list.removeLast();
}

} // namespace

class KivCon::Private {
public:
    // Declared first: they outlive everything else the controller holds.
    OwnedStore<KivOptions> options;
    std::unique_ptr<ProxyManager> proxies = std::make_unique<ProxyManager>();
    std::unique_ptr<VCardFactory> cards = std::make_unique<VCardFactory>();
    std::unique_ptr<PluginManager> plugins = std::make_unique<PluginManager>(proxies.get());

    // Over the tree the controller holds now: a tree taken anew gets a new view.
    ProgramSettings &programSettings() const
    {
        KivOptions *tree = options.get();
        if (!settings || settings->options() != tree)
            settings = std::make_unique<ProgramSettings>(tree);
        return *settings;
    }
    mutable std::unique_ptr<ProgramSettings> settings;

    QPointer<FileTransDlg> fileTransDlg;
    KivContactList *contactList = nullptr;
    HistoryStore *historyStore = nullptr;
    // The warning that the history database cannot be used, while it is shown; it goes
    // with the store it speaks of.
    QPointer<QMessageBox> unusableHistoryNotice;
    OptionReactions *optionReactions = nullptr;
    ChatSettings *chatSettings = nullptr;
    OptionsTree accountTree;
    MainWin *mainWin = nullptr;
    KivThemeManager *themeManager = nullptr;
    WebServer *webServer = nullptr;
    TabManager *tabManager = nullptr;
    WindowRegistry *windowRegistry = nullptr;
    QTimer *saveAccountsTimer = nullptr;
    int saveDelay = 1000;
    KivConStatus *globalStatus = nullptr;
    KivConEvents *events = nullptr;
    mutable IconSelectPopup *emoticonPicker = nullptr;
    KivConServices *services = nullptr;
    ContactUpdatesManager *contactUpdates = nullptr;
    std::unique_ptr<KivConWindows> windows;
    std::unique_ptr<TuneControllerManager> tuneManager;
    std::function<bool()> disconnectQuestion;
    QPointer<BossKey> bossKey;
    QPointer<GlobalKeyBindings> globalKeys;
    std::unique_ptr<PopupManager> popupManager;
    DialogPrompts prompts;
    AlertManager *alertManager = nullptr;
    // The accounts' messages, queued through the alert manager.
    std::unique_ptr<MessageBoxes> messageBoxes;
    std::unique_ptr<QMenuBar> menuBar;
    QStringList recentNodes;
    // The profile's options file, from init() on.
    QString optionsFile;
    bool quitting = false;
    // A stored account list could not be read: it is never written over.
    bool accountsFileKept = false;
    std::function<void(const QString &)> soundPlayer = &playSoundFile;
};

KivCon::KivCon()
    : QObject(nullptr)
    , d(new Private)
{
    d->alertManager = new AlertManager;
    d->messageBoxes = std::make_unique<MessageBoxes>(d->alertManager);
    d->tabManager = new TabManager(d->options.get(), this);
    connect(this, &KivCon::emitOptionsUpdate, d->tabManager, &TabManager::optionsUpdate);
    d->windows = std::make_unique<KivConWindows>(this);
    d->windowRegistry = new WindowRegistry(d->windows.get(), this);
    d->menuBar = std::make_unique<QMenuBar>();
    d->services = new KivConServices(this);
    d->contactUpdates = new ContactUpdatesManager(this);
    d->tuneManager = std::make_unique<TuneControllerManager>();
    // The process-wide picture cache falls back on this program's cards (on those of the
    // one made last, where tests run several).
    AvatarCache::instance()->setVCardFactory(d->cards.get());

    // SIGTERM and SIGINT (a kill, Ctrl+C, the end of the desktop session) end the program
    // the way closing it does: the accounts log off and everything is saved.
    connect(XMPP::ProcessQuit::instance(), &XMPP::ProcessQuit::quit, this, &KivCon::aboutToQuit);
    // The desktop may end the process soon after asking for the data to be saved.
    if (auto *app = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        connect(app, &QGuiApplication::commitDataRequest, this, &KivCon::forceSavePreferences);
}

KivCon::~KivCon()
{
    // No link may reach a controller that is being taken apart.
    unregisterUrlHandler(xmppScheme);
    unregisterUrlHandler(atStyleScheme);
    // Ending while hidden by the boss key gives the notification options back while the
    // rest of the program still stands.
    delete d->bossKey.data();
    delete d->globalKeys.data();
    // Taken at once, deleted once the windows whose pages it serves are gone.
    std::unique_ptr<WebServer> webServer(std::exchange(d->webServer, nullptr));
    if (d->emoticonPicker) {
        d->programSettings().setRecentEmoticons(d->emoticonPicker->recentItems());
        delete std::exchange(d->emoticonPicker, nullptr);
    }
    // Its handlers still refer to the accounts, which go with the contact list below.
    delete d->fileTransDlg.data();
    deleteDialogs();
    d->tabManager->deleteAllTabDialogs();
    if (d->globalStatus)
        d->globalStatus->idleWatcher()->stop();
    // Plug-ins hold on to the accounts and windows, so they go first.
    d->plugins.get()->unloadEverything();
    // The records are taken before the accounts go, and written once they have.
    QList<UserAccount> records;
    const bool hadContactList = d->contactList;
    if (hadContactList)
        records = d->contactList->accountSettingsList();
    if (d->saveAccountsTimer)
        d->saveAccountsTimer->stop();
    // Each pointer is cleared at once: what goes later may still ask the controller for it.
    delete std::exchange(d->globalStatus, nullptr);
    delete std::exchange(d->events, nullptr);
    // The accounts go before the rest of the controller they were wired to.
    delete std::exchange(d->contactList, nullptr);
    // So does any other list of accounts on this controller: a logout still asks it for its
    // services, which are gone once this destructor has run.
    qDeleteAll(findChildren<KivContactList *>(QString(), Qt::FindDirectChildrenOnly));
    // The history windows went with the accounts; no account is left to write history.
    delete std::exchange(d->historyStore, nullptr);
    delete d->unusableHistoryNotice.data();
    delete std::exchange(d->mainWin, nullptr);
    d->popupManager.reset();
    if (hadContactList)
        writeAccountsFile(records);
    deleteDialogs();
    webServer.reset();
    d->messageBoxes.reset();
    delete std::exchange(d->alertManager, nullptr);
    // No hot key of this profile outlives it, whoever bound it.
    GlobalShortcutManager::instance()->clear();
    // The stores go last, the options (saved as they go) after everything that reads them.
    d->plugins.reset();
    d->cards.reset();
    d->proxies.reset();
    d->options.release();
}

bool KivCon::init()
{
    QElapsedTimer clock;
    clock.start();
    const QString profile = ProgramInfo::activeProfileName();

    if (!ActiveProfiles::instance()->claimProfile(profile))
        return false;

    if (QGuiApplication::desktopFileName().isEmpty())
        QGuiApplication::setDesktopFileName(ProgramInfo::desktopFileBaseName());

    d->chatSettings = new ChatSettings(d->options.get(), this);
    d->contactList = new KivContactList(this, this);
    connect(d->contactList, &KivContactList::accountAdded, this, &KivCon::accountAdded);
    connect(d->contactList, &KivContactList::accountRemoved, this, &KivCon::accountRemoved);
    connect(d->contactList, &KivContactList::accountCountChanged, this, &KivCon::accountCountChanged);
    connect(d->contactList, &KivContactList::saveAccounts, this, &KivCon::saveAccounts);
    d->contactList->setAccountCreator([this](const UserAccount &settings) { return createAccount(settings); });
    d->historyStore
        = new HistoryStore(HistoryOpening::accounts(d->contactList), HistoryOpening::import(d->contactList), this);
    connect(d->historyStore, &HistoryStore::openFailed, this, &KivCon::reportUnusableHistory);

    d->globalStatus = new KivConStatus(this, d->contactList);
    connect(d->globalStatus, &KivConStatus::statusMessageChanged, this, &KivCon::statusMessageChanged);
    connect(d->globalStatus, &StatusHost::statusPresetsChanged, this, &KivCon::statusPresetsChanged);
    connect(d->globalStatus, &KivConStatus::statusDialogRequested, this, &KivCon::openStatusDialog);
    d->events = new KivConEvents(d->contactList, d->chatSettings, this);
    d->popupManager = std::make_unique<PopupManager>(this, d->options.get(), [this] { return currentStatusType(); });
    connect(
        d->contactList, &KivContactList::accountActivityChanged, d->globalStatus, &KivConStatus::updateMainwinStatus);
    connect(SystemWatch::instance(), &SystemWatch::sleep, this, &KivCon::doSleep);
    connect(SystemWatch::instance(), &SystemWatch::wakeup, this, &KivCon::doWakeup);

    d->saveAccountsTimer = new QTimer(this);
    d->saveAccountsTimer->setSingleShot(true);
    d->saveAccountsTimer->setInterval(d->saveDelay);
    connect(d->saveAccountsTimer, &QTimer::timeout, this, &KivCon::saveAccounts);

    tightenProfileFolders(profile);
    const QString oldConfig = pathToProfileConfig(profile);
    if (QFile::exists(oldConfig)) {
        QMessageBox::warning(nullptr, tr("Migration is impossible"),
            tr("Found no more supported configuration file from some very old version:\n%1\n\nMigration is "
               "possible with Kiv-0.15")
                .arg(oldConfig));
    }

    // The built-in defaults load with the tree; a defaults file beside the program, when
    // an installation ships one, goes over them.
    KivOptions *options = d->options.get();
    const QString installedDefaults = ProgramInfo::resourcesPath() + QStringLiteral("/options-default.xml");
    if (QFile::exists(installedDefaults))
        options->load(installedDefaults);
    const QString optionsFile = profilePath(profile, ProgramInfo::ConfigDir) + QStringLiteral("/options.xml");
    d->optionsFile = optionsFile;
    d->plugins.get()->setOptions(options);
    const QStringList knownPlugins = d->plugins.get()->knownPlugins();
    if (!AtomicXmlFile::exists(optionsFile) && !options->newProfile(knownPlugins))
        qWarning("ERROR: Failed to new profile default options");
    options->load(optionsFile);
    options->autoSave(true, optionsFile);
    options->setOption(QStringLiteral("trigger-save"), false);
    options->setOption(QStringLiteral("trigger-save"), true);

    migrateProfileOptions(knownPlugins);

    // The chosen dictionaries load with the profile, the default languages' when none is
    // named, and follow the options from then on; so do the alert icons.
    d->optionReactions = new OptionReactions(options, this);
    d->optionReactions->applySpellCheckLanguages();

    FancyLabel::setSmallFontSize(smallFontSize(QApplication::font().pointSize()));

    loadAccountsFile();
    // Proxy profiles live beside the accounts and reach the disk with them.
    d->proxies.get()->init(&d->accountTree);
    ProxyEditorWidgets::install(d->proxies.get());
    connect(d->proxies.get(), &ProxyManager::settingsChanged, this, &KivCon::saveAccounts, Qt::UniqueConnection);

    // Proxies are the account's own settings, never the desktop's.
    QNetworkProxyFactory::setUseSystemConfiguration(false);

    QDir().rmdir(profilePath(profile, ProgramInfo::DataDir) + QStringLiteral("/info"));
    d->services->start(d->contactList, d->proxies.get());
    if (ProgramInfo::isWebEngineBuild()) {
        // A failed listen is logged by the server; the web views show it.
        d->webServer = new WebServer(this);
        d->services->addSharedFileRoute(d->webServer);
    }

    // Before the iconsets load: an archived set's icon that has a sound needs the folder to
    // unpack it into.
    auto *conObject = new KivConObject(this);
    conObject->setUpSounds(ProgramInfo::baseDir(ProgramInfo::CacheDir) + QStringLiteral("/tmp-sounds"),
        [this](const QString &file) { playSound(file); });

    bool ok = true;
    if (!KivIconset::instance()->loadAll()) {
        QMessageBox::critical(
            nullptr, tr("Error"), tr("Unable to load iconset!  Please make sure Kivora is properly installed."));
        ok = false;
    }

    d->themeManager = new KivThemeManager(this);
    ChatView::prepareController(this, d->webServer, d->themeManager);
    const int themes = d->themeManager->prepareAll();
    auto themeError = [this] {
        QMessageBox::critical(nullptr, tr("Error"),
            tr("Unable to load \"%1\" theme! Please make sure Kivora is properly installed.")
                .arg(d->themeManager->failedType()));
    };
    if (themes == 2) {
        themeError();
        ok = false;
    } else if (themes == 3) {
        connect(d->themeManager, &KivThemeManager::currentLoadFailed, this, [this, themeError] {
            themeError();
            closeProgram();
        });
    }

    // The link menu takes its icons from the iconsets just loaded.
    connect(URLObject::instance(), &URLObject::openURL, conObject, &KivConObject::openURL);
    Anim::setMainThread(QThread::currentThread());

    const bool tray = d->programSettings().usesTrayIcon();
    d->mainWin
        = new MainWin(d->programSettings().mainWindowOnTop(), tray && d->programSettings().mainWindowIsToolWindow(),
            d->contactList, nullptr, d->tabManager, d->globalStatus, d->plugins.get());
    d->bossKey = new BossKey(d->options.get(), d->mainWin);
    d->globalKeys = new GlobalKeyBindings(this, d->mainWin);
    connect(d->mainWin, &MainWin::closeProgram, this, &KivCon::closeProgram);
    connect(d->mainWin, &MainWin::changeProfile, this, &KivCon::changeProfile);
    connect(this, &KivCon::emitOptionsUpdate, d->mainWin, &MainWin::optionsUpdate);
    connect(d->mainWin, &MainWin::recvNextEvent, this, &KivCon::recvNextEvent);
    connect(d->mainWin, &MainWin::blankMessage, this, &KivCon::doNewBlankMessage);
    connect(d->mainWin, &MainWin::doGroupChat, this, &KivCon::doGroupChat);
    connect(d->mainWin, &MainWin::doFileTransDlg, this, &KivCon::doFileTransDlg);
    connect(d->mainWin, &MainWin::doAccounts, this, &KivCon::doAccounts);
    connect(d->mainWin, &MainWin::doStatusPresets, this, &KivCon::doStatusPresets);
    connect(d->mainWin, &MainWin::doOptions, this, &KivCon::doOptions);
    connect(d->mainWin, &MainWin::doToolbars, this, &KivCon::doToolbars);
    connect(d->mainWin, &MainWin::statusChanged, this, [this](int type) { statusMenuChanged(type); });
    connect(d->mainWin, &MainWin::statusDialogForced, this, [this](int type) { statusMenuChanged(type, true); });
    connect(d->mainWin, &MainWin::statusPresetSelected, this, &KivCon::setGlobalStatus);
    connect(d->mainWin, &MainWin::statusPresetDialogForced, this, &KivCon::showStatusDialog);
    connect(d->mainWin, &MainWin::statusDialogRequested, this, &KivCon::openStatusDialog);
    connect(d->mainWin, &MainWin::statusMessageChanged, this, &KivCon::setStatusMessage);
    connect(this, &KivCon::statusMessageChanged, d->mainWin, &MainWin::setStatusMessage);
    connect(d->globalStatus, &KivConStatus::mainWindowStatusChanged, d->mainWin, &MainWin::decorateButton);
    d->mainWin->setTrayIconEnabled(tray);
    d->mainWin->setGeometryOptionPath(QStringLiteral("options.ui.contactlist.saved-window-geometry"));
    if (ok && !(tray && d->programSettings().hidesOnStart())) {
        d->mainWin->show();
        qCInfo(lcStartup, "main window shown after %lld ms of the session start", clock.elapsed());
    }

    loadAccounts();
    // A plug-in switched on later binds its hot keys as the ones loaded now do.
    connect(d->plugins.get(), &PluginManager::pluginEnabled, this, [this] { d->plugins.get()->installShortcuts(); });
    d->plugins.get()->loadAutoLoadPlugins(d->popupManager.get());

    // History is written only for enabled accounts; without one no database is created.
    if (wantsHistory())
        d->historyStore->database();

    const QList<KivAccount *> enabled = d->contactList->enabledAccounts();
    if (!enabled.isEmpty())
        emit statusMessageChanged(enabled.first()->status().status());

    ActiveProfiles *profiles = ActiveProfiles::instance();
    connect(profiles, &ActiveProfiles::setStatusRequested, this, &KivCon::setStatusFromCommandline);
    connect(profiles, &ActiveProfiles::openUriRequested, this, qOverload<const QString &>(&KivCon::openUri));
    connect(profiles, &ActiveProfiles::recvNextEventRequested, this, &KivCon::recvNextEvent);
    connect(profiles, &ActiveProfiles::raiseRequested, this, &KivCon::raiseMainwin);
    connect(profiles, &ActiveProfiles::quitRequested, this, &KivCon::closeProgram);
    // Links the user follows in the program's windows stay in the program.
    registerUrlHandler(xmppScheme, this, "openUri");
    registerUrlHandler(atStyleScheme, this, "openAtStyleUri");

    connect(options, &OptionsTree::optionChanged, this, &KivCon::optionChanged);
    optionChanged(QString());
    new TuneControllerOptions(d->tuneManager.get(), options);

    for (KivAccount *account : d->contactList->accounts())
        autoLogin(account);

    if (ok)
        showMainWindowContents();
    sweepLeftoverDownloads();
    return ok;
}

void KivCon::sweepLeftoverDownloads()
{
    // What a download left when the program was killed is of no use after a day; the
    // folders it saves into are looked through away from the window.
    const QString shares = FileSharingManager::sharesDirectory();
    const QString sharesPartial = shares.isEmpty() ? QString() : QDir::cleanPath(shares + QStringLiteral("/partial"));
    auto *leftovers = new LeftoverParts(this);
    connect(leftovers, &LeftoverParts::swept, this, [this, leftovers, sharesPartial](const QStringList &removed) {
        leftovers->deleteLater();
        if (removed.isEmpty())
            return;
        // Downloads by the names the user knows them by; the shares' own by their number.
        QStringList names;
        int sharedParts = 0;
        QStringList paths;
        for (const QString &path : removed) {
            qCInfo(lcController, "removed the unfinished download %s", qPrintable(path));
            paths.append(QDir::toNativeSeparators(path));
            if (!sharesPartial.isEmpty() && QFileInfo(path).absolutePath() == sharesPartial)
                ++sharedParts;
            else
                names.append(QFileInfo(path).fileName());
        }
        constexpr int namesShown = 3;
        QStringList shown = names.mid(0, namesShown);
        if (names.size() > namesShown)
            shown.append(QStringLiteral("\u2026"));
        if (sharedParts == 1)
            shown.append(tr("a shared file"));
        else if (sharedParts > 1)
            shown.append(tr("%1 shared files").arg(sharedParts));
        const QString list = shown.join(QStringLiteral(", "));
        const QString text = removed.size() == 1
            ? tr("Removed an unfinished download left more than a day ago: %1").arg(list)
            : tr("Removed %1 unfinished downloads left more than a day ago: %2").arg(removed.size()).arg(list);
        // Said once, without waiting for an answer; it goes with the main window.
        auto *box = new QMessageBox(
            QMessageBox::Information, appCaption(tr("Unfinished downloads")), text, QMessageBox::Ok, d->mainWin);
        box->setObjectName(QStringLiteral("leftoverDownloadsRemoved"));
        box->setTextFormat(Qt::PlainText);
        box->setDetailedText(paths.join(QLatin1Char('\n')));
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    });
    leftovers->sweep(
        { FileUtil::lastUsedSavePath(), QStandardPaths::writableLocation(QStandardPaths::DownloadLocation) },
        sharesPartial, QDateTime::currentDateTime().addDays(-1));
}

void KivCon::showMainWindowContents()
{
    auto *roster = new KivRosterWidget;
    roster->setContactList(d->contactList);
    PluginManager *plugins = d->plugins.get();
    roster->setContextMenuFactory([plugins](ContactListItem *item, ContactListModel *model) -> QMenu * {
        return createContactListItemMenu(item, model, plugins);
    });
    d->mainWin->setRosterWidget(roster);
    checkAccountsEmpty();
}

void KivCon::loadAccountsFile()
{
    const QString file = accountsFilePath();
    // A save cut off between its renames leaves the list only in the temporary file or
    // the backup; those count as much as the file itself.
    if (!AtomicXmlFile::exists(file) || AccountsFile::load(&d->accountTree, file))
        return;
    // What could not be read is gone; a copy still there could not be opened, and an
    // empty list saved now would replace it.
    d->accountsFileKept = AtomicXmlFile::exists(file);
    if (d->accountsFileKept) {
        qCWarning(lcController, "the accounts file %s cannot be read; account changes are not saved", qPrintable(file));
        d->alertManager->showMessageBox(40, QMessageBox::Warning, tr("Accounts"),
            tr("The list of accounts (%1) cannot be read. Changes to your accounts will not be saved until the "
               "program is started again with the file readable.")
                .arg(QDir::toNativeSeparators(file)));
    }
}

void KivCon::writeAccountsFile(const QList<UserAccount> &records)
{
    if (d->accountsFileKept)
        return;
    AccountsFile::writeAccounts(&d->accountTree, records);
    AccountsFile::save(&d->accountTree, accountsFilePath());
    emit accountsWritten();
}

void KivCon::loadAccounts()
{
    QElapsedTimer clock;
    clock.start();
    QList<UserAccount> accounts = AccountsFile::readAccounts(&d->accountTree);
    AccountsFile::applySingleAccountAndDomain(
        accounts, d->programSettings().singleAccount(), d->programSettings().accountDomain());
    d->contactList->loadAccounts(accounts);

    qsizetype contacts = 0;
    for (KivAccount *account : d->contactList->accounts())
        contacts += account->contacts().size();
    qCInfo(lcStartup, "%lld accounts with %lld cached contacts loaded in %lld ms",
        qint64(d->contactList->accounts().size()), qint64(contacts), clock.elapsed());
}

void KivCon::autoLogin(KivAccount *account)
{
    account->autoLogin();
}

KivAccount *KivCon::createAccount(const UserAccount &settings)
{
    auto *account = new KivAccount(settings, d->contactList, d->historyStore);
    account->setPrompts(&d->prompts);
    connect(account, &KivAccount::updatedActivity, this, &KivCon::relayAccountUpdate);
    connect(account, &KivAccount::updatedAccount, this, &KivCon::relayAndSaveAccountUpdate);
    connect(account, &KivAccount::queueChanged, this, &KivCon::queueChanged);
    connect(account, &KivAccount::startBounce, this, &KivCon::startBounce);
    // Activity changes many times while logged in; the line is for each new login.
    auto loggedIn = std::make_shared<bool>(false);
    connect(account, &KivAccount::updatedActivity, this, [account, loggedIn] {
        if (account->loggedIn() && !*loggedIn)
            qCInfo(lcStartup, "account %s is logged in", qPrintable(account->jid().bare()));
        *loggedIn = account->loggedIn();
    });
    connect(this, &KivCon::emitOptionsUpdate, account, &KivAccount::optionsUpdate);
    if (d->globalStatus)
        connect(account, &KivAccount::disconnected, d->globalStatus, &KivConStatus::proceedWithSleep);
    AccountDialogs::watchAccount(account);
    d->windowRegistry->watchAccount(account);
    if (d->popupManager)
        routeAccountPopups(account, d->popupManager.get());
    return account;
}

KivContactList *KivCon::contactList() const
{
    return d->contactList;
}

MetaActionList *KivCon::actionList() const
{
    return d->mainWin ? d->mainWin->actionList() : nullptr;
}

ContactUpdatesManager *KivCon::contactUpdatesManager()
{
    return d->contactUpdates;
}

AlertManager *KivCon::alertManager()
{
    return d->alertManager;
}

AccountMessages *KivCon::messages()
{
    return d->messageBoxes.get();
}

PopupManager *KivCon::popupManager() const
{
    return d->popupManager.get();
}

QMenuBar *KivCon::menuBar() const
{
    return d->menuBar.get();
}

TabManager *KivCon::tabManager() const
{
    return d->tabManager;
}

WindowRegistry *KivCon::windowRegistry() const
{
    return d->windowRegistry;
}

KivThemeManager *KivCon::themeManager() const
{
    return d->themeManager;
}

TuneControllerManager *KivCon::tuneManager() const
{
    return d->tuneManager.get();
}

QNetworkAccessManager *KivCon::networkAccessManager() const
{
    return d->services ? d->services->networkAccessManager() : nullptr;
}

XMPP::TcpPortReserver *KivCon::tcpPortReserver() const
{
    return d->services ? d->services->portReserver() : nullptr;
}

FileSharingManager *KivCon::fileSharingManager() const
{
    return d->services ? d->services->fileSharingManager() : nullptr;
}

QUrl KivCon::webServerUrl() const
{
    return d->webServer ? d->webServer->serverUrl() : QUrl();
}

WebServer *KivCon::webServer() const
{
    return d->webServer;
}

MainWin *KivCon::mainWin() const
{
    return d->mainWin;
}

KivConStatus *KivCon::globalStatus() const
{
    return d->globalStatus;
}

KivConEvents *KivCon::events() const
{
    return d->events;
}

KivConServices *KivCon::services() const
{
    return d->services;
}

namespace {

// Every icon of the configured emoticon iconsets, in their order. A set of its own:
// adding to a copy of a loaded set would change that set too.
Iconset allEmoticons()
{
    Iconset all;
    for (const Iconset &set : std::as_const(KivIconset::instance()->emoticons))
        all += set;
    return all;
}

} // namespace

IconSelectPopup *KivCon::iconSelectPopup() const
{
    if (!d->emoticonPicker) {
        d->emoticonPicker = new IconSelectPopup;
        d->emoticonPicker->setIconset(allEmoticons());
        d->emoticonPicker->setRecentItems(d->programSettings().recentEmoticons());
        // The picker offers what the configured sets hold now, after every change of them.
        connect(KivIconset::instance(), &KivIconset::emoticonsChanged, d->emoticonPicker,
            [picker = d->emoticonPicker] { picker->setIconset(allEmoticons()); });
    }
    return d->emoticonPicker;
}

OptionsTree *KivCon::accountTree() const
{
    return &d->accountTree;
}

QString KivCon::accountsFilePath() const
{
    return profilePath(ProgramInfo::activeProfileName(), ProgramInfo::ConfigDir) + QStringLiteral("/accounts.xml");
}

void KivCon::setSaveDelay(int msecs)
{
    d->saveDelay = msecs;
    if (d->saveAccountsTimer)
        d->saveAccountsTimer->setInterval(msecs);
}

void KivCon::setDisconnectQuestion(const std::function<bool()> &question)
{
    d->disconnectQuestion = question;
}

int KivCon::smallFontSize(int applicationPointSize)
{
    return qMax(7, applicationPointSize - 2);
}

bool KivCon::wantsHistory() const
{
    return d->contactList && !d->contactList->enabledAccounts().isEmpty();
}

HistoryStore *KivCon::historyStore() const
{
    return d->historyStore;
}

KivOptions *KivCon::options() const
{
    return d->options.get();
}

PluginManager *KivCon::pluginManager() const
{
    return d->plugins.get();
}

VCardFactory *KivCon::vcardFactory() const
{
    return d->cards.get();
}

ProxyManager *KivCon::proxyManager() const
{
    return d->proxies.get();
}

ChatSettings *KivCon::chatSettings() const
{
    return d->chatSettings;
}

AccountPluginHooks *KivCon::pluginHooks()
{
    return d->plugins.get()->accountHooks();
}

OpenWindows *KivCon::openWindows()
{
    return d->windowRegistry->forAccounts();
}

WhiteboardFront *KivCon::createWhiteboard(KivAccount *account, SxeManager *sxeManager)
{
    return new WbManager(account->client(), account, sxeManager);
}

QMenu *KivCon::createContactMenu(KivContact *contact, ContactListModel *model)
{
    return ::createContactMenu(contact, model, d->plugins.get());
}

CallsFront *KivCon::createCalls(KivAccount *account)
{
    return new AccountCalls(account);
}

StatusHost *KivCon::statusHost()
{
    return d->globalStatus;
}

void KivCon::openStatusDialog(const XMPP::Status &status, bool withPriority)
{
    if (!d->globalStatus)
        return;
    auto *dialog = new StatusSetDlg(d->globalStatus, status, withPriority);
    connect(dialog, &StatusSetDlg::set, this, &KivCon::setGlobalStatus);
    connect(dialog, &StatusSetDlg::cancelled, d->globalStatus, &KivConStatus::updateMainwinStatus);
    if (d->programSettings().usesTrayIcon() && d->mainWin) {
        QPointer<MainWin> window = d->mainWin;
        connect(dialog, &StatusSetDlg::set, this, [window] {
            if (window)
                window->setTrayToolTip();
        });
    }
    dialog->show();
    bringWindowToFront(dialog);
}

void KivCon::reportUnusableHistory(const QString &databaseFile, const QString &reason)
{
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    auto box = new QMessageBox(QMessageBox::Warning,
        appCaption(QCoreApplication::translate("HistoryStore", "Message history")),
        QCoreApplication::translate(
            "HistoryStore", "Message history is not being kept: the history database %1 cannot be used.")
            .arg(QDir::toNativeSeparators(databaseFile)),
        QMessageBox::Ok);
    box->setObjectName(QStringLiteral("historyStoreFailed"));
    box->setTextFormat(Qt::PlainText);
    box->setInformativeText(reason);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setModal(false);
    box->show();
    d->unusableHistoryNotice = box;
}

void KivCon::playSound(const QString &file)
{
    if (file.isEmpty() || !d->programSettings().playsSounds())
        return;
    d->soundPlayer(file);
}

void KivCon::setSoundPlayer(const std::function<void(const QString &)> &player)
{
    d->soundPlayer = player ? player : std::function<void(const QString &)>(&playSoundFile);
}

void KivCon::openEvent(const KivEvent::Ptr &event, KivAccount::ActivationType activation)
{
    if (d->events)
        d->events->openEvent(event, activation);
}

void KivCon::removeEvent(const KivEvent::Ptr &event)
{
    if (d->events)
        d->events->removeEvent(event);
}

QWidget *KivCon::openEventDialog(const QString &jid, KivAccount *account)
{
    if (!EventDlg::messagingEnabled())
        return nullptr;
    auto *window = new EventDlg(jid, d->contactList, account);
    window->setEmoticonPopup(iconSelectPopup());
    // Message windows still open when the profile closes go with the controller.
    trackDialog(window);
    connect(this, &KivCon::emitOptionsUpdate, window, &EventDlg::optionsUpdate);
    return window;
}

bool KivCon::setActionChecked(int typeMask, const QString &name, bool checked)
{
    if (!d->mainWin || !d->mainWin->actionList())
        return false;
    const ActionList actions = d->mainWin->actionList()->actionsForType(typeMask);
    IconAction *action = actions.action(name);
    if (action)
        action->setChecked(checked);
    return action != nullptr;
}

void KivCon::addSessionServices(KivAccount *account)
{
    auto *privacy = new KivPrivacyManager(account, account->client()->rootTask());
    account->setPrivacyManager(privacy, privacy);
    // The user's other clients may steer this one, when the options allow it.
    auto *remoteControl = new RemoteControl(account, new XMPP::CommandServerRegistry(account->client()));
    remoteControl->setRoomWindowCloser([](GroupChatWindow *window) { window->widget()->close(); });
    connect(account, &KivAccount::optionsApplied, remoteControl, &RemoteControl::optionsUpdate);
}

void KivCon::doNewBlankMessage()
{
    if (KivAccount *account = d->contactList ? d->contactList->defaultAccount() : nullptr)
        account->actionSendMessage(XMPP::Jid());
}

FileTransDlg *KivCon::fileTransferDialog()
{
    if (!d->fileTransDlg) {
        d->fileTransDlg = new FileTransDlg(this);
        if (d->contactList)
            connect(d->contactList, &KivContactList::accountRemoved, d->fileTransDlg.data(),
                [dialog = d->fileTransDlg](KivAccount *account) { dialog->killTransfers(account); });
    }
    return d->fileTransDlg;
}

void KivCon::doFileTransDlg()
{
    FileTransDlg *dialog = fileTransferDialog();
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

void KivCon::doGroupChat()
{
    if (KivAccount *account = d->contactList ? d->contactList->defaultAccount() : nullptr)
        account->openJoinWindow();
}

void KivCon::doOptions()
{
    openOptions(QString());
}

void KivCon::doAccounts()
{
    openOptions(QStringLiteral("accounts"));
}

void KivCon::doToolbars()
{
    openOptions(QStringLiteral("toolbars"));
}

void KivCon::doStatusPresets()
{
    openOptions(QStringLiteral("status"));
}

void KivCon::openOptions(const QString &page)
{
    if (!d->contactList)
        return;
    if (auto *window = findDialog<OptionsDlg>()) {
        if (!page.isEmpty())
            window->openTab(page);
        bringWindowToFront(window);
        return;
    }
    auto *window = new OptionsDlg(this);
    connect(window, &OptionsDlg::applyOptions, this, &KivCon::slotApplyOptions);
    if (!page.isEmpty())
        window->openTab(page);
    window->show();
}

void KivCon::slotApplyOptions()
{
    if (d->optionReactions)
        d->optionReactions->keepMenusReachable();
    if (d->mainWin)
        d->mainWin->buildToolbars();
    emit emitOptionsUpdate();
}

void KivCon::saveAccounts()
{
    if (d->saveAccountsTimer)
        d->saveAccountsTimer->stop();
    if (d->contactList)
        writeAccountsFile(d->contactList->accountSettingsList());
}

void KivCon::setAccountsOrder(const QList<KivAccount *> &accounts)
{
    if (d->contactList)
        d->contactList->setAccountsOrder(accounts);
}

void KivCon::checkAccountsEmpty()
{
    // A profile without accounts starts where a new user has to: adding one.
    if (!d->contactList || !d->contactList->accounts().isEmpty() || !d->mainWin)
        return;
    auto *add = new AccountAddDlg(d->contactList, nullptr);
    add->setAttribute(Qt::WA_DeleteOnClose);
    add->show();
}

void KivCon::relayAccountUpdate()
{
    if (auto *account = qobject_cast<KivAccount *>(sender()))
        emit accountUpdated(account);
}

void KivCon::relayAndSaveAccountUpdate()
{
    auto *account = qobject_cast<KivAccount *>(sender());
    if (!account)
        return;
    emit accountUpdated(account);
    // Several changes in a row make one write.
    if (d->saveAccountsTimer)
        d->saveAccountsTimer->start();
}

void KivCon::setStatusFromCommandline(const QString &status, const QString &message)
{
    qCInfo(lcController, "status from the command line: \"%s\" \"%s\"", qPrintable(status), qPrintable(message));
    if (d->globalStatus)
        d->globalStatus->setStatusFromCommandline(status, message);
}

void KivCon::setGlobalStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus)
{
    if (d->globalStatus)
        d->globalStatus->setGlobalStatus(status, withPriority, isManualStatus);
}

void KivCon::statusMenuChanged(int type, bool forceDialog)
{
    if (d->globalStatus)
        d->globalStatus->statusMenuChanged(type, forceDialog);
}

void KivCon::showStatusDialog(const QString &presetName)
{
    if (d->globalStatus)
        d->globalStatus->showStatusDialog(presetName);
}

void KivCon::setStatusMessage(const QString &message)
{
    if (d->globalStatus)
        d->globalStatus->setStatusMessage(message);
}

void KivCon::doSleep()
{
    if (d->globalStatus)
        d->globalStatus->doSleep();
}

void KivCon::doWakeup()
{
    if (d->globalStatus)
        d->globalStatus->doWakeup();
}

QString KivCon::currentStatusMessage() const
{
    return d->globalStatus ? d->globalStatus->currentStatusMessage() : QString();
}

int KivCon::currentStatusType() const
{
    return d->globalStatus ? d->globalStatus->currentStatusType() : int(XMPP::Status::Offline);
}

int KivCon::idleSeconds() const
{
    return d->globalStatus ? d->globalStatus->idleSeconds() : 0;
}

void KivCon::optionChanged(const QString &option)
{
    if (d->bossKey)
        d->bossKey->bindShortcut();
    if (d->globalKeys)
        d->globalKeys->bind();
    if (option.isEmpty() || option.startsWith(QLatin1String("options.shortcuts.")))
        d->plugins.get()->installShortcuts();
    if (d->globalStatus)
        d->globalStatus->refreshAutoAway();
    if (option == QLatin1String("options.ui.tabs.use-tabs") || option == QLatin1String("options.ui.tabs.grouping")
        || option == QLatin1String("options.ui.tabs.show-tab-buttons")) {
        QMessageBox::information(
            nullptr, tr("Information"), tr("Some of the options you changed will only have full effect upon restart."));
    } else if (option == QLatin1String("options.ui.chat.css") && d->emoticonPicker) {
        const QString css = d->programSettings().chatStyleSheet();
        if (!css.isEmpty())
            d->emoticonPicker->setStyleSheet(css);
    }
}

void KivCon::openUri(const QString &uri)
{
    qCInfo(lcController, "link to open: %s", qPrintable(uri));
    openUri(QUrl::fromUserInput(uri));
}

void KivCon::openUri(const QUrl &uri)
{
    if (d->events)
        d->events->openUri(uri);
}

void KivCon::openAtStyleUri(const QUrl &uri)
{
    QUrl mail(uri);
    mail.setScheme(QStringLiteral("mailto"));
    openUrl(mail);
}

void KivCon::recvNextEvent()
{
    if (d->events)
        d->events->recvNextEvent();
}

void KivCon::queueChanged()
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

QStringList KivCon::clientFeatureList()
{
    return ::clientFeatureList();
}

void KivCon::trackDialog(QWidget *dialog)
{
    d->windowRegistry->trackProgramWindow(dialog);
}

void KivCon::untrackDialog(QWidget *dialog)
{
    d->windowRegistry->untrackProgramWindow(dialog);
}

void KivCon::deleteDialogs()
{
    d->windowRegistry->deleteProgramWindows();
}

void KivCon::rememberServiceDiscoveryJid(const QString &jid)
{
    QStringList list = d->programSettings().recentServiceJids();
    putFirst(list, jid, 10);
    d->programSettings().setRecentServiceJids(list);
}

QStringList KivCon::serviceDiscoveryRecentJids() const
{
    return d->programSettings().recentServiceJids();
}

void KivCon::rememberServiceDiscoveryNode(const QString &node)
{
    putFirst(d->recentNodes, node, 10);
}

QStringList KivCon::serviceDiscoveryRecentNodes() const
{
    return d->recentNodes;
}

void KivCon::rememberRecentRoom(const QString &jid)
{
    QStringList list = d->programSettings().recentRooms();
    putFirst(list, jid, d->programSettings().recentRoomsMaximum());
    d->programSettings().setRecentRooms(list);
}

QStringList KivCon::recentRooms() const
{
    return d->programSettings().recentRooms();
}

void KivCon::forgetRecentRoom(const QString &jid)
{
    QStringList list = d->programSettings().recentRooms();
    list.removeOne(jid);
    d->programSettings().setRecentRooms(list);
}

void KivCon::gracefulDeinit(const std::function<void()> &done)
{
    qCDebug(lcController, "graceful deinit");
    if (!d->contactList) {
        done();
        return;
    }
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(d->contactList, &KivContactList::gracefulDeinitFinished, this, [connection, done] {
        QObject::disconnect(*connection);
        done();
    });
    d->contactList->logoutAll();
}

bool KivCon::isQuitting() const
{
    return d->quitting;
}

void KivCon::raiseMainwin()
{
    // Shown the way the main window shows itself, so its auto-hide countdown starts.
    if (d->mainWin)
        d->mainWin->showNoFocus();
}

void KivCon::closeProgram()
{
    d->quitting = true;
    emit quit(0);
}

void KivCon::aboutToQuit()
{
    closeProgram();
}

void KivCon::forceSavePreferences(QSessionManager &session)
{
    Q_UNUSED(session)
    // Saved now rather than when the timers run: the session may end the process first.
    if (!d->optionsFile.isEmpty())
        d->options.get()->save(d->optionsFile);
    saveAccounts();
}

void KivCon::changeProfile()
{
    if (d->contactList && d->contactList->haveActiveAccounts()) {
        bool disconnect = false;
        if (d->disconnectQuestion) {
            disconnect = d->disconnectQuestion();
        } else {
            QMessageBox box(QMessageBox::Warning, appCaption(tr("Error")),
                tr("Please disconnect before changing the profile."), QMessageBox::Cancel);
            QPushButton *button = box.addButton(tr("&Disconnect"), QMessageBox::AcceptRole);
            box.setDefaultButton(button);
            box.exec();
            disconnect = box.clickedButton() == button;
        }
        if (!disconnect)
            return;
        setGlobalStatus(XMPP::Status(XMPP::Status::Offline, QString(), 0), false, true);
    }
    ActiveProfiles::instance()->releaseProfile();
    d->quitting = true;
    emit quit(1);
}

void KivCon::startBounce() { }
