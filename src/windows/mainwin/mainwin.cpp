/*
 * Builds and runs the main window: contact list, menus, toolbars, event bar, tray icon and, in
 * all-in-one mode, the chat tabs beside the list. The constructor fetches named actions from the
 * action list, and registerAction joins them to the code that answers them, often by emitting a
 * signal or writing an option. In the other direction a status comes in through decorateButton and
 * waiting events through updateReadNext, and both refresh the tray icon. Changed options arrive in
 * optionChanged and take effect at once. The private object d holds the shared state, so it is
 * made early and deleted last.
 */
#include "mainwin.h"

#include "aboutdlg.h"
#include "activecontactsmenu.h"
#include "activity.h"
#include "activitydlg.h"
#include "avatarfactory.h"
#include "client.h"
#include "eventnotifier.h"
#include "eventqueue.h"
#include "geolocationdlg.h"
#include "globalstatusmenu.h"
#include "iconaction.h"
#include "iconsetfactory.h"
#include "keystoragereport.h"
#include "kivaccount.h"
#include "kivactionlist.h"
#include "kivcontactlist.h"
#include "kivevent.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"
#include "kivtooltip.h"
#include "kivtrayicon.h"
#include "maction.h"
#include "mainwindowsettings.h"
#include "mainwintoolbar.h"
#include "mood.h"
#include "mooddlg.h"
#include "notyetavailable.h"
#include "pluginmanager.h"
#include "programinfo.h"
#include "rosteravatarframe.h"
#include "serverinfomanager.h"
#include "showtextdlg.h"
#include "statushost.h"
#include "statustype.h"
#include "tabdlg.h"
#include "tabmanager.h"
#include "taskbarnotifier.h"
#include "useraccount.h"
#include "userlistitem.h"
#include "windowhelpers.h"

#include <QtCore/QDate>
#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QMap>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtGui/QCloseEvent>
#include <QtGui/QCursor>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QMenuBar>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QSplitter>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QToolTip>
#include <QtWidgets/QVBoxLayout>
#include <memory>
#include <utility>

Q_LOGGING_CATEGORY(lcMainWinAccountOptions, "kivora.mainwin.accountoptions")

namespace {

// Returns the text up to its first line break, cut to maxLength characters without an ellipsis.
// With a limit of 40, a line of 55 characters keeps its first 40.
QString firstLine(const QString &text, int maxLength)
{
    QString line = text.section(QLatin1Char('\n'), 0, 0);
    if (line.length() > maxLength)
        line = line.left(maxLength);
    return line;
}

// The dialog deletes itself when closed.
void showText(ShowTextDlg *dialog, const QString &title)
{
    dialog->setWindowTitle(title);
    dialog->show();
}

} // namespace

// All state of the window, together with the helpers that work on it. A QPointer marks an object
// that can vanish on its own and then reads as null, so it is tested before use.
class MainWin::Private {
public:
    explicit Private(MainWin *window_, KivContactList *contactList_, KivActionList *actions_, StatusHost *host,
        PluginManager *plugins_)
        : window(window_)
        , contactList(contactList_)
        , actions(actions_)
        , statusHost(host)
        , plugins(plugins_)
        , settings(
              std::make_unique<MainWindowSettings>(contactList_ ? contactList_->options() : KivOptions::instance()))
    {
    }

    IconAction *getAction(const QString &name) const;
    void fillMenu(const QStringList &names, QMenu *menu) const;
    void connectActions();
    void registerAction(IconAction *action);
    void chooseStatus(int type);
    void fillStatusMenu();
    void buildTrayMenu();
    void addToTrayMenu(IconAction *action, int iconSize);
    QList<KivAccount *> accounts() const;
    QList<KivAccount *> enabledAccounts() const;
    void showWindow();
    void showOwnMoodAndActivity();
    // The accounts a global mood, activity or location goes to.
    QList<KivAccount *> personalEventAccounts() const;
    // Brings the open dialog to the front, or opens one for the accounts.
    template<class Dialog> void openPersonalEventDialog(QPointer<QWidget> &dialog);

    MainWin *window;
    KivContactList *contactList;
    KivActionList *actions;
    QPointer<StatusHost> statusHost;
    QPointer<PluginManager> plugins;
    QPointer<QWidget> moodDialog;
    QPointer<QWidget> activityDialog;
    QPointer<QWidget> geolocationDialog;
    // True when the constructor had to make the action list itself, which the destructor must then
    // delete.
    bool ownsActions = false;
    bool alwaysOnTop = false;
    bool toolWindow = false;
    QMenu *optionsMenu = nullptr;
    GlobalStatusMenu *statusMenu = nullptr;
    QMenu *viewMenu = nullptr;
    KivTrayIcon *trayIcon = nullptr;
    QMenu *trayMenu = nullptr;
    QWidget *rosterSide = nullptr;
    QVBoxLayout *rosterLayout = nullptr;
    QWidget *rosterWidget = nullptr;
    PopupAction *optionsButton = nullptr;
    PopupAction *statusButton = nullptr;
    IconAction *statusGroup = nullptr;
    IconAction *viewGroupsAction = nullptr;
    IconAction *statusAllAction = nullptr;
    EventNotifier *eventNotifier = nullptr;
    QTimer *hideTimer = nullptr;
    // Borrowed from the caller of updateReadNext; it must stay valid while nextEventCount is above
    // 0, since refreshTrayIcon uses it again.
    const KivIcon *nextEventIcon = nullptr;
    int nextEventCount = 0;
    QMap<QAction *, int> statusOfAction;
    // The status last given to decorateButton: 0 and above are status types, -1 means connecting,
    // and -2 means none has been shown yet.
    int lastStatus = -2;
    // Reading of the clock when the window last lost activation; toggleVisible measures from it.
    quint32 deactivatedAt = 0;
    // The options the window shows, those of its contact list.
    std::unique_ptr<MainWindowSettings> settings;
    OptionsTree *options() const { return settings->options(); }
    QString trayRichToolTip;
    TickClock clock;
    QList<MainWinToolBar *> toolbars;
    // All-in-one only: the toolbar above the contact list.
    MainWinToolBar *viewToolBar = nullptr;
    std::unique_ptr<TaskbarNotifier> taskbar;
    RosterAvatarFrame *avatarFrame = nullptr;
    QPointer<KivAccount> defaultAccount;
    QMetaObject::Connection moodConnection;
    QMetaObject::Connection activityConnection;
    QSplitter *splitter = nullptr;
    TabDlg *tabArea = nullptr;
    // Widths of the two splitter panes in pixels, written to the settings only in the destructor.
    int rosterWidth = 220;
    int tabAreaWidth = 500;
    bool rosterOnLeft = false;
    bool allInOne = false;
};

// Looks the name up in the common and the main window actions together. An unknown name gives a
// warning and null, so each caller must check the result.
IconAction *MainWin::Private::getAction(const QString &name) const
{
    IconAction *action
        = actions->actionsForType(KivActionList::ListTypeCommon | KivActionList::ListTypeMainWindow).action(name);
    if (!action)
        qWarning("MainWin::Private::getAction(): action %s not found!", name.toLocal8Bit().constData());
    return action;
}

// Empties the menu and fills it by name. Two names are special: separator adds a line, and
// diagnostics adds a submenu that is filled by a recursive call. A name without an action is
// skipped, after the warning from getAction.
void MainWin::Private::fillMenu(const QStringList &names, QMenu *menu) const
{
    // Submenus go with the old entries, so a reopened menu never doubles them.
    const auto subMenus = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    menu->clear();
    // Only the direct submenus were collected: a nested one is deleted with its parent and must
    // not be deleted a second time.
    qDeleteAll(subMenus);
    for (const QString &name : names) {
        if (name == QLatin1String("separator")) {
            menu->addSeparator();
        } else if (name == QLatin1String("diagnostics")) {
            auto *diagnostics = new QMenu(MainWin::tr("Diagnostics"), menu);
            NotYetAvailable::showReasons(diagnostics);
            fillMenu({ QStringLiteral("help_diag_qcaplugin"), QStringLiteral("help_diag_qcakeystore") }, diagnostics);
            menu->addMenu(diagnostics);
        } else if (IconAction *action = getAction(name)) {
            action->addTo(menu);
        }
    }
}

