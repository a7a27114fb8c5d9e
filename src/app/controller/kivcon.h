#pragma once

#include "accountenvironment.h"
#include "filetransferhost.h"
#include "kivaccount.h"
#include "optionsdlghost.h"
#include "status.h"
#include "windowregistry.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QScopedPointer>
#include <QtCore/QStringList>

#include <functional>

class AlertManager;
class ChatSettings;
class ContactUpdatesManager;
class HistoryStore;
class IconSelectPopup;
class KivConEvents;
class KivConServices;
class KivConStatus;
class KivContact;
class KivContactList;
class KivOptions;
class KivThemeManager;
class MainWin;
class OptionsTree;
class PluginManager;
class PopupManager;
class ProxyManager;
class QMenuBar;
class QSessionManager;
class QUrl;
class QWidget;
class TabManager;
class TuneControllerManager;
class UserAccount;
class VCardFactory;
class WebServer;

// The application controller of one running profile: the one object that builds the
// profile's program and owns what it builds — the managers, the contact list with its
// accounts, the main window and the windows the accounts open — in start-up order, and
// takes it down again. What lies below reaches it only through what it hands out: the
// contact list, the managers, and the account environment it implements.
class KivCon : public QObject, public AccountEnvironment, public OptionsDlgHost, public FileTransferHost {
    Q_OBJECT

public:
    KivCon();
    ~KivCon() override;

    // Starts the profile named by the active profile name; false ends the session at once.
    bool init();
    KivAccount *createAccount(const UserAccount &account);

    KivContactList *contactList() const override;
    // The stores this controller owns from its construction to its end: the options, the
    // plug-ins, the contact cards and the proxy profiles. The options are the ones
    // KivOptions::instance() gives while the controller lives; the others are its own,
    // handed to what needs them.
    KivOptions *options() const override;
    PluginManager *pluginManager() const override;
    VCardFactory *vcardFactory() const override;
    ProxyManager *proxyManager() const override;
    // How messages are shown and announced, read from the options; from init() on.
    ChatSettings *chatSettings() const;
    // The Transfer Manager of legacy file transfers, made on first use.
    FileTransDlg *fileTransferDialog() override;
    MetaActionList *actionList() const override;
    ContactUpdatesManager *contactUpdatesManager() override;
    // The queue of the program's message boxes, which the accounts' messages join.
    AlertManager *alertManager();
    AccountMessages *messages() override;
    // Passive popups; null before init().
    PopupManager *popupManager() const override;
    QMenuBar *menuBar() const;
    TabManager *tabManager() const;
    // The accounts' windows by account and JID; it shows the chats and rooms they ask for.
    WindowRegistry *windowRegistry() const;
    // Null before init() and after shut-down began.
    KivThemeManager *themeManager() const override;
    // The tune controllers of this platform, from construction on.
    TuneControllerManager *tuneManager() const override;
    QNetworkAccessManager *networkAccessManager() const override;
    XMPP::TcpPortReserver *tcpPortReserver() const override;
    FileSharingManager *fileSharingManager() const override;
    QUrl webServerUrl() const override;
    // The local server of the web chat view: the web-engine build only, from init() on;
    // null in the plain build and after shut-down began.
    WebServer *webServer() const;
    MainWin *mainWin() const;
    // The emoticon picker, made on first use; its recent items outlive the session.
    IconSelectPopup *iconSelectPopup() const;
    // Both exist from init() on.
    KivConStatus *globalStatus() const;
    KivConEvents *events() const;
    // The capabilities cache from construction on, the rest from init() on.
    KivConServices *services() const;
    // Always false: there is no automatic updater.
    bool hasAutoUpdater() const { return false; }

    // The protocol features every account announces, in their fixed order.
    static QStringList clientFeatureList();

    QString currentStatusMessage() const;
    // A status type number; offline when no account is logged in.
    int currentStatusType() const;
    int idleSeconds() const override;

    // Opens one queued event for the user, as the account or a popup asks.
    void openEvent(const KivEvent::Ptr &event, KivAccount::ActivationType activation) override;
    // Drops one queued event unread, as a right click on its popup asks.
    void removeEvent(const KivEvent::Ptr &event) override;
    // A new message window addressed to jid, not shown; null when message windows are off.
    QWidget *openEventDialog(const QString &jid, KivAccount *account);

    // Program-wide dialogs, kept in the window registry: found again by type and deleted
    // at shut-down.
    void trackDialog(QWidget *dialog) override;
    void untrackDialog(QWidget *dialog) override;
    template<class Dialog> Dialog *findDialog() const { return windowRegistry()->programWindow<Dialog>(); }
    // Deletes the dialogs still registered, first to last.
    void deleteDialogs();

    // Recently used addresses, newest first: browsed services (kept in the options),
    // browsed nodes (in memory only, an empty node included) and joined rooms.
    void rememberServiceDiscoveryJid(const QString &jid);
    QStringList serviceDiscoveryRecentJids() const;
    void rememberServiceDiscoveryNode(const QString &node);
    QStringList serviceDiscoveryRecentNodes() const;
    void rememberRecentRoom(const QString &jid);
    QStringList recentRooms() const;
    void forgetRecentRoom(const QString &jid);

