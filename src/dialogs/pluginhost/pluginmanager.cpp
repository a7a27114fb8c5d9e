/*
 * Finds plug-in libraries in the program's plug-in folders, keeps a PluginHost for those with
 * valid metadata and a short name not yet taken, and decides which are loaded by their auto-load
 * options and the user's consent. rescan() enters a host by file, by short name and by priority,
 * and these three containers have to agree. After the start, changes to the folders and the
 * options load or unload plug-ins. Accounts arrive through the hooks object and get ids counted
 * from 0, which link accounts, clients and plug-in calls.
 */
#include "pluginmanager.h"

#include "accountpluginhooks.h"
#include "client.h"
#include "httpstrust.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "pluginconsent.h"
#include "pluginfolderwatcher.h"
#include "pluginhost.h"
#include "programdirs.h"
#include "proxymanager.h"
#include "streamwatcher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QLibrary>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>
#include <QtCore/QUuid>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>

#include <algorithm>

namespace {

Q_LOGGING_CATEGORY(lcPluginScan, "kivora.plugins")

const QString autoLoadPrefix = QStringLiteral("plugins.auto-load");

// Relays the accounts' notices to the manager.
class ManagerAccountHooks : public AccountPluginHooks {
public:
    explicit ManagerAccountHooks(PluginManager *manager)
        : manager_(manager)
    {
    }

    void accountCreated(KivAccount *account, XMPP::Client *client) override
    {
        manager_->registerAccount(account, client);
    }
    void beforeLogin(KivAccount *account) override { manager_->notifyBeforeLogin(account); }
    void loggingOut(KivAccount *account) override { manager_->notifyLogout(account); }
    bool decryptElement(KivAccount *account, QDomElement &message) override
    {
        return manager_->decryptElement(account, message);
    }
    bool encryptElement(KivAccount *account, QDomElement &message) override
    {
        return manager_->encryptElement(account, message);
    }
    bool encryptsFor(KivAccount *account, const XMPP::Jid &jid) override { return manager_->encryptsFor(account, jid); }
    bool encryptFileFor(KivAccount *account, const XMPP::Jid &jid, const QByteArray &plain, QByteArray *sealed,
        QByteArray *keyMaterial) override
    {
        return manager_->encryptFileFor(account, jid, plain, sealed, keyMaterial);
    }
    bool filterIncomingMessage(
        KivAccount *account, const QString &from, const QString &body, const QString &subject) override
    {
        return manager_->filterIncomingMessage(account, from, body, subject);
    }
    bool filterOutgoingMessage(
        KivAccount *account, const XMPP::Jid &to, QString &body, const QString &type, QString &subject) override
    {
        return manager_->filterOutgoingMessage(account, to, body, type, subject);
    }
    QStringList features() override { return manager_->collectFeatures(); }

private:
    PluginManager *manager_;
};

} // namespace

PluginManager::PluginManager(ProxyManager *proxies)
    : proxies_(proxies)
    , folderWatcher_(new PluginFolderWatcher(ProgramInfo::pluginDirs(), this))
    , consent_(new PluginConsent)
    , scriptFilterTimer_(new QTimer(this))
{
    // The files found here are only listed; loadAutoLoadPlugins() loads them later as known files.
    // Those that dirsChanged() finds afterwards count as new and have to be asked about.
    rescan();
    connect(folderWatcher_, &PluginFolderWatcher::changed, this, &PluginManager::dirsChanged);
    scriptFilterTimer_->setSingleShot(true);
    // Starting the timer again while it runs begins the 10 ms anew, so a burst of starts ends in
    // one jsFiltersUpdated().
    scriptFilterTimer_->setInterval(10);
    connect(scriptFilterTimer_, &QTimer::timeout, this, &PluginManager::jsFiltersUpdated);
    followOptions();
}

PluginManager::~PluginManager()
{
    // The hosts let their plug-ins go while the manager they report to is still whole.
    const QList<PluginHost *> hosts = hostsByFile_.values();
    // The containers are emptied before the hosts are deleted. Deleting a host stops its plug-in,
    // and a lookup made meanwhile must not find a host that is half gone.
    hostsByFile_.clear();
    hostsByShortName_.clear();
    priorityList_.clear();
    qDeleteAll(hosts);
    delete consent_;
}