// The check mark moves at once, before statusChanged is heard; the icon and text follow when
// decorateButton is called.
void MainWin::Private::chooseStatus(int type)
{
    window->decorateButtonChecks(type);
    emit window->statusChanged(type);
}

// First ties each status action to its type, then passes every action of both lists to
// registerAction. It runs once, from the constructor, because the lambdas connected here and there
// would otherwise fire twice.
void MainWin::Private::connectActions()
{
    const QList<QPair<const char *, int>> statuses
        = { { "status_chat", 6 }, { "status_online", 1 }, { "status_away", 2 }, { "status_xa", 3 }, { "status_dnd", 4 },
              { "status_invisible", 5 }, { "status_offline", 0 } };
    for (const auto &entry : statuses) {
        IconAction *action = getAction(QLatin1String(entry.first));
        if (!action)
            continue;
        const int type = entry.second;
        statusOfAction.insert(action, type);
        QObject::connect(action, &QAction::triggered, window, [this, type] { chooseStatus(type); });
    }
    const ActionList merged
        = actions->actionsForType(KivActionList::ListTypeCommon | KivActionList::ListTypeMainWindow);
    for (const QString &name : merged.actionNames()) {
        if (IconAction *action = merged.action(name))
            registerAction(action);
    }
}

// Connects one action according to its object name, or its class for account commands, and sets
// the first check state of the toggles. A name that matches nothing here is left unconnected.
void MainWin::Private::registerAction(IconAction *action)
{
    const QString name = action->objectName();
    OptionsTree *options = this->options();
    // Compares and connects in one step. The unique connection lets the same slot be asked for
    // again without firing twice.
    auto onTrigger = [&](const char *key, auto slot) {
        if (name == QLatin1String(key))
            QObject::connect(action, &QAction::triggered, window, slot, Qt::UniqueConnection);
    };
    onTrigger("button_options", &MainWin::doOptions);
    onTrigger("menu_new_message", &MainWin::blankMessage);
    onTrigger("menu_join_groupchat", &MainWin::doGroupChat);
    onTrigger("menu_options", &MainWin::doOptions);
    onTrigger("menu_file_transfer", &MainWin::doFileTransDlg);
    onTrigger("menu_toolbars", &MainWin::doToolbars);
    onTrigger("menu_accounts", &MainWin::doAccounts);
    onTrigger("menu_change_profile", &MainWin::changeProfile);
    onTrigger("menu_quit", &MainWin::try2tryCloseProgram);
    onTrigger("help_about", &MainWin::about);
    onTrigger("help_about_qt", &MainWin::aboutQt);
    if (name == QLatin1String("help_readme")) {
        QObject::connect(action, &QAction::triggered, window, [this] {
            showText(new ShowTextDlg(QStringLiteral(":/README.html"), true, window), MainWin::tr("ReadMe"));
        });
    } else if (name == QLatin1String("help_diag_qcaplugin")) {
        QObject::connect(action, &QAction::triggered, window, [this] {
            showText(new ShowTextDlg(QCA::pluginDiagnosticText(), true, false, window),
                MainWin::tr("Security Plugins Diagnostic Text"));
        });
    } else if (name == QLatin1String("help_diag_qcakeystore")) {
        QObject::connect(action, &QAction::triggered, window, [this] {
            auto *dialog = new ShowTextDlg(QString(), true, false, window);
            new KeyStorageReport(dialog->textEdit());
            showText(dialog, MainWin::tr("Key Storage"));
        });
    }
    // An account command has already picked its account; activated brings that account and the
    // command id.
    if (auto *accountAction = qobject_cast<MAction *>(action))
        QObject::connect(
            accountAction, &MAction::activated, window, &MainWin::activatedAccOption, Qt::UniqueConnection);
    onTrigger("active_contacts", &MainWin::actActiveContacts);
    onTrigger("choose_status", &MainWin::actChooseStatusActivated);
    onTrigger("set_mood", &MainWin::actSetMoodActivated);
    onTrigger("set_activity", &MainWin::actSetActivityActivated);
    onTrigger("set_geoloc", &MainWin::actSetGeolocActivated);

    if (name == QLatin1String("reconnect_all")) {
        QObject::connect(action, &QAction::triggered, window, [this] {
            for (KivAccount *account : accounts())
                account->reconnectOnce();
        });
    } else if (name == QLatin1String("enable_groups")) {
        QObject::connect(action, &QAction::toggled, window, &MainWin::enableGroupsToggled, Qt::UniqueConnection);
        action->setChecked(options->getOption(QStringLiteral("options.ui.contactlist.enable-groups"), true).toBool());
    } else if (name == QLatin1String("menu_play_sounds")) {
        // The state is set before the connections, so starting up does not write the option back.
        // For the same reason the tooltip needs its first text from the line after the
        // connections.
        action->setChecked(options->getOption(QStringLiteral("options.ui.notifications.sounds.enable"), true).toBool());
        QObject::connect(action, &QAction::toggled, window, &MainWin::playSoundsToggled, Qt::UniqueConnection);
        QObject::connect(action, &QAction::toggled, action, [action](bool on) {
            action->setToolTip(on ? MainWin::tr("Disable Sounds") : MainWin::tr("Enable Sounds"));
        });
        action->setToolTip(action->isChecked() ? MainWin::tr("Disable Sounds") : MainWin::tr("Enable Sounds"));
    } else if (name == QLatin1String("publish_tune")) {
        action->setChecked(
            options->getOption(QStringLiteral("options.extended-presence.tune.publish"), false).toBool());
        QObject::connect(action, &QAction::toggled, window, &MainWin::publishTuneToggled, Qt::UniqueConnection);
        if (avatarFrame)
            avatarFrame->setTuneAction(action);
    } else if (name == QLatin1String("show_statusmsg")) {
        action->setChecked(
            options->getOption(QStringLiteral("options.ui.contactlist.status-messages.show"), true).toBool());
    }

    // The view toggles and the contact list keep each other in step.
    KivContactList *list = contactList;
    if (!list)
        return;
    using Setter = void (KivContactList::*)(bool);
    using Changed = void (KivContactList::*)(bool);
    using Getter = bool (KivContactList::*)() const;
    // Each row joins an action name with the list's setter, change signal and getter, so a further
    // toggle needs just one more row.
    const struct {
        const char *name;
        Setter set;
        Changed changed;
        Getter get;
    } toggles[] = {
        { "show_offline", &KivContactList::setShowOffline, &KivContactList::showOfflineChanged,
            &KivContactList::showOffline },
        { "show_hidden", &KivContactList::setShowHidden, &KivContactList::showHiddenChanged,
            &KivContactList::showHidden },
        { "show_agents", &KivContactList::setShowAgents, &KivContactList::showAgentsChanged,
            &KivContactList::showAgents },
        { "show_self", &KivContactList::setShowSelf, &KivContactList::showSelfChanged, &KivContactList::showSelf },
    };
    for (const auto &toggle : toggles) {
        if (name != QLatin1String(toggle.name))
            continue;
        // The action sets the list and the list sets the action. The circle ends by itself,
        // because QAction emits toggled only when its state really changes.
        QObject::connect(action, &QAction::toggled, list, toggle.set, Qt::UniqueConnection);
        QObject::connect(list, toggle.changed, action, &IconAction::setChecked, Qt::UniqueConnection);
        action->setChecked((list->*toggle.get)());
    }
}

// Shows the default account's mood and activity in the avatar frame, or the general icons when it
// has none. A mood whose type value is happy, for instance, gives the icon mood/happy.
void MainWin::Private::showOwnMoodAndActivity()
{
    QString mood = QStringLiteral("pep/mood");
    QString activity = QStringLiteral("pep/activities");
    if (defaultAccount) {
        const Mood own = defaultAccount->mood();
        if (own.type() != 0 && !own.typeValue().isEmpty())
            mood = QStringLiteral("mood/") + own.typeValue();
        const QString activityName = activityIconName(defaultAccount->activity());
        if (!activityName.isEmpty())
            activity = activityName;
    }
    avatarFrame->setMoodIcon(mood);
    avatarFrame->setActivityIcon(activity);
}

