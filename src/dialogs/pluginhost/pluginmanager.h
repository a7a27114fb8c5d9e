#pragma once

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMap>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QStringList>
#include <QtGui/QIcon>

#include <functional>
#include <memory>

class AccountPluginHooks;
class HttpsTrust;
class KivAccount;
class KivOptions;
class PopupManager;
class ProxyManager;
class OAH_PluginOptionsTab;
class PluginConsent;
class PluginFolderWatcher;
class PluginHost;
class QAction;
class QDomElement;
class QMenu;
class QTimer;
class QWidget;

namespace XMPP {
class Client;
class Jid;
class ParsedElement;
} // namespace XMPP

// What the user is asked before a plug-in's code is run without a direct choice of theirs.
struct PluginLoadQuestion {
    enum Reason {
        // Enabled by its option, but this file (path or contents) was never approved.
        UnapprovedFile,
        // Appeared in a plug-in folder while the program runs.
        NewFile,
    };
    Reason reason;
    QString shortName;
    QString name;
    QString file;
};

// The program's plug-ins: finds the plug-in files and watches their folders, keeps one
// host per file, loads plug-ins by their auto-load options, hands accounts their ids and
// lets the rest of the program consult the plug-ins.
class PluginManager : public QObject {
    Q_OBJECT

public:
    class StreamWatcher;
    using LoadQuestion = std::function<bool(const PluginLoadQuestion &question)>;

    // The plug-ins ask for the proxy of their named objects among the given profiles (not
    // owned; none without them). The program's owner makes one and hands it to what needs it.
    explicit PluginManager(ProxyManager *proxies = nullptr);
    ~PluginManager() override;

    ProxyManager *proxyManager() const;

    // The options the plug-ins read and write: those the program hands over, else the
    // process-wide tree.
    KivOptions *options() const;
    void setOptions(KivOptions *options);

    // Popups of the plug-ins go through the given manager.
    void loadAutoLoadPlugins(PopupManager *popupManager);
    bool unloadEverything();
    void registerAccount(KivAccount *account, XMPP::Client *client);
    int accountIndexOf(KivAccount *account) const;
    KivAccount *accountAt(int id) const;
    // Whether the id was ever handed out (its account may be gone).
    bool knowsAccountId(int id) const { return accountsById_.contains(id); }
    // The client of a registered account that still exists.
    XMPP::Client *clientAt(int id) const;

    QStringList knownPlugins() const;
    bool isPluginEnabled(const QString &shortName) const;
    bool hasChatToolbarButton(const QString &shortName) const;
    bool hasRoomToolbarButton(const QString &shortName) const;
    QIcon pluginIcon(const QString &shortName) const;
    QString displayNameOf(const QString &shortName) const;
    QString pluginDescription(const QString &shortName) const;
    QString pluginVersion(const QString &shortName) const;
    QString pluginVendor(const QString &shortName) const;
    QString pluginFilePath(const QString &shortName) const;
    QString aboutTextOf(const QString &shortName) const;
    QWidget *pluginOptionsWidget(const QString &shortName);
    void savePluginOptionsPage(const QString &shortName);
    void loadPluginOptionsPage(const QString &shortName);

    // Hooks through which the program consults the plug-ins.
    bool filterIncomingStanza(int account, const QDomElement &stanza);
    // Whether a loaded plug-in filters incoming stanzas: only then are messages offered.
    bool filtersIncomingStanzas() const;
    bool filtersIncomingMessage(const XMPP::ParsedElement &message) const;
    bool filterIncomingMessage(
        KivAccount *account, const QString &fromJid, const QString &body, const QString &subject);
    bool filterOutgoingMessage(
        KivAccount *account, const XMPP::Jid &to, QString &body, const QString &type, QString &subject);
    void filterOutgoingStanza(KivAccount *account, QDomElement &stanza);
    // A stanza a plug-in writes itself (one it held, such as a presence waiting for its
    // signature) goes on through the plug-ins after it; true when one of them took it.
    bool filterOutgoingAfter(const PluginHost *writer, int account, QDomElement &stanza);
    bool decryptElement(KivAccount *account, QDomElement &message);
    bool encryptElement(KivAccount *account, QDomElement &message);
    // Asked through the command entry of the encryption plug-ins ("is_enabled_for" and
    // "encrypt_data"); the first that encrypts for the contact or room seals the file.
    bool encryptsFor(KivAccount *account, const XMPP::Jid &jid);
    bool encryptFileFor(KivAccount *account, const XMPP::Jid &jid, const QByteArray &plain, QByteArray *sealed,
        QByteArray *keyMaterial);
    void notifyBeforeLogin(KivAccount *account);
    void notifyLogout(KivAccount *account);
    QStringList collectFeatures();
    void installShortcuts();
    void prepareChatTab(QWidget *tab, KivAccount *account, const QString &contact);
    void prepareRoomTab(QWidget *tab, KivAccount *account, const QString &room);
    bool beforeShowMessage(KivAccount *account, const QString &contact, QString &body, QDomElement &html, bool local);
    void fillAccountMenu(QMenu *menu, KivAccount *account);
    void fillContactMenu(QMenu *menu, KivAccount *account, const QString &jid);
    void fillChatToolbar(
        QObject *parent, QWidget *toolbar, KivAccount *account, const XMPP::Jid &contact, const QString &shortName);
    void fillRoomToolbar(
        QObject *parent, QWidget *toolbar, KivAccount *account, const XMPP::Jid &room, const QString &shortName);
    // Entries for the main window's Help menu; no plug-in interface offers any, so it is empty.
    QList<QAction *> helpMenuActions() const;