ProxyManager *PluginManager::proxyManager() const
{
    return proxies_;
}

// Gives the tree passed to setOptions(), or the program-wide one while options_ is null.
KivOptions *PluginManager::options() const
{
    return options_ ? options_.data() : KivOptions::instance();
}

void PluginManager::setOptions(KivOptions *options)
{
    options_ = options;
    followOptions();
}

// Moves the optionChanged connection to the tree now in use. Calling it again with the same tree
// does nothing; otherwise the slot would be connected twice and run twice for one change.
void PluginManager::followOptions()
{
    KivOptions *options = this->options();
    if (followedOptions_ == options)
        return;
    if (followedOptions_)
        disconnect(followedOptions_, nullptr, this, nullptr);
    followedOptions_ = options;
    connect(options, &OptionsTree::optionChanged, this, &PluginManager::optionChanged);
}

// Made at the first call and owned by the manager, so the caller must not delete it or use it
// after the manager is gone.
AccountPluginHooks *PluginManager::accountHooks()
{
    if (!accountHooks_)
        accountHooks_ = std::make_unique<ManagerAccountHooks>(this);
    return accountHooks_.get();
}

// Makes hosts for the libraries not yet known and returns just those. No plug-in code runs here,
// as a new host reads only the metadata. A host whose file has vanished is kept.
QList<PluginHost *> PluginManager::rescan()
{
    QList<PluginHost *> found;
    const QStringList folders = ProgramInfo::pluginDirs();
    for (const QString &folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Unsorted);
        for (const QFileInfo &entry : entries) {
            // The canonical path is the key, so a file reached through a symbolic link or through
            // two folders gets one host. It is empty for a link that leads nowhere.
            const QString file = entry.canonicalFilePath();
            if (file.isEmpty() || !QLibrary::isLibrary(file))
                continue;
            qCDebug(lcPluginScan, "Found plugin: %s", qPrintable(file));
            if (hostsByFile_.contains(file)) {
                qCDebug(lcPluginScan, "Which we already knew about");
                continue;
            }
            QString reason;
            // Checked before the host is made, so not even the metadata of a refused file is read.
            if (!PluginConsent::isSafeToLoad(file, &reason)) {
                qWarning("Refusing plugin %s: %s", qPrintable(file), qPrintable(reason));
                continue;
            }
            auto *host = new PluginHost(this, file);
            // The first file with a short name keeps it. A later one is dropped without being
            // entered in hostsByFile_, so the next scan looks at it again.
            if (!host->isValid() || hostsByShortName_.contains(host->shortName())) {
                delete host;
                continue;
            }
            const QString shortName = host->shortName();
            connect(host, &PluginHost::enabled, this, [this, shortName] { emit pluginEnabled(shortName); });
            connect(host, &PluginHost::disabled, this, [this, shortName] { emit pluginDisabled(shortName); });
            hostsByShortName_.insert(shortName, host);
            hostsByFile_.insert(file, host);
            found.append(host);
            // The list runs from high priority to low. A 4 goes to the very front, ahead of
            // earlier ones; another value goes behind its equals. A 3 added to 4, 3, 2, 2 steps
            // back over both 2s and lands at index 2.
            if (host->priority() == 4) {
                priorityList_.prepend(host);
            } else {
                int at = priorityList_.size();
                while (at > 0 && priorityList_.at(at - 1)->priority() < host->priority())
                    --at;
                priorityList_.insert(at, host);
            }
        }
    }
    if (!found.isEmpty())
        publishKnownNames();
    return found;
}

void PluginManager::publishKnownNames() { }

void PluginManager::setLoadQuestion(LoadQuestion question)
{
    loadQuestion_ = std::move(question);
}