// An account counts only when it is active, its server supports personal events and it does not
// ignore global actions. An account without a client has no server information and is left out.
QList<KivAccount *> MainWin::Private::personalEventAccounts() const
{
    QList<KivAccount *> chosen;
    for (KivAccount *account : accounts()) {
        XMPP::ServerInfoManager *server = account->client() ? account->client()->serverInfoManager() : nullptr;
        if (account->isActive() && server && server->hasPEP() && !account->storedSettings().ignoreGlobalActions)
            chosen.append(account);
    }
    return chosen;
}

// The caller's QPointer remembers the dialog and becomes null once the dialog is deleted, so a
// second request raises the open one instead of making another. Without a suitable account nothing
// opens. The accounts are handed over only when the dialog is made.
template<class Dialog> void MainWin::Private::openPersonalEventDialog(QPointer<QWidget> &dialog)
{
    const QList<KivAccount *> chosen = personalEventAccounts();
    if (chosen.isEmpty())
        return;
    if (!dialog) {
        dialog = new Dialog(chosen);
        dialog->show();
    }
    bringWindowToFront(dialog);
}

// Without a contact list the result is empty, which spares the callers a check of their own.
QList<KivAccount *> MainWin::Private::accounts() const
{
    return contactList ? contactList->accounts() : QList<KivAccount *>();
}

QList<KivAccount *> MainWin::Private::enabledAccounts() const
{
    return contactList ? contactList->enabledAccounts() : QList<KivAccount *>();
}

void MainWin::Private::fillStatusMenu()
{
    statusMenu->clearMenu();
    statusMenu->fill();
}

// Makes the menu on first need. refreshTrayIcon calls this at every refresh, so an existing menu
// must be left as it is until setTrayIconEnabled deletes it.
void MainWin::Private::buildTrayMenu()
{
    if (trayMenu)
        return;
    trayMenu = new QMenu(window);
    NotYetAvailable::showReasons(trayMenu);
    QAction *receive = trayMenu->addAction(MainWin::tr("Receive next event"), window, &MainWin::doRecvNextEvent);
    QAction *hideShow = trayMenu->addAction(MainWin::tr("Hide"), window, &MainWin::trayHideShow);
    // The two entries are brought up to date just before the menu opens, so nothing has to touch
    // them when events arrive or the window is hidden.
    QObject::connect(trayMenu, &QMenu::aboutToShow, window, [this, receive, hideShow] {
        receive->setEnabled(nextEventCount > 0);
        hideShow->setText(window->isHidden() ? MainWin::tr("Show") : MainWin::tr("Hide"));
    });
    trayMenu->addSeparator();
    const QStringList names = { QStringLiteral("status_online"), QStringLiteral("status_chat"),
        QStringLiteral("status_away"), QStringLiteral("status_xa"), QStringLiteral("status_dnd"),
        QStringLiteral("status_offline"), QStringLiteral("separator"), QStringLiteral("menu_play_sounds"),
        QStringLiteral("menu_options"), QStringLiteral("menu_add_contact"), QStringLiteral("menu_join_groupchat"),
        QStringLiteral("menu_new_message") };
    // One and a half times the font size, rounded: a font of 13 pixels gives int(19.5 + 0.5) = 20.
    const int iconSize = int(window->fontInfo().pixelSize() * 1.5 + 0.5);
    for (const QString &name : names) {
        if (IconAction *action = getAction(name))
            addToTrayMenu(action, iconSize);
    }
    trayMenu->addSeparator();
    if (IconAction *quit = getAction(QStringLiteral("menu_quit")))
        addToTrayMenu(quit, iconSize);
}

void MainWin::Private::addToTrayMenu(IconAction *action, int iconSize)
{
    const KivIcon *icon = action->kivIcon();
    if (action->isSeparator() || !icon || !icon->isScalable()) {
        action->addTo(trayMenu);
        return;
    }
    // A scalable icon is drawn at the menu's size through a stand-in entry.
    auto *proxy = new QAction(QIcon(icon->pixmap(QSize(iconSize, iconSize))), action->text(), trayMenu);
    proxy->setCheckable(action->isCheckable());
    proxy->setChecked(action->isChecked());
    // A click on the entry triggers the real action, and the action's changed signal then sets the
    // entry's check mark to the action's. setChecked does not emit triggered, so this cannot run
    // in a circle.
    QObject::connect(proxy, &QAction::triggered, action, &QAction::trigger);
    QObject::connect(action, &QAction::changed, proxy, [proxy, action] {
        if (proxy->isCheckable())
            proxy->setChecked(action->isChecked());
    });
    trayMenu->addAction(proxy);
}

// Starts the hide timer anew, so the window stays for the full interval after it is shown.
void MainWin::Private::showWindow()
{
    window->bringToFront();
    if (hideTimer)
        hideTimer->start();
}