    QString addChatViewScriptFilter(const QString &script, int priority);
    void removeChatViewScriptFilter(const QString &id);
    QStringList chatViewScriptFilters() const;
    void addPluginOptionsPage(OAH_PluginOptionsTab *page);
    void removePluginOptionsPage(OAH_PluginOptionsTab *page);
    QList<OAH_PluginOptionsTab *> pluginOptionsPages() const;

    // What every account reports to the plug-ins: logins, messages, encryption, features.
    AccountPluginHooks *accountHooks();

    // The judge of the plug-ins' HTTPS, trusting as the accounts' logins do.
    HttpsTrust *httpsTrust();

    // The popup manager the plug-ins were loaded with; null before.
    PopupManager *popupManager() const;

    // The hosts in descending priority, and in the order of their file paths.
    QList<PluginHost *> hostsByPriority() const { return priorityList_; }
    QList<PluginHost *> hostsByFile() const { return hostsByFile_.values(); }

    // Asked before a plug-in file the user has not approved is loaded; without an answer
    // (no question set and no desktop to ask on) nothing is loaded.
    void setLoadQuestion(LoadQuestion question);
    // Before the user enables a plug-in: true when its file is approved or installed with
    // the program, else the user is asked (shown the file's path) and a yes is recorded.
    bool confirmEnable(const QString &shortName);
    // How long script-filter changes are gathered before jsFiltersUpdated.
    void setScriptFilterDelay(int ms);

signals:
    void pluginEnabled(const QString &shortName);
    void pluginDisabled(const QString &shortName);
    void accountBeforeLogin(int account_id);
    void accountLoggedOut(int account_id);
    // The user opened the chat with jid (a bare JID, or a room occupant's full one).
    void chatOpenedByUser(int account, const QString &jid);
    void jsFiltersUpdated();
    // A loaded plug-in registered a settings page, or a registered page is going.
    void optionsPageAdded(OAH_PluginOptionsTab *page);
    void optionsPageRemoved(OAH_PluginOptionsTab *page);

public slots:
    void dirsChanged();
    void optionChanged(const QString &option);
    void accountDestroyed();

private:
    QList<PluginHost *> rescan();
    // Enables the host when its option says so and the file is approved.
    void loadIfAutoLoad(PluginHost *host, bool newFile);
    bool approved(PluginHost *host, bool newFile);
    bool ask(const PluginLoadQuestion &question);
    void refreshAccountFeatures();
    void publishKnownNames();
    void followOptions();

    PopupManager *popupManager_ = nullptr;
    std::unique_ptr<AccountPluginHooks> accountHooks_;
    HttpsTrust *httpsTrust_ = nullptr;
    QPointer<KivOptions> options_;
    QPointer<ProxyManager> proxies_;
    // The options tree whose changes reach the plug-ins.
    QPointer<QObject> followedOptions_;
    QList<QPointer<XMPP::Client>> clients_;
    QHash<KivAccount *, int> accountIds_;
    QHash<int, QPointer<KivAccount>> accountsById_;
    QMap<QString, PluginHost *> hostsByShortName_;
    QMap<QString, PluginHost *> hostsByFile_;
    QList<PluginHost *> priorityList_;
    PluginFolderWatcher *folderWatcher_;
    PluginConsent *consent_;
    LoadQuestion loadQuestion_;
    QPointer<QWidget> optionsWidget_;
    QList<OAH_PluginOptionsTab *> optionsPages_;
    struct ScriptFilter {
        QString id;
        QString script;
    };
    QMultiMap<int, ScriptFilter> scriptFilters_;
    QTimer *scriptFilterTimer_;
};