// Puts the question to the function from setLoadQuestion() if there is one, otherwise to the user
// in a message box. A message box needs a QApplication; without one the answer is no.
bool PluginManager::ask(const PluginLoadQuestion &question)
{
    if (loadQuestion_)
        return loadQuestion_(question);
    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
        qWarning("Not loading plugin %s: nobody to ask", qPrintable(question.file));
        return false;
    }
    const QString why = question.reason == PluginLoadQuestion::NewFile
        ? tr("The plug-in \"%1\" appeared in a plug-in folder.").arg(question.name)
        : tr("The plug-in \"%1\" is enabled, but this file of it has not been approved.").arg(question.name);
    // No is the default button, so pressing Enter by habit does not load the plug-in.
    return QMessageBox::question(nullptr, tr("Load plug-in?"),
               why + QLatin1Char('\n') + tr("Load and run %1?").arg(question.file), QMessageBox::Yes | QMessageBox::No,
               QMessageBox::No)
        == QMessageBox::Yes;
}

// Decides whether the host's file may be loaded. A file that fails isSafeToLoad() is refused
// whatever was approved before. After that an earlier approval or a place in the program's own
// plug-in folder is enough, and failing both the question is asked. newFile skips these two
// shortcuts, so a file that turns up while the program runs is asked about even in the program's
// own folder.
bool PluginManager::approved(PluginHost *host, bool newFile)
{
    QString reason;
    if (!PluginConsent::isSafeToLoad(host->file(), &reason)) {
        qWarning("Refusing plugin %s: %s", qPrintable(host->file()), qPrintable(reason));
        return false;
    }
    if (!newFile && consent_->isApproved(host->shortName(), host->file()))
        return true;
    // What was installed with the program is as trusted as the program.
    if (!newFile) {
        // host->file() is a canonical path, so the program's folders are made canonical too before
        // they are compared. The folder must match exactly, which leaves out subfolders. A folder
        // that does not exist gives an empty path and is passed over.
        const QString folder = QFileInfo(host->file()).absolutePath();
        for (const QString &programPlugins : ProgramInfo::programPluginDirs()) {
            const QString canonical = QFileInfo(programPlugins).canonicalFilePath();
            if (!canonical.isEmpty() && folder == canonical)
                return true;
        }
    }
    const PluginLoadQuestion question { newFile ? PluginLoadQuestion::NewFile : PluginLoadQuestion::UnapprovedFile,
        host->shortName(), host->name(), host->file() };
    // Only a yes is recorded, so a file that was turned down is asked about again the next time.
    if (!ask(question))
        return false;
    consent_->approve(host->shortName(), host->file());
    return true;
}

// May put the question to the user. An unknown short name gives false without asking.
bool PluginManager::confirmEnable(const QString &shortName)
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host && approved(host, false);
}

void PluginManager::loadIfAutoLoad(PluginHost *host, bool newFile)
{
    // For the short name "foo" the option is "plugins.auto-load.foo", and an unset one counts as
    // off. It is read before approved(), so nobody is asked about a plug-in that is switched off.
    const QString key = QStringLiteral("%1.%2").arg(autoLoadPrefix, host->shortName());
    if (!options()->getOption(key, false).toBool())
        return;
    if (!approved(host, newFile))
        return;
    qCDebug(lcPluginScan, "Plugin %s is enabled in config: loading", qPrintable(host->shortName()));
    host->enable();
}

void PluginManager::loadAutoLoadPlugins(PopupManager *popupManager)
{
    // Set before a plug-in is enabled, because a plug-in may register popup kinds while it starts.
    popupManager_ = popupManager;
    // A session started again in this process reads a new options tree.
    followOptions();
    // The session loads its saved accounts before its plug-ins: those stay known. Only
    // when every account seen so far is gone do the ids start again from 0.
    const bool anyAccountLeft = std::any_of(accountsById_.cbegin(), accountsById_.cend(),
        [](const QPointer<KivAccount> &account) { return !account.isNull(); });
    if (!anyAccountLeft) {
        // The three are cleared together: registerAccount() takes the next id from the size of
        // accountsById_, and clientAt() uses that id as an index into clients_.
        clients_.clear();
        accountIds_.clear();
        accountsById_.clear();
    }
    qCDebug(lcPluginScan, "Loading enabled plugins");
    // The loop needs a copy. Loading runs plug-in code and may open a message box, and a folder
    // change handled meanwhile inserts into priorityList_.
    const QList<PluginHost *> hosts = priorityList_;
    for (PluginHost *host : hosts)
        loadIfAutoLoad(host, false);
    // The accounts were made before their plug-ins: their features must take in those
    // the plug-ins add (OMEMO's device-list notifications), connected or not yet.
    for (const QPointer<KivAccount> &account : std::as_const(accountsById_)) {
        if (account)
            account->refreshFeatures();
    }
}