// Builds the window in an order the steps depend on: the action list before the first getAction,
// the avatar frame and the status menu before decorateButton, which uses both unchecked, and the
// toolbars before the event bar, which then lies below them.
MainWin::MainWin(bool alwaysOnTop, bool toolWindow, KivContactList *contactList, KivActionList *actions,
    TabManager *tabManager, StatusHost *statusHost, PluginManager *plugins)
    : AdvancedWidget<QMainWindow>(nullptr)
{
    if (toolWindow || alwaysOnTop) {
        Qt::WindowFlags flags = toolWindow ? Qt::Tool : Qt::Window;
        if (alwaysOnTop)
            flags |= Qt::WindowStaysOnTopHint;
        setWindowFlags(flags);
    }
    setObjectName(QStringLiteral("MainWin"));
    setAttribute(Qt::WA_AlwaysShowToolTips);

    d = new Private(this, contactList, actions, statusHost, plugins);
    d->taskbar = std::make_unique<TaskbarNotifier>(this);
    // An action list passed in belongs to the caller; one made here belongs to the window.
    if (!actions) {
        d->actions = new KivActionList(contactList, plugins);
        d->ownsActions = true;
    }
    // Counts milliseconds from the first call. The value is cut to 32 bits and starts again from 0
    // after about 49.7 days, which the subtraction in toggleVisible allows for.
    d->clock = [] {
        static QElapsedTimer since;
        if (!since.isValid())
            since.start();
        return quint32(since.elapsed());
    };
    d->statusGroup = d->getAction(QStringLiteral("status_group"));
    d->viewGroupsAction = d->getAction(QStringLiteral("view_groups"));
    // The cast gives null when the action is absent or of another class, so both buttons are
    // checked before each use.
    d->optionsButton = qobject_cast<PopupAction *>(d->getAction(QStringLiteral("button_options")));
    d->statusButton = qobject_cast<PopupAction *>(d->getAction(QStringLiteral("button_status")));
    d->statusAllAction = d->getAction(QStringLiteral("status_all"));
    if (const KivIcon *logo = IconsetFactory::iconPtr(QStringLiteral("kiv/logo_128")))
        setWindowIcon(logo->icon());
    d->alwaysOnTop = alwaysOnTop;
    d->toolWindow = toolWindow;

    d->rosterSide = new QWidget(this);
    // All-in-one needs tabs and the letter A in their grouping. The splitter is made only when a
    // tab manager is given as well, so d->splitter is what tells whether chat tabs are embedded.
    d->allInOne = d->settings->usesTabs() && d->settings->tabGrouping().contains(QLatin1Char('A'));
    if (d->allInOne && tabManager) {
        d->splitter = new QSplitter(this);
        d->splitter->setObjectName(QStringLiteral("onewindowsplitter"));
        setCentralWidget(d->splitter);
        connect(d->splitter, &QSplitter::splitterMoved, this, &MainWin::splitterMoved);
        d->tabArea = tabManager->tabDialogFor(nullptr);
        tabManager->setPreferredTabDialogForKind(QLatin1Char('C'), d->tabArea);
        tabManager->setPreferredTabDialogForKind(QLatin1Char('M'), d->tabArea);
        d->rosterWidth = d->settings->rosterWidth();
        d->tabAreaWidth = d->settings->tabAreaWidth();
        d->rosterOnLeft = d->settings->rosterOnLeft();
        if (d->rosterOnLeft) {
            d->splitter->addWidget(d->rosterSide);
            d->splitter->addWidget(d->tabArea);
            // The sizes follow the order in which the widgets were added, so they are swapped in
            // the other branch.
            d->splitter->setSizes({ d->rosterWidth, d->tabAreaWidth });
        } else {
            d->splitter->addWidget(d->tabArea);
            d->splitter->addWidget(d->rosterSide);
            d->splitter->setSizes({ d->tabAreaWidth, d->rosterWidth });
        }
        // Space the window gains or loses at first layout goes to the chats, as later on.
        d->splitter->setStretchFactor(d->splitter->indexOf(d->tabArea), 1);
        d->splitter->setStretchFactor(d->splitter->indexOf(d->rosterSide), 0);
    } else {
        setCentralWidget(d->rosterSide);
    }
    connect(d->settings.get(), &OptionSettings::changed, this, &MainWin::optionChanged);
    d->rosterLayout = new QVBoxLayout(d->rosterSide);
    d->rosterLayout->setContentsMargins(2, 2, 2, 2);
    d->rosterLayout->setSpacing(2);
    const QString toolbarsBase = QStringLiteral("options.ui.contactlist.toolbars");
    const QString viewToolBarPath = toolbarsBase + QStringLiteral(".m3");
    // The bar above the list is made only if the option tree has an entry for it; otherwise
    // viewToolBar stays null and later code tests for that.
    if (d->allInOne && d->settings->options()
        && d->settings->options()->childOptionNames(toolbarsBase, true, true).contains(viewToolBarPath)) {
        d->viewToolBar = new MainWinToolBar(viewToolBarPath, d->rosterSide, d->actions);
        d->viewToolBar->initialize();
        connect(d->viewToolBar, &MainWinToolBar::customize, this, &MainWin::doToolbars);
        d->rosterLayout->addWidget(d->viewToolBar);
    }
    d->avatarFrame = new RosterAvatarFrame(d->settings.get(), this);
    d->rosterLayout->addWidget(d->avatarFrame);
    d->avatarFrame->setVisible(d->settings->showsAvatarFrame());
    connect(d->avatarFrame, &RosterAvatarFrame::statusMessageChanged, this, &MainWin::statusMessageChanged);
    // The buttons reach their actions, and stay disabled while those are.
    const auto bindFrameButton = [this](auto signal, const char *buttonName, const char *actionName) {
        IconAction *action = d->getAction(QLatin1String(actionName));
        auto *button = d->avatarFrame->findChild<QToolButton *>(QLatin1String(buttonName));
        if (button && (!action || NotYetAvailable::isMarked(action)))
            NotYetAvailable::mark(button);
        connect(d->avatarFrame, signal, this, [action] {
            if (action)
                action->trigger();
        });
    };
    bindFrameButton(&RosterAvatarFrame::setMood, "tb_mood", "set_mood");
    bindFrameButton(&RosterAvatarFrame::setActivity, "tb_activity", "set_activity");
    // The contact-list view takes this place once it is set.
    d->rosterWidget = new QWidget(d->rosterSide);
    d->rosterWidget->setObjectName(QStringLiteral("rosterPlaceholder"));
    d->rosterWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    d->rosterLayout->addWidget(d->rosterWidget, 1);

    d->statusMenu = new GlobalStatusMenu(this, statusHost, d->actions);
    d->statusMenu->setTitle(tr("Status"));
    d->statusMenu->setObjectName(QStringLiteral("statusMenu"));
    connect(d->statusMenu, &StatusMenu::statusSelected, this, [this](int type, bool forceDialog) {
        if (forceDialog)
            emit statusDialogForced(type);
        else
            d->chooseStatus(type);
    });
    connect(d->statusMenu, &StatusMenu::statusPresetSelected, this, &MainWin::statusPresetSelected);
    connect(d->statusMenu, &StatusMenu::statusPresetDialogForced, this, &MainWin::statusPresetDialogForced);
    connect(d->statusMenu, &StatusMenu::editPresetsRequested, this, &MainWin::doStatusPresets);
    d->optionsMenu = new QMenu(tr("General"), this);
    NotYetAvailable::showReasons(d->optionsMenu);
    d->optionsMenu->setObjectName(QStringLiteral("optionsMenu"));
    d->viewMenu = new QMenu(tr("View"), this);
    d->fillStatusMenu();
    buildOptionsMenu();
    // Filled once above and again at each opening, so entries that depend on options are current.
    connect(d->optionsMenu, &QMenu::aboutToShow, this, &MainWin::buildOptionsMenu);

    if (contactList)
        connect(contactList, &KivContactList::accountCountChanged, this, &MainWin::numAccountsChanged);
    numAccountsChanged();
    refreshWindowTitle();
    d->connectActions();
    if (contactList)
        connect(contactList, &KivContactList::accountFeaturesChanged, this, &MainWin::accountFeaturesChanged);
    accountFeaturesChanged();
    // Shows offline until another status is reported. connectActions must have filled the type map
    // before this, or no check mark would find its action.
    decorateButton(0);

    menuBar()->addMenu(d->optionsMenu);
    menuBar()->addMenu(d->statusMenu);
    menuBar()->addMenu(d->viewMenu);
    d->fillMenu({ QStringLiteral("show_offline"), QStringLiteral("show_hidden"), QStringLiteral("show_agents"),
                    QStringLiteral("show_self"), QStringLiteral("separator"), QStringLiteral("show_statusmsg") },
        d->viewMenu);
    menuBar()->setVisible(d->settings->showsMenuBar());
    if (d->optionsButton)
        d->optionsButton->setMenu(d->optionsMenu);
    if (d->statusButton)
        d->statusButton->setMenu(d->statusMenu);
    if (d->statusAllAction)
        d->statusAllAction->setMenu(d->statusMenu);
    d->avatarFrame->setStatusMenu(d->statusMenu);

    // d->eventNotifier is still null here, so toolbars beside chat tabs are put at the end of the
    // layout and the event bar is added after them.
    buildToolbars();

    d->eventNotifier = new EventNotifier(this, "EventNotifier");
    d->eventNotifier->setText(QString());
    d->rosterLayout->addWidget(d->eventNotifier);
    connect(d->eventNotifier, &EventNotifier::clicked, this, [this](int button) {
        // Left (1) and middle (4) clicks ask for the next event; other buttons are ignored.
        if (button == 1 || button == 4)
            emit recvNextEvent();
    });
    connect(d->eventNotifier, &EventNotifier::clearEventQueue, this, [this] {
        QMessageBox box(QMessageBox::Question, tr("Question"), tr("Are you sure you want to clear all events?"),
            QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::NoButton);
        if (box.exec() != QMessageBox::Yes)
            return;
        for (KivAccount *account : d->accounts())
            account->eventQueue()->clear();
    });
    d->eventNotifier->hide();

    // The program's application object announces dock activations; it is above this
    // library, so the signal is found by name.
    if (qApp->metaObject()->indexOfSignal("dockActivated()") >= 0)
        connect(qApp, SIGNAL(dockActivated()), this, SLOT(dockActivated()));
    // On the application object the filter sees the key presses of all widgets, which eventFilter
    // then narrows to this window. The destructor removes it again.
    qApp->installEventFilter(this);
    optionsUpdate();
    optionChanged(QStringLiteral("options.ui.contactlist.css"));
    applyAutoHideInterval();
    setWindowTitle(ProgramInfo::programName());
    resize(320, 560);
    d->taskbar->setFlashCaption(d->allInOne && d->settings->flashesWindows());
}

// Takes the window apart in a fixed order. Widgets that can still send events here go while d
// exists, and the action list goes only after the central widget that uses its actions.
MainWin::~MainWin()
{
    delete d->trayIcon;
    d->trayIcon = nullptr;
    d->taskbar.reset();
    // Otherwise storing the toolbar state below would come back through optionChanged and call
    // restoreState in the middle of the destruction.
    disconnect(d->settings.get(), nullptr, this, nullptr);
    d->settings->setToolbarsState(saveState(0));
    if (d->splitter) {
        d->settings->setRosterWidth(d->rosterWidth);
        d->settings->setTabAreaWidth(d->tabAreaWidth);
    }
    qApp->removeEventFilter(this);
    // The mood, activity and location dialogs the window opened go with it.
    for (QWidget *dialog : { d->moodDialog.data(), d->activityDialog.data(), d->geolocationDialog.data() })
        delete dialog;
    // The chat tabs and the roster go before the private part their events still reach.
    delete takeCentralWidget();
    if (d->ownsActions)
        delete d->actions;
    delete d;
}