    // Sends a copy of the message to each contact, through its account when that is available.
    void forwardMessage(const QList<KivContact *> &contacts, const XMPP::Message &message);

    // Logs every account off and calls done when all are off.
    void gracefulDeinit(const std::function<void()> &done);
    bool isQuitting() const;

    OptionsTree *accountTree() const;
    QString accountsFilePath() const;
    // Account changes within this delay make one write of the accounts file.
    void setSaveDelay(int msecs);
    // Answers the question whether to disconnect before a change of profile; a box
    // when unset.
    void setDisconnectQuestion(const std::function<bool()> &question);
    // The point size of the small labels: two below the application font, at least 7.
    static int smallFontSize(int applicationPointSize);
    // No history database exists for a session without an enabled account.
    bool wantsHistory() const;
    // The profile's message history, from init() on; its database opens on first use.
    HistoryStore *historyStore() const;

    // What the accounts need of the program.
    AccountPluginHooks *pluginHooks() override;
    OpenWindows *openWindows() override;
    WhiteboardFront *createWhiteboard(KivAccount *account, SxeManager *sxeManager) override;
    QMenu *createContactMenu(KivContact *contact, ContactListModel *model) override;
    CallsFront *createCalls(KivAccount *account) override;
    StatusHost *statusHost() override;
    bool setActionChecked(int typeMask, const QString &name, bool checked) override;
    // Each account's privacy manager and remote-control commands.
    void addSessionServices(KivAccount *account) override;
    // Plays the file unless it is empty or "options.ui.notifications.sounds.enable" is off;
    // the accounts' and the icons' sounds come here.
    void playSound(const QString &file) override;
    // What plays the files; a null player gives the program's own back.
    void setSoundPlayer(const std::function<void(const QString &)> &player);

signals:
    void quit(int code);
    void accountAdded(KivAccount *account);
    void accountUpdated(KivAccount *account);
    void accountRemoved(KivAccount *account);
    void accountCountChanged();
    void accountActivityChanged();
    void emitOptionsUpdate();
    void statusMessageChanged(const QString &message);
    // Status presets were added or changed; the status menus rebuild.
    void statusPresetsChanged();
    // The accounts file was written.
    void accountsWritten();

public slots:
    void checkAccountsEmpty();
    void setAccountsOrder(const QList<KivAccount *> &accounts);
    void relayAccountUpdate();
    void relayAndSaveAccountUpdate();
    void saveAccounts();
    void setStatusFromCommandline(const QString &status, const QString &message);
    void setGlobalStatus(const XMPP::Status &status, bool withPriority = false, bool isManualStatus = false);
    // A status type number from the main window's status menu.
    void statusMenuChanged(int type, bool forceDialog = false);
    void setStatusMessage(const QString &message);
    // The all-accounts status dialog, prefilled from the preset of that name.
    void showStatusDialog(const QString &presetName);
    void doSleep();
    void doWakeup();
    void optionChanged(const QString &option);
    void openUri(const QString &uri);
    void openUri(const QUrl &uri);
    // An at-style address ("x-kiv-atstyle:") followed as a mail address.
    void openAtStyleUri(const QUrl &uri);
    void recvNextEvent();
    void queueChanged();
    void raiseMainwin() override;
    // A composing message window with no recipient for the default account.
    void doNewBlankMessage();
    // The join dialog for the default account; nothing without an enabled account.
    void doGroupChat();
    // The Transfer Manager, shown and raised; made on first use.
    void doFileTransDlg();
    // The one preferences window: raised where it is, or opened on its first page.
    void doOptions();
    // The preferences window on its Accounts page.
    void doAccounts();
    // The preferences window on its Toolbars page.
    void doToolbars();
    // The preferences window on its Status page.
    void doStatusPresets();
    // The preferences window applied its pages.
    void slotApplyOptions();
    void closeProgram();
    // The system or the desktop asks the program to end: the same end as closeProgram().
    void aboutToQuit();
    // The desktop session is about to end: options and accounts are written at once.
    void forceSavePreferences(QSessionManager &session);
    void changeProfile();
    void startBounce();

private:
    void loadAccountsFile();
    void writeAccountsFile(const QList<UserAccount> &records);
    void loadAccounts();
    void autoLogin(KivAccount *account);
    // Removes what downloads left unfinished more than a day ago, and says so.
    void sweepLeftoverDownloads();
    void showMainWindowContents();
    // The all-accounts status dialog: its choice goes to every account.
    void openStatusDialog(const XMPP::Status &status, bool withPriority);
    // Raises the preferences window or makes it, on the given page when one is named.
    void openOptions(const QString &page);
    // Tells the user that the history database cannot be used, without waiting for an
    // answer: start-up and whatever asked for the store go on.
    void reportUnusableHistory(const QString &databaseFile, const QString &reason);

    class Private;
    QScopedPointer<Private> d;
};