// unload() stands to the left of &&, so the remaining hosts are still unloaded after one has
// failed. The result is true only if none failed.
bool PluginManager::unloadEverything()
{
    qCDebug(lcPluginScan, "Unloading all plugins");
    bool ok = true;
    const QList<PluginHost *> hosts = hostsByShortName_.values();
    for (PluginHost *host : hosts)
        ok = host->unload() && ok;
    return ok;
}

// Only the hosts this scan added are considered, and as new files, so approved() asks about those
// whose auto-load option is already on.
void PluginManager::dirsChanged()
{
    const QList<PluginHost *> found = rescan();
    for (PluginHost *host : found)
        loadIfAutoLoad(host, true);
}

// Tells the hosts about the change, then starts or unloads the plug-in whose auto-load option it
// was. The accounts' features are refreshed once after the loop, and only if that plug-in adds
// features.
void PluginManager::optionChanged(const QString &option)
{
    const bool autoLoad = option.startsWith(autoLoadPrefix + QLatin1Char('.'));
    bool refresh = false;
    const QList<PluginHost *> hosts = hostsByFile_.values();
    for (PluginHost *host : hosts) {
        host->onOptionChanged(option);
        // Exactly the host's own option: "plugins.auto-load." and its short name.
        if (!autoLoad || option != autoLoadPrefix + QLatin1Char('.') + host->shortName())
            continue;
        if (options()->getOption(option, false).toBool()) {
            // The user chose this plug-in: that approves the file recorded for it now.
            if (!consent_->isApproved(host->shortName(), host->file()))
                consent_->approve(host->shortName(), host->file());
            QString reason;
            if (!PluginConsent::isSafeToLoad(host->file(), &reason)) {
                qWarning("Refusing plugin %s: %s", qPrintable(host->file()), qPrintable(reason));
                continue;
            }
            host->enable();
            // The plug-in itself supplies these features, so they are read after enable() here and
            // before unload() in the other branch, where they would be empty afterwards.
            refresh = refresh || !host->extraFeatures().isEmpty();
        } else {
            refresh = refresh || !host->extraFeatures().isEmpty();
            // An open options page may come from this plug-in's code, so it has to be destroyed
            // while that code is still in memory.
            delete optionsWidget_;
            host->unload();
        }
    }
    if (refresh)
        refreshAccountFeatures();
}

void PluginManager::refreshAccountFeatures()
{
    // The ids have no gaps, since accountDestroyed() keeps the entry and only empties it. The
    // first id not found is therefore the end.
    for (int id = 0; accountsById_.contains(id); ++id) {
        KivAccount *account = accountsById_.value(id);
        if (!account || !account->isConnected())
            continue;
        // Recomputes the capabilities with the plug-ins' features; a changed hash goes out
        // with the next presence.
        account->refreshFeatures();
    }
}

// Gives the account the next id and listens to it and its client. clients_ and accountsById_ grow
// together, so an id fits both: the third account gets 2 and its client is at index 2.
void PluginManager::registerAccount(KivAccount *account, XMPP::Client *client)
{
    clients_.append(client);
    const int id = accountsById_.size();
    accountIds_.insert(account, id);
    accountsById_.insert(id, account);
    new StreamWatcher(client->rootTask(), this, id);
    // The client may still send when the account is gone, so the account is held by a guarded
    // pointer and checked. The stanza comes by reference, which lets the filters change what is
    // sent.
    connect(client, &XMPP::Client::stanzaElementOutgoing, this,
        [this, account = QPointer<KivAccount>(account)](QDomElement &stanza) {
            if (account)
                filterOutgoingStanza(account, stanza);
        });
    connect(account, &KivAccount::accountDestroyed, this, &PluginManager::accountDestroyed);
    connect(
        account, &KivAccount::chatWanted, this, [this, id](const XMPP::Jid &jid, KivAccount::ActivationType reason) {
            if (reason == KivAccount::ActivateByUser)
                emit chatOpenedByUser(id, jid.full());
        });
}