KivContactList *MainWin::contactList() const
{
    return d->contactList;
}

KivActionList *MainWin::actionList() const
{
    return d->actions;
}

// Replaces the millisecond clock that changeEvent and toggleVisible read. The function must be
// callable, as both use it without a check.
void MainWin::setTickClock(TickClock clock)
{
    d->clock = std::move(clock);
}

// Puts the widget in the place of the current one and takes ownership of it through its parent.
// The old widget is deleted, so pointers from rosterWidget() do not survive this call. Null or the
// widget already shown changes nothing.
void MainWin::setRosterWidget(QWidget *widget)
{
    if (!widget || widget == d->rosterWidget)
        return;
    widget->setParent(d->rosterSide);
    // The layout hands back the old widget's item, which is ours to delete.
    delete d->rosterLayout->replaceWidget(d->rosterWidget, widget);
    delete d->rosterWidget;
    d->rosterWidget = widget;
    d->rosterLayout->setStretchFactor(widget, 1);
}

QWidget *MainWin::rosterWidget() const
{
    return d->rosterWidget;
}

KivTrayIcon *MainWin::trayIcon() const
{
    return d->trayIcon;
}

QString MainWin::trayRichToolTip() const
{
    return d->trayRichToolTip;
}

const TaskbarNotifier *MainWin::taskbarNotifier() const
{
    return d->taskbar.get();
}

QMenu *MainWin::optionsMenu() const
{
    return d->optionsMenu;
}

QMenu *MainWin::statusMenu() const
{
    return d->statusMenu;
}

QMenu *MainWin::trayMenu() const
{
    return d->trayMenu;
}

// A minimized window counts as visible in Qt, so showing it alone is not enough: the minimized
// state is cleared too, with the other state flags kept.
void MainWin::bringToFront()
{
    show();
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    activateWindow();
}

void MainWin::applyWindowStyle(bool alwaysOnTop, bool toolWindow)
{
    if (alwaysOnTop == d->alwaysOnTop && toolWindow == d->toolWindow)
        return;
    d->alwaysOnTop = alwaysOnTop;
    d->toolWindow = toolWindow;
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowStaysOnTopHint, alwaysOnTop);
    if (toolWindow) {
        flags |= Qt::Tool;
    } else {
        // Qt::Tool shares its bits with other window types, so the whole type is cleared before
        // Qt::Window is put back; the title bar buttons are asked for again by name.
        flags &= ~Qt::WindowType_Mask;
        flags |= Qt::Window | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint;
    }
    // New flags hide the window; one that was hidden in the tray stays hidden.
    const bool shown = isVisible();
    setWindowFlags(flags);
    if (shown)
        show();
}

// Runs again each time the menu opens. fillMenu clears the old entries first, so what is added
// directly, such as the view groups and quit entries, must come after that call.
void MainWin::buildOptionsMenu()
{
    QStringList names = { QStringLiteral("menu_add_contact") };
    if (d->settings->offersMessages())
        names << QStringLiteral("menu_new_message");
    // Accounts, toolbars and the console would be reachable nowhere else in the window.
    names << QStringLiteral("menu_disco") << QStringLiteral("menu_join_groupchat") << QStringLiteral("menu_options")
          << QStringLiteral("menu_accounts") << QStringLiteral("menu_toolbars") << QStringLiteral("menu_file_transfer")
          << QStringLiteral("menu_xml_console");
    if (d->settings->offersProfileChange())
        names << QStringLiteral("menu_change_profile");
    names << QStringLiteral("menu_play_sounds");
    d->fillMenu(names, d->optionsMenu);
    d->optionsMenu->addSeparator();
    if (d->viewGroupsAction)
        d->viewGroupsAction->addTo(d->optionsMenu);
    // As a child of the options menu, the help menu is found and deleted by the next fillMenu.
    auto *help = new QMenu(tr("&Help"), d->optionsMenu);
    NotYetAvailable::showReasons(help);
    if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/help")))
        help->setIcon(icon->icon());
    d->fillMenu({ QStringLiteral("help_readme"), QStringLiteral("separator"), QStringLiteral("help_online_wiki"),
                    QStringLiteral("help_online_home"), QStringLiteral("help_online_forum"),
                    QStringLiteral("help_kiv_muc"), QStringLiteral("help_report_bug"), QStringLiteral("diagnostics"),
                    QStringLiteral("separator"), QStringLiteral("help_about"), QStringLiteral("help_about_qt") },
        help);
    if (d->plugins)
        help->addActions(d->plugins->helpMenuActions());
    d->optionsMenu->addMenu(help);
    if (IconAction *quit = d->getAction(QStringLiteral("menu_quit")))
        quit->addTo(d->optionsMenu);
}

QList<MainWinToolBar *> MainWin::toolbars() const
{
    return d->toolbars;
}

// Deletes the toolbars and makes them again from the option tree. In all-in-one mode they are
// widgets in the contact list's layout, otherwise children of the main window. Painting is off
// meanwhile, so the user does not see the steps.
void MainWin::buildToolbars()
{
    OptionsTree *options = d->options();
    const QString stateOption = QStringLiteral("options.ui.save.toolbars-state");
    setUpdatesEnabled(false);
    // On the first call there are no toolbars yet, and saving would replace the stored layout by
    // an empty one.
    if (!d->toolbars.isEmpty())
        options->setOption(stateOption, saveState(0));
    qDeleteAll(d->toolbars);
    d->toolbars.clear();
    const bool allInOne = options->getOption(QStringLiteral("options.ui.tabs.grouping"), QStringLiteral("CM"))
                              .toString()
                              .contains(QLatin1Char('A'));
    if (allInOne && d->viewToolBar)
        d->viewToolBar->initialize();
    const QString base = QStringLiteral("options.ui.contactlist.toolbars");
    for (const QString &path : options->childOptionNames(base, true, true)) {
        const QString name = options->getOption(path + QLatin1String(".name")).toString();
        // Those two belong to the chat windows.
        if (name == QLatin1String("Chat") || name == QLatin1String("Groupchat"))
            continue;
        MainWinToolBar *toolbar = nullptr;
        if (allInOne) {
            if (d->viewToolBar && d->viewToolBar->optionPath() == path)
                continue;
            // Beside the chat tabs the toolbars stay with the contact list, above the event bar.
            toolbar = new MainWinToolBar(path, d->rosterSide, d->actions);
            // Without an event bar yet, the toolbar goes to the end. With the bar at index 3, the
            // toolbar is put at 3 and the bar moves to 4, so the order of the options is kept.
            const int eventBar = d->eventNotifier ? d->rosterLayout->indexOf(d->eventNotifier) : -1;
            d->rosterLayout->insertWidget(eventBar < 0 ? d->rosterLayout->count() : eventBar, toolbar);
        } else {
            delete std::exchange(d->viewToolBar, nullptr);
            toolbar = new MainWinToolBar(path, this, d->actions);
        }
        toolbar->initialize();
        connect(toolbar, &MainWinToolBar::customize, this, &MainWin::doToolbars);
        d->toolbars.append(toolbar);
    }
    // Must follow the creation of the toolbars, because restoreState finds them by object name.
    // Its version number 0 has to match the one given to saveState.
    restoreState(options->getOption(stateOption).toByteArray(), 0);
    // Restoring may show or hide toolbars, so their own visibility is applied after it.
    for (MainWinToolBar *toolbar : d->toolbars) {
        toolbar->refreshVisibility();
        toolbar->setUpdatesEnabled(true);
    }
    if (allInOne && d->viewToolBar) {
        d->viewToolBar->refreshVisibility();
        d->viewToolBar->setUpdatesEnabled(true);
    }
    setUpdatesEnabled(true);
}

void MainWin::optionChanged(const QString &name)
{
    if (name == QLatin1String("options.ui.save.toolbars-state"))
        restoreState(d->settings->toolbarsState(), 0);
    if (name == QLatin1String("options.ui.contactlist.css")) {
        const QString css = d->settings->styleSheet();
        if (!css.isEmpty())
            setStyleSheet(css);
    }
    // The contact list settings take effect as soon as they are applied.
    if (name == QLatin1String("options.ui.contactlist.show-menubar"))
        menuBar()->setVisible(d->settings->showsMenuBar());
    else if (name == QLatin1String("options.ui.contactlist.show-avatar-frame"))
        setAvatarFrameVisible(d->settings->showsAvatarFrame());
    else if (name == QLatin1String("options.contactlist.autohide-interval"))
        applyAutoHideInterval();
    else if (name == QLatin1String("options.ui.flash-windows") && d->allInOne)
        d->taskbar->setFlashCaption(d->settings->flashesWindows());
    else if (name == QLatin1String("options.ui.contactlist.always-on-top"))
        applyWindowStyle(d->settings->alwaysOnTop(), d->toolWindow);
    else if (name == QLatin1String("options.ui.systemtray.enable")
        || name == QLatin1String("options.contactlist.use-toolwindow")) {
        // A tool window has no task-bar entry: only the tray icon leads back to it.
        const bool tray = d->settings->usesTrayIcon();
        setTrayIconEnabled(tray);
        // With the tray icon off and use-toolwindow on, this passes false and the window becomes a
        // normal one. The icon is switched first, so it is there before the window turns into a
        // tool window.
        applyWindowStyle(d->alwaysOnTop, tray && d->settings->isToolWindow());
    }
}

void MainWin::optionsUpdate()
{
    // The rebuilt Status menu then shows the status again.
    d->fillStatusMenu();
    const int status = d->lastStatus;
    d->lastStatus = -2;
    decorateButton(status);
    menuBar()->setVisible(d->settings->showsMenuBar());
    // The option is a percentage with a floor of 10: 85 gives 0.85, and 0 gives 0.1, so the window
    // cannot become invisible.
    setWindowOpacity(qMax(d->settings->opacity(), 10) / 100.0);
    refreshTrayIcon();
}

// Checks the action whose type equals the status and unchecks the rest. While connecting, status
// is -1 and no action matches. Setting a check mark does not emit triggered, so this does not
// choose a status again.
void MainWin::decorateButtonChecks(int status)
{
    if (!d->statusGroup)
        return;
    for (IconAction *action : d->statusGroup->findChildren<IconAction *>(QString(), Qt::FindDirectChildrenOnly)) {
        auto it = d->statusOfAction.constFind(action);
        action->setChecked(it != d->statusOfAction.constEnd() && it.value() == status);
    }
}

// Shows a status in the check marks, status menu, button, avatar frame and tray. A negative status
// reaches the menu as offline, and -1 also shows the connecting icon, animated if the settings
// allow it. lastStatus is stored before refreshTrayIcon, which reads it.
void MainWin::decorateButton(int status)
{
    decorateButtonChecks(status);
    if (status < 0)
        d->statusMenu->statusChanged(XMPP::Status(XMPP::Status::Offline));
    else
        d->statusMenu->statusChanged(XMPP::Status(
            XMPP::Status::Type(status), d->statusHost ? d->statusHost->currentStatusMessage() : QString()));
    setTrayToolTip();
    d->lastStatus = status;
    const KivIcon *icon = nullptr;
    if (status == -1) {
        const bool animate = d->settings->animatesAlerts();
        icon = animate ? IconsetFactory::iconPtr(QStringLiteral("kiv/connect")) : KivIconset::instance()->statusPtr(0);
        if (d->statusButton) {
            d->statusButton->setButtonText(tr("Connecting"));
            if (animate)
                d->statusButton->applyAlertIcon(icon);
            else
                d->statusButton->applyIcon(icon);
        }
        // The animated icon would not move on the small button of the avatar frame.
        if (!animate)
            d->avatarFrame->setStatusIcon(icon ? icon->icon() : QIcon());
    } else {
        icon = KivIconset::instance()->statusPtr(status);
        if (d->statusButton) {
            d->statusButton->setButtonText(statusName(status));
            d->statusButton->applyIcon(icon);
        }
        d->avatarFrame->setStatusIcon(icon ? icon->icon() : QIcon());
    }
    if (d->statusAllAction)
        d->statusAllAction->setKivIcon(icon);
    refreshTrayIcon();
}

// Takes the icon and number of waiting events and updates event bar, title, taskbar and tray.
// Without an icon the number counts as 0, so (nullptr, 3) clears the event bar.
void MainWin::updateReadNext(const KivIcon *nextAnim, int nextAmount)
{
    d->nextEventIcon = nextAnim;
    d->nextEventCount = nextAnim ? nextAmount : 0;
    if (d->nextEventCount > 0) {
        d->eventNotifier->setKivIcon(nextAnim);
        const QString text
            = d->nextEventCount == 1 ? tr("1 event received") : tr("%1 events received").arg(d->nextEventCount);
        d->eventNotifier->setText(QStringLiteral("<b>") + text + QStringLiteral("</b>"));
        d->eventNotifier->show();
    } else {
        d->eventNotifier->hide();
        d->eventNotifier->setText(QString());
        d->eventNotifier->setKivIcon(nullptr);
    }
    // The count goes in front of the title, so the title comes first.
    refreshWindowTitle();
    if (!d->toolWindow) {
        if (d->nextEventCount > 0)
            d->taskbar->setEventCount(d->nextEventCount);
        else if (d->taskbar->isOverlayShown())
            d->taskbar->removeOverlay();
    }
    refreshTrayIcon();
    setTrayToolTip();
}

// Puts a star before the program name while events wait. The title is set only if it differs,
// since updateReadNext calls this each time.
void MainWin::refreshWindowTitle()
{
    const QString title
        = d->nextEventCount > 0 ? QStringLiteral("* ") + ProgramInfo::programName() : ProgramInfo::programName();
    if (title != windowTitle())
        setWindowTitle(title);
}

// Picks the icon by rank: waiting events first, then connecting, then the status. It does nothing
// without a tray icon, so callers need not ask.
void MainWin::refreshTrayIcon()
{
    if (!d->trayIcon)
        return;
    KivIconset *iconset = KivIconset::instance();
    if (d->nextEventCount > 0) {
        d->trayIcon->setAlert(d->nextEventIcon);
    } else if (d->lastStatus == -1) {
        d->trayIcon->setAlert(IconsetFactory::iconPtr(QStringLiteral("kiv/connect")));
    } else {
        const KivIcon *icon = nullptr;
        const QDate today = QDate::currentDate();
        // True from 24 December to 7 January, both included.
        const bool season = (today.month() == 12 && today.day() >= 24) || (today.month() == 1 && today.day() <= 7);
        if (d->lastStatus == 1 && season)
            icon = IconsetFactory::iconPtr(QStringLiteral("status/online-christmas"));
        // Without a festive icon the usual one is taken, and a status not yet known (-2) is shown
        // as offline.
        if (!icon)
            icon = iconset->statusPtr(d->lastStatus < 0 ? 0 : d->lastStatus);
        d->trayIcon->setIcon(icon);
    }
    d->buildTrayMenu();
    d->trayIcon->setContextMenu(d->trayMenu);
}

void MainWin::setTrayIconEnabled(bool enabled)
{
    if (enabled == (d->trayIcon != nullptr))
        return;
    if (!enabled) {
        // The tray icon has been given the menu, so it goes first.
        delete d->trayIcon;
        d->trayIcon = nullptr;
        delete d->trayMenu;
        d->trayMenu = nullptr;
        // Never stay hidden without a way back.
        if (isHidden())
            d->showWindow();
        return;
    }
    d->buildTrayMenu();
    d->trayIcon = new KivTrayIcon(ProgramInfo::programName(), d->trayMenu, this);
    connect(d->trayIcon, &KivTrayIcon::clicked, this, &MainWin::trayClicked);
    connect(d->trayIcon, &KivTrayIcon::doubleClicked, this, &MainWin::trayDoubleClicked);
    // Offline is only the starting icon: updateReadNext below ends up in refreshTrayIcon, which
    // replaces it with the icon for waiting events or the last status.
    d->trayIcon->setIcon(KivIconset::instance()->statusPtr(0));
    setTrayToolTip();
    connect(d->trayIcon, &KivTrayIcon::doToolTip, this, &MainWin::doTrayToolTip);
    updateReadNext(d->nextEventIcon, d->nextEventCount);
    d->trayIcon->show();
}