void PluginManager::accountDestroyed()
{
    // The pointer serves only as a key for the lookup and is not followed, as the account is on
    // its way out.
    auto *account = static_cast<KivAccount *>(sender());
    const int id = accountIds_.value(account, -1);
    if (id == -1)
        return;
    accountIds_.remove(account);
    // The id keeps an empty entry instead of being removed. With accounts 0, 1 and 2, removing 1
    // would shrink the size to 2, and the next account would be given the id 2 that is still in
    // use.
    accountsById_.insert(id, nullptr);
}

// Gives -1 for an account that was not registered or is already destroyed.
int PluginManager::accountIndexOf(KivAccount *account) const
{
    return accountIds_.value(account, -1);
}

KivAccount *PluginManager::accountAt(int id) const
{
    return accountsById_.value(id);
}

XMPP::Client *PluginManager::clientAt(int id) const
{
    // clients_ keeps its entry after an account is destroyed, so the account is checked first and
    // an id whose account is gone gives null instead of an old pointer.
    if (!accountAt(id) || id < 0 || id >= clients_.size())
        return nullptr;
    return clients_.at(id);
}

QStringList PluginManager::knownPlugins() const
{
    return hostsByShortName_.keys();
}

// A short name that is not known finds a null host. This method and the lookups after it then
// answer with false or an empty value.
bool PluginManager::isPluginEnabled(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host && host->isEnabled();
}

bool PluginManager::hasChatToolbarButton(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host && host->isEnabled() && host->hasChatToolbarButton();
}

bool PluginManager::hasRoomToolbarButton(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host && host->isEnabled() && host->hasRoomToolbarButton();
}

QIcon PluginManager::pluginIcon(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host ? host->icon() : QIcon();
}

QString PluginManager::displayNameOf(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host ? host->name() : QString();
}

QString PluginManager::pluginDescription(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host ? host->description() : QString();
}

QString PluginManager::pluginVersion(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host ? host->version() : QString();
}

QString PluginManager::pluginVendor(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host ? host->vendor() : QString();
}

QString PluginManager::pluginFilePath(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    return host ? host->file() : QString();
}

QString PluginManager::aboutTextOf(const QString &shortName) const
{
    PluginHost *host = hostsByShortName_.value(shortName);
    if (!host)
        return QString();
    // load() is what reads the about text from the plug-in, so until then the description from the
    // metadata stands in.
    return host->aboutText().isEmpty() ? host->description() : host->aboutText();
}

// There is one options page at a time: asking for the next deletes the one before, so a caller
// must not hold on to an earlier result. An unknown plug-in or one without a page gets a label
// saying there is nothing to set.
QWidget *PluginManager::pluginOptionsWidget(const QString &shortName)
{
    delete optionsWidget_;
    if (PluginHost *host = hostsByShortName_.value(shortName))
        optionsWidget_ = host->optionsWidget();
    if (!optionsWidget_) {
        qWarning("Attempting to get options for %s which doesn't exist", qPrintable(shortName));
        optionsWidget_ = new QLabel(tr("This plugin has no user configurable options"));
    }
    return optionsWidget_;
}

void PluginManager::savePluginOptionsPage(const QString &shortName)
{
    if (PluginHost *host = hostsByShortName_.value(shortName))
        host->saveOptionsPage();
}

void PluginManager::loadPluginOptionsPage(const QString &shortName)
{
    if (PluginHost *host = hostsByShortName_.value(shortName))
        host->loadOptionsPage();
}

// This is what loadAutoLoadPlugins() was given. It may be null, and the popup services in
// PluginHost check for that.
PopupManager *PluginManager::popupManager() const
{
    return popupManager_;
}

// Made at the first call and then shared. It is given a function instead of a list, so it sees
// accounts that are registered or destroyed later.
HttpsTrust *PluginManager::httpsTrust()
{
    if (!httpsTrust_) {
        httpsTrust_ = new HttpsTrust(
            [this] {
                QList<KivAccount *> accounts;
                for (const QPointer<KivAccount> &account : std::as_const(accountsById_)) {
                    // A destroyed account leaves an empty entry behind, which must not reach the
                    // list.
                    if (account)
                        accounts.append(account);
                }
                return accounts;
            },
            this);
    }
    return httpsTrust_;
}