// Builds the same content twice, plain text for the tray itself and rich text for the tooltip
// window. Text from accounts and contacts is escaped in the rich version, so a name with an angle
// bracket in it is shown as written.
QPair<QString, QString> MainWin::trayToolTips(const QList<KivAccount *> &accounts)
{
    const QString program = ProgramInfo::programName();
    const QString line = QStringLiteral("<div style='white-space:pre'>%1</div>");
    const QString heading = QStringLiteral("<div style='white-space:pre'><u><b>%1</b></u></div>");
    QString plain = program;
    QString rich = QStringLiteral("<qt><div style='white-space:pre'><b>%1</b></div>").arg(program.toHtmlEscaped());
    QStringList senders;
    if (!accounts.isEmpty()) {
        plain += tr("\nActive accounts:");
        rich += heading.arg(tr("Active accounts:").toHtmlEscaped());
    }
    for (KivAccount *account : accounts) {
        const XMPP::Status status = account->status();
        const int type = statusTypeOf(status);
        plain += QStringLiteral("\n") + account->name() + QStringLiteral(" (") + status.typeString()
            + QStringLiteral(")");
        rich += QStringLiteral("<div style='white-space:pre'>")
            + QStringLiteral("<%1=\"%2\"> ").arg(QStringLiteral("icon name"), statusIconName(type))
            + QStringLiteral("<b>%1</b>").arg(account->name().toHtmlEscaped()) + QStringLiteral("</div>");
        if (!status.status().isEmpty()) {
            // Cutting to 40 characters comes before escaping, so an escaped character is never cut
            // in half. Both arguments go in at once, so a percent sign in the message is not taken
            // for a place marker.
            rich += QStringLiteral("<div style='white-space:pre'>%1: %2</div>")
                        .arg(tr("Status Message"), firstLine(status.status(), 40).toHtmlEscaped());
        }
        const KivEvent::Ptr next = account->eventQueue() ? account->eventQueue()->peekNext() : KivEvent::Ptr();
        if (next && !next->jid().isEmpty()) {
            const UserListItem *item = account->find(next->jid());
            QString name = item ? item->name() : QString();
            if (name.isEmpty())
                name = next->jid().full();
            senders << name;
        }
    }
    if (!senders.isEmpty()) {
        plain += tr("\nIncoming event(s) from:");
        rich += heading.arg(tr("Incoming event(s) from:").toHtmlEscaped());
        for (const QString &sender : senders) {
            plain += QStringLiteral("\n") + sender;
            rich += line.arg(sender.toHtmlEscaped());
        }
    }
    rich += QStringLiteral("</qt>");
    return { plain, rich };
}

// The plain text goes to the tray and the rich one is kept for doTrayToolTip. The constructor
// already calls this before there is a tray icon, and it then does nothing.
void MainWin::setTrayToolTip()
{
    if (!d->trayIcon)
        return;
    const auto texts = trayToolTips(d->enabledAccounts());
    d->trayIcon->setToolTip(texts.first);
    d->trayRichToolTip = texts.second;
}

// Publishing a tune needs at least one enabled account whose server supports personal events. If
// there is none, the action is disabled and its tooltip gives the reason.
void MainWin::accountFeaturesChanged()
{
    IconAction *publishTune = d->getAction(QStringLiteral("publish_tune"));
    if (!publishTune)
        return;
    bool pep = false;
    for (KivAccount *account : d->enabledAccounts()) {
        XMPP::ServerInfoManager *server = account->client() ? account->client()->serverInfoManager() : nullptr;
        pep = pep || (server && server->hasPEP());
    }
    publishTune->setEnabled(pep);
    publishTune->setToolTip(pep ? QString()
                                : tr("None of the online accounts' servers supports personal events, "
                                     "so no tune can be published"));
}

void MainWin::doTrayToolTip(QObject *, const QPoint &pos)
{
    KivToolTip::showText(pos, d->trayRichToolTip, nullptr);
}

// Makes the first enabled account the default one, whose picture, nick, status message, mood and
// activity the avatar frame shows. The connections are moved only when that account really
// changes.
void MainWin::numAccountsChanged()
{
    const QList<KivAccount *> enabled = d->enabledAccounts();
    if (d->statusButton)
        d->statusButton->setEnabled(!enabled.isEmpty());
    setTrayToolTip();
    if (enabled.isEmpty()) {
        avatarChanged(XMPP::Jid());
        return;
    }
    KivAccount *account = enabled.first();
    if (account == d->defaultAccount)
        return;
    // A deleted account has made the QPointer null, and its connections went with it.
    if (d->defaultAccount) {
        disconnect(d->defaultAccount, &KivAccount::nickChanged, this, &MainWin::nickChanged);
        if (AvatarFactory *avatars = d->defaultAccount->avatarFactory())
            disconnect(avatars, nullptr, this, nullptr);
    }
    // The two handles undo lambda connections. Before the first account they are empty, and
    // disconnecting them has no effect.
    disconnect(d->moodConnection);
    disconnect(d->activityConnection);
    // Set before the calls below, since avatarChanged, nickChanged and showOwnMoodAndActivity read
    // it from d.
    d->defaultAccount = account;
    avatarChanged(account->jid());
    nickChanged();
    d->avatarFrame->setStatusMessage(account->status().status());
    d->showOwnMoodAndActivity();
    if (AvatarFactory *avatars = account->avatarFactory())
        connect(avatars, &AvatarFactory::avatarChanged, this, [this](const XMPP::Jid &jid) { avatarChanged(jid); });
    connect(account, &KivAccount::nickChanged, this, &MainWin::nickChanged);
    // The frame shows the default account's own mood and activity, as it shows its picture.
    d->moodConnection = connect(account, &KivAccount::moodChanged, this, [this] { d->showOwnMoodAndActivity(); });
    d->activityConnection
        = connect(account, &KivAccount::activityChanged, this, [this] { d->showOwnMoodAndActivity(); });
}

// Once there is a default account, a JID that does not match it is ignored. If that account has no
// picture, the default avatar is drawn at the size from the settings.
void MainWin::avatarChanged(const XMPP::Jid &jid)
{
    if (d->defaultAccount && !jid.compare(d->defaultAccount->jid(), true))
        return;
    QPixmap picture;
    if (d->defaultAccount && d->defaultAccount->avatarFactory())
        picture = d->defaultAccount->avatarFactory()->getAvatar(d->defaultAccount->jid().bare());
    if (picture.isNull()) {
        const int size = d->settings->defaultAvatarSize();
        if (const KivIcon *icon = IconsetFactory::iconPtr(QStringLiteral("kiv/default_avatar")))
            picture = icon->pixmap(QSize(size, size));
    }
    d->avatarFrame->setAvatar(picture);
}

void MainWin::nickChanged()
{
    if (d->defaultAccount)
        d->avatarFrame->setNick(d->defaultAccount->nick());
}

void MainWin::actActiveContacts()
{
    // No open chat makes no menu; the user is told instead of seeing nothing happen.
    if (!ActiveContactsMenu::popUpAtCursor(d->contactList, this))
        QToolTip::showText(QCursor::pos(), tr("No chat is open"), this);
}

void MainWin::actChooseStatusActivated()
{
    const QString last = d->options()->getOption(QStringLiteral("options.status.last-status"), QString()).toString();
    emit statusDialogRequested(lastUsedStatus(XMPP::Status::typeFromString(last)), hasLastPriority());
}

void MainWin::actSetMoodActivated()
{
    d->openPersonalEventDialog<MoodDlg>(d->moodDialog);
}

void MainWin::actSetActivityActivated()
{
    d->openPersonalEventDialog<ActivityDlg>(d->activityDialog);
}

void MainWin::actSetGeolocActivated()
{
    d->openPersonalEventDialog<GeoLocationDlg>(d->geolocationDialog);
}

RosterAvatarFrame *MainWin::avatarFrame() const
{
    return d->avatarFrame;
}

void MainWin::setStatusMessage(const QString &message)
{
    d->avatarFrame->setStatusMessage(message);
}

void MainWin::setAvatarFrameVisible(bool visible)
{
    d->avatarFrame->setVisible(visible);
}

QSplitter *MainWin::splitter() const
{
    return d->splitter;
}

TabDlg *MainWin::tabArea() const
{
    return d->tabArea;
}

// Remembers the widths after the user drags the handle. With the contact list on the right, sizes
// of 500 and 230 give a tab area of 500 and a list of 230.
void MainWin::splitterMoved()
{
    const QList<int> sizes = d->splitter->sizes();
    d->rosterWidth = d->rosterOnLeft ? sizes.first() : sizes.last();
    d->tabAreaWidth = d->rosterOnLeft ? sizes.last() : sizes.first();
}

void MainWin::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (!d->splitter || !isVisible())
        return;
    // The contact list keeps its width; the chat tabs take the difference.
    const QList<int> sizes = d->splitter->sizes();
    const int roster = d->rosterOnLeft ? sizes.first() : sizes.last();
    const int tabs = d->rosterOnLeft ? sizes.last() : sizes.first();
    // If 500 and 220 grow by 100 and the splitter makes them 560 and 260, the tabs get 560 + 260 -
    // 220 = 600 and the list is back at 220.
    const int newTabs = tabs + roster - d->rosterWidth;
    d->splitter->setSizes(
        d->rosterOnLeft ? QList<int> { d->rosterWidth, newTabs } : QList<int> { newTabs, d->rosterWidth });
    d->tabAreaWidth = newTabs;
}

// An interval of 0 removes the timer, and a null hideTimer then means that auto-hide is off. The
// option is in seconds, so 30 becomes 30000 milliseconds. A hidden window waits for showWindow to
// start the timer.
void MainWin::applyAutoHideInterval()
{
    const int seconds = d->settings->autoHideInterval();
    if (seconds == 0) {
        delete d->hideTimer;
        d->hideTimer = nullptr;
        return;
    }
    if (!d->hideTimer) {
        d->hideTimer = new QTimer(this);
        connect(d->hideTimer, &QTimer::timeout, this, &MainWin::hideTimerTimeout);
    }
    d->hideTimer->setInterval(seconds * 1000);
    if (isVisible())
        d->hideTimer->start();
}

// Hides the window or brings it forward. With raising of inactive windows on, only a window in
// front is hidden. A click on the tray can take the activation away before it gets here, so in
// that case the time since deactivation decides.
void MainWin::toggleVisible(bool fromTray)
{
    const bool raiseInactive = d->settings->raisesInactive();
    if (raiseInactive && fromTray) {
        quint32 delay = 300;
        // A double-click takes longer to arrive, so its interval is added: with 400 ms the limit
        // is 300 + 400 = 700.
        if (d->settings->trayNeedsDoubleClick())
            delay += quint32(QApplication::doubleClickInterval());
        // Unsigned difference: the tick count wraps.
        if (!isHidden() && quint32(d->clock() - d->deactivatedAt) <= delay) {
            // Just after a wrap, a clock of 5 and a deactivation at 4294967290 give 11 ms, which
            // is within the limit.
            hide();
            return;
        }
    } else if (raiseInactive) {
        if (!isHidden() && isActiveWindow()) {
            hide();
            return;
        }
    } else if (!isHidden()) {
        hide();
        return;
    }
    d->showWindow();
}

// In double-click mode single clicks are ignored, so the first half of a double-click does not
// already toggle the window. Otherwise button 4 asks for the next event and the left button
// toggles.
void MainWin::trayClicked(const QPoint &, int button)
{
    if (d->settings->trayNeedsDoubleClick())
        return;
    if (button == 4)
        emit recvNextEvent();
    else
        toggleVisible(true);
}

void MainWin::trayDoubleClicked()
{
    if (d->settings->trayNeedsDoubleClick() && d->nextEventCount > 0)
        emit recvNextEvent();
    else
        toggleVisible(true);
}

void MainWin::trayHideShow()
{
    if (isHidden())
        d->showWindow();
    else
        hide();
}

void MainWin::trayShow()
{
    d->showWindow();
}

void MainWin::showNoFocus()
{
    d->showWindow();
}

void MainWin::trayHide()
{
    hide();
}

void MainWin::doRecvNextEvent()
{
    emit recvNextEvent();
}

void MainWin::dockActivated()
{
    if (isHidden())
        show();
}

// Waits for the event loop, so the menu or button that was clicked has finished its own work
// before closeProgram is emitted.
void MainWin::try2tryCloseProgram()
{
    QTimer::singleShot(0, this, &MainWin::tryCloseProgram);
}

void MainWin::tryCloseProgram()
{
    emit closeProgram();
}

// The id is the command number an MAction carries: 0 adds a contact, 2 opens the XML console and 3
// starts a disco on the domain of the account's own JID. Other ids do nothing.
void MainWin::activatedAccOption(KivAccount *account, int id)
{
    if (!account)
        return;
    if (id == 0)
        account->openAddContactDialog();
    else if (id == 2)
        account->showXmlConsole();
    else if (id == 3)
        account->actionDisco(XMPP::Jid(account->jid().domain()), QString());
}

// A QTimer repeats, so it is stopped until the window is shown again or the pointer leaves it.
// Without a tray icon the window is only minimized, since a hidden one would be hard to reach.
void MainWin::hideTimerTimeout()
{
    d->hideTimer->stop();
    if (d->trayIcon)
        hide();
    else
        setWindowState(Qt::WindowMinimized);
}

// Typing in the window postpones hiding. A timer that is not running is left alone, for instance
// while the pointer is inside, because leaveEvent will start it. The event is passed on in either
// case.
bool MainWin::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress && d->hideTimer && d->hideTimer->isActive()) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && (widget == this || isAncestorOf(widget)))
            d->hideTimer->start();
    }
    return QMainWindow::eventFilter(watched, event);
}

// Escape goes through closeEvent, so it hides the window or quits just as the close button does.
// Without a tray icon the key has its usual meaning.
void MainWin::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && d->trayIcon) {
        close();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

// The window does not hide while the pointer is over it; leaveEvent starts the full interval
// again.
void MainWin::enterEvent(QEnterEvent *event)
{
    if (d->hideTimer)
        d->hideTimer->stop();
    QMainWindow::enterEvent(event);
}

void MainWin::leaveEvent(QEvent *event)
{
    if (d->hideTimer)
        d->hideTimer->start();
    QMainWindow::leaveEvent(event);
}

// Closing ends the program only if the option says so and auto-hide is off. In all other cases the
// event is ignored, and the window is hidden in the tray or, without one, minimized.
void MainWin::closeEvent(QCloseEvent *event)
{
    const bool quit = d->settings->quitsOnClose() && d->settings->autoHideInterval() == 0;
    if (quit) {
        emit closeProgram();
        event->accept();
        return;
    }
    if (d->trayIcon)
        hide();
    else
        setWindowState(windowState() | Qt::WindowMinimized);
    event->ignore();
}

void MainWin::changeEvent(QEvent *event)
{
    // The time is noted only when toggleVisible can need it, that is with the tray icon and
    // raising of inactive windows both switched on.
    if (event->type() == QEvent::ActivationChange && d->settings->usesTrayIcon() && d->settings->raisesInactive()
        && !isActiveWindow())
        d->deactivatedAt = d->clock();
    // The embedded chat tabs share this window's activation and state.
    if (d->tabArea && (event->type() == QEvent::ActivationChange || event->type() == QEvent::WindowStateChange))
        QCoreApplication::sendEvent(d->tabArea, event);
    AdvancedWidget<QMainWindow>::changeEvent(event);
}

void MainWin::about()
{
    (new AboutDlg(this))->show();
}

void MainWin::aboutQt()
{
    QMessageBox::aboutQt(this, QString());
}

// This slot and the two below write the same option paths that registerAction reads at the start,
// so a path must be changed in both places.
void MainWin::enableGroupsToggled(bool on)
{
    d->options()->setOption(QStringLiteral("options.ui.contactlist.enable-groups"), on);
}

void MainWin::playSoundsToggled(bool on)
{
    d->options()->setOption(QStringLiteral("options.ui.notifications.sounds.enable"), on);
}

void MainWin::publishTuneToggled(bool on)
{
    d->options()->setOption(QStringLiteral("options.extended-presence.tune.publish"), on);
}
