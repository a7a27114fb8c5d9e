/*
 * Wraps a plug-in library: reads its metadata without running it, loads it on demand, hands it the
 * host services whose accessor interfaces it implements, and passes the program's events on to it.
 * enable() drives the way up, through load() and connectPlugin() to the plug-in's own enable();
 * unload() drives the way down, through disable() and forgetRegistrations(). The forwarding
 * methods cast the plug-in object to the interface they need, and give false, null or an empty
 * value, or do nothing, when it lacks that interface. A plug-in that refuses to stop is not
 * unloaded.
 */
#include "pluginhost.h"

#include "parsedelement.h"

#include "iconsetfactory.h"
#include "interfaces/gnupghost.h"
#include "interfaces/kivplugin.h"
#include "interfaces/pluginaccessors.h"
#include "interfaces/pluginmenus.h"
#include "kivaccount.h"
#include "kivicon.h"
#include "pluginaccountcontrol.h"
#include "pluginaccountinfo.h"
#include "pluginchatlog.h"
#include "plugincontactinfo.h"
#include "plugingnupg.h"
#include "pluginmanager.h"
#include "pluginoptionsaccess.h"
#include "pluginprograminfo.h"
#include "pluginstanzaio.h"
#include "pluginuihooks.h"
#include "textformat.h"
#include "translationmanager.h"

#include <QtCore/QJsonArray>
#include <QtCore/QJsonObject>
#include <QtCore/QPluginLoader>
#include <QtGui/QPixmap>

namespace {

// The first non-empty of key:lang, key:language (lang without its region), key.
QString localisedValue(const QJsonObject &meta, const QString &key, const QString &lang)
{
    // For lang "de_AT" and key "name" the lookups are name:de_AT, name:de and name. Without an
    // underscore language equals lang, and the second lookup only repeats the first.
    const QString language = lang.section(QLatin1Char('_'), 0, 0);
    QString value = meta.value(key + QLatin1Char(':') + lang).toString();
    if (value.isEmpty())
        value = meta.value(key + QLatin1Char(':') + language).toString();
    if (value.isEmpty())
        value = meta.value(key).toString();
    return value;
}

} // namespace

PluginHost::PluginHost(PluginManager *manager, const QString &file)
    : manager_(manager)
    , file_(file)
{
    // Every service the plug-in is handed is the host's own.
    const auto own = [this](auto *service) {
        // As children of the host the services are deleted after the body of its destructor has
        // run, so disable() and unload() can still use them there.
        service->setParent(this);
        return service;
    };
    stanzaIo_ = own(new PluginStanzaIo(manager, this));
    optionsAccess_ = own(new PluginOptionsAccess(manager, this));
    accountInfo_ = own(new PluginAccountInfo(manager));
    uiHooks_ = own(new PluginUiHooks(this));
    programInfo_ = own(new PluginProgramInfo(manager, this));
    contactInfo_ = own(new PluginContactInfo(manager));
    accountControl_ = own(new PluginAccountControl(manager, this));
    chatLog_ = own(new PluginChatLog(manager));
    readMetadata();
}

PluginHost::~PluginHost()
{
    // The plug-in is asked to stop while its code is still in memory. unload() calls disable()
    // once more, which returns at once if this call succeeded.
    disable();
    unload();
    // After a successful unload() loader_ is already null and this does nothing. Otherwise it
    // frees the loader object, which by itself does not take the library out of memory.
    delete loader_;
}

void PluginHost::readMetadata()
{
    // The values of a loaded plug-in stay as they are, since load() may have replaced name_ with
    // the plug-in's own display name.
    if (isLoaded())
        return;

    // Reading the metadata runs none of the library's code.
    const QJsonObject all = QPluginLoader(file_).metaData();
    const QJsonObject meta = all.value(QStringLiteral("MetaData")).toObject();
    const QString lang = TranslationManager::instance()->currentLanguage();

    name_ = localisedValue(meta, QStringLiteral("name"), lang);
    shortName_ = meta.value(QStringLiteral("shortname")).toString();
    vendor_ = meta.value(QStringLiteral("vendor")).toString();
    version_ = meta.value(QStringLiteral("version")).toString();
    const QJsonValue priority = meta.value(QStringLiteral("priority"));
    // A missing priority counts as 2, and so does one written as a string, such as "3", because
    // only a JSON number passes isDouble().
    priority_ = priority.isDouble() ? priority.toInt() : 2;
    description_ = TextFormat::plainToRich(localisedValue(meta, QStringLiteral("description"), lang));

    const QString icon = meta.value(QStringLiteral("icon")).toString();
    rawIcon_.clear();
    if (icon.startsWith(QLatin1String("base64:"))) {
        // 7 is the length of "base64:". The decoded bytes are kept beside the icon, since
        // ownMetadata() hands out both. Bytes that are no readable image leave the pixmap, and so
        // the icon, empty.
        rawIcon_ = QByteArray::fromBase64(icon.mid(7).toLatin1());
        QPixmap pixmap;
        pixmap.loadFromData(rawIcon_);
        icon_ = QIcon(pixmap);
    } else if (icon.startsWith(QLatin1String("iconset:"))) {
        icon_ = IconsetFactory::icon(icon.mid(8)).icon();
    } else {
        // Text with neither prefix is taken as a file or resource path.
        icon_ = icon.isEmpty() ? QIcon() : QIcon(icon);
    }

    // Without both names the file is never loaded to find them: that would run its code.
    if (name_.isEmpty() || shortName_.isEmpty()) {
        qWarning("Essential metadata for plugin %s is not found; skipping it", qPrintable(file_));
        valid_ = false;
        return;
    }
    qDebug("Loaded metadata for plugin %s", qPrintable(file_));
    valid_ = true;
}

// Loads the library and accepts its root object as the plug-in if that implements KivPlugin.
// Loading does not start the plug-in: enable() calls this first and goes on from there. Without a
// short name from the metadata the library is not touched.
bool PluginHost::load()
{
    qDebug().noquote() << "Loading Plugin " << file_;
    if (isLoaded()) {
        qDebug().noquote() << QStringLiteral("Plugin %1 was already loaded.").arg(file_);
        return true;
    }
    if (shortName_.isEmpty())
        return false;

    if (!loader_)
        loader_ = new QPluginLoader(file_);
    // instance() loads the library if needed and creates its root object, so this is where the
    // plug-in's code first runs.
    QObject *instance = loader_->instance();
    if (!loader_->isLoaded()) {
        qDebug().noquote() << "Error loading plugin:" << loader_->errorString();
        // With the failed loader gone, a later load() starts with a fresh one.
        delete loader_;
        loader_ = nullptr;
        return false;
    }
    if (instance) {
        qDebug("Trying to load plugin");
        if (qobject_cast<KivPlugin *>(instance)) {
            plugin_ = instance;
            valid_ = true;
            // The plug-in's own display name, if it has one, wins over the name from the metadata.
            // It is taken before ownMetadata() is built, so the "metadata" property carries the
            // same name the host shows.
            const QString shown = qobject_cast<KivPlugin *>(instance)->displayName();
            if (!shown.isEmpty())
                name_ = shown;
            plugin_->setProperty("metadata", ownMetadata());
            hasChatToolbarButton_ = qobject_cast<ToolbarIconAccessor *>(instance);
            hasRoomToolbarButton_ = qobject_cast<GCToolbarIconAccessor *>(instance);
            aboutText_.clear();
            if (auto *info = qobject_cast<PluginInfoProvider *>(instance))
                aboutText_ = info->aboutText();
        } else {
            qWarning("Attempted to load %s, but it is not a valid plugin.", qPrintable(file_));
            if (loader_->isLoaded()) {
                qWarning("File is a plugin but not for Kivora");
                // Deleting a QPluginLoader leaves the library in memory, so a foreign library has
                // to be unloaded before its loader goes.
                loader_->unload();
            }
            delete loader_;
            loader_ = nullptr;
            valid_ = false;
        }
    }
    return isLoaded();
}

// Offers the plug-in the services it can take, one qobject_cast for each accessor interface; an
// interface it lacks is passed over. enable() calls this when connected_ is not set, and before
// the plug-in's own enable(), so the plug-in has its hosts by the time it starts.
void PluginHost::connectPlugin()
{
    qDebug().noquote() << "connecting plugin " << name_;
    QObject *p = plugin_;
    if (auto *a = qobject_cast<StanzaSender *>(p)) {
        qDebug("connecting stanza sender");
        a->attachStanzaHost(stanzaIo_);
    }
    if (auto *a = qobject_cast<IqFilter *>(p)) {
        qDebug("connecting iq filter");
        a->attachIqHost(stanzaIo_);
    }
    if (auto *a = qobject_cast<OptionAccessor *>(p)) {
        qDebug("connecting option accessor");
        a->attachOptionHost(optionsAccess_);
    }
    if (auto *a = qobject_cast<ShortcutAccessor *>(p)) {
        qDebug("connecting shortcut accessor");
        a->attachShortcutHost(uiHooks_);
    }
    if (auto *a = qobject_cast<PopupAccessor *>(p)) {
        qDebug("connecting popup accessor");
        // The host itself serves popups, as it does sounds, media and access to other plug-ins
        // further down.
        a->attachPopupHost(this);
    }
    if (auto *a = qobject_cast<IconFactoryAccessor *>(p)) {
        qDebug("connecting iconfactory accessor");
        a->attachIconHost(uiHooks_);
    }
    if (auto *a = qobject_cast<ActiveTabAccessor *>(p)) {
        qDebug("connecting activetab accessor");
        a->attachActiveTabHost(uiHooks_);
    }
    if (auto *a = qobject_cast<ApplicationInfoAccessor *>(p)) {
        qDebug("connecting applicationinfo accessor");
        a->attachAppInfoHost(programInfo_);
    }
    if (auto *a = qobject_cast<AccountInfoAccessor *>(p)) {
        qDebug("connecting accountinfo accessor");
        a->attachAccountInfoHost(accountInfo_);
    }
    // This goes the other way round: uiHooks_ reads from the plug-in, and the plug-in is handed
    // nothing.
    uiHooks_->readEntries(p);
    if (auto *a = qobject_cast<ContactStateAccessor *>(p)) {
        qDebug("connecting contactstate accessor");
        a->attachContactStateHost(contactInfo_);
    }
    if (auto *a = qobject_cast<KivAccountController *>(p)) {
        qDebug("connecting kivaccount controller");
        a->attachAccountControlHost(accountControl_);
    }
    if (auto *a = qobject_cast<EventCreator *>(p)) {
        qDebug("connecting event creator");
        a->attachEventHost(accountControl_);
    }
    if (auto *a = qobject_cast<ContactInfoAccessor *>(p)) {
        qDebug("connecting contactinfo accessor");
        a->attachContactInfoHost(contactInfo_);
    }
    if (auto *a = qobject_cast<SoundAccessor *>(p)) {
        qDebug("connecting sound accessor");
        a->attachSoundHost(this);
    }
    if (auto *a = qobject_cast<PluginAccessor *>(p)) {
        qDebug("connecting plugin accessor");
        a->attachPluginHost(this);
    }
    if (auto *a = qobject_cast<WebkitAccessor *>(p))
        a->attachChatViewHost(chatLog_);
    if (auto *a = qobject_cast<KivMediaAccessor *>(p))
        a->attachMediaHost(this);
    if (auto *a = qobject_cast<GnuPgAccessor *>(p)) {
        // Made when a plug-in first wants it and kept across unload(), so a plug-in that is loaded
        // again gets the same object.
        if (!gnuPg_)
            gnuPg_ = new PluginGnuPg(this);
        a->attachGnuPgHost(gnuPg_);
    }
    connected_ = true;
}

// Loads, connects and starts the plug-in, in that order, and returns whether it now runs. A
// plug-in that refuses to start stays loaded and connected, so the next call goes almost straight
// to its enable() again.
bool PluginHost::enable()
{
    if (enabled_)
        return true;
    if (!load())
        return false;
    if (!connected_)
        connectPlugin();
    // Marks the time the plug-in is enabled: it exists before the plug-in starts, goes again if
    // the start is refused, and otherwise lasts until disable(). The toolbar methods pass it on
    // together with the plug-in.
    context_ = new QObject(this);
    auto *plugin = pluginAs<KivPlugin>();
    enabled_ = plugin && plugin->enable();
    if (enabled_)
        emit enabled();
    else
        delete context_;
    return enabled_;
}

// Asks the plug-in to stop. It may refuse by returning false; the host then still counts it as
// enabled, and unload() gives up as well. A plug-in that is not enabled counts as stopped.
bool PluginHost::disable()
{
    if (!enabled_)
        return true;
    auto *plugin = pluginAs<KivPlugin>();
    if (plugin && !plugin->disable())
        return false;
    // The state is cleared before disabled() is emitted, so whoever listens finds the host already
    // switched off.
    enabled_ = false;
    programInfo_->forgetUrlHandlers();
    delete context_;
    emit disabled();
    return true;
}

// Stops the plug-in, drops what it registered and releases the library; true also when nothing was
// loaded. The host and its metadata remain, so a later enable() can load the same file again.
bool PluginHost::unload()
{
    if (!isLoaded())
        return true;
    if (!disable())
        return false;
    if (!loader_) {
        qWarning("Plugin %s's loader wasn't found when trying to unload", qPrintable(name_));
        return false;
    }
    // The plug-in's handlers, pages and scripts are about to lose their code.
    forgetRegistrations();
    // A successful unload also deletes the root object, so plugin_ must not be used after it and
    // is cleared below. Clearing connected_ makes the next enable() attach the services to the new
    // object.
    if (loader_->unload()) {
        uiHooks_->forgetIcons();
        connected_ = false;
        delete loader_;
        loader_ = nullptr;
        plugin_ = nullptr;
        qDebug("Plugin unloaded: %s", qPrintable(name_));
    } else {
        qWarning("Failed to unload plugin: %s", qPrintable(name_));
    }
    return !isLoaded();
}

void PluginHost::forgetRegistrations()
{
    stanzaIo_->forget();
    optionsAccess_->forgetPages();
    chatLog_->forgetScripts();
    // disable() drops these too, but returns early for a plug-in that was loaded and not enabled.
    // This call covers that case.
    programInfo_->forgetUrlHandlers();
}

// Null when there is no page to show; PluginManager::pluginOptionsWidget() then puts a label in
// its place.
QWidget *PluginHost::optionsWidget()
{
    auto *plugin = pluginAs<KivPlugin>();
    return plugin ? plugin->optionsWidget() : nullptr;
}

QStringList PluginHost::extraFeatures()
{
    auto *plugin = pluginAs<KivPlugin>();
    return plugin ? plugin->extraFeatures() : QStringList();
}

void PluginHost::saveOptionsPage()
{
    if (auto *plugin = pluginAs<KivPlugin>())
        plugin->saveOptionsPage();
}

void PluginHost::loadOptionsPage()
{
    if (auto *plugin = pluginAs<KivPlugin>())
        plugin->loadOptionsPage();
}

// The stanza comes by reference, so the plug-in may change it even when it answers false.
bool PluginHost::filterOutgoing(int account, QDomElement &stanza)
{
    auto *filter = pluginAs<StanzaFilter>();
    return filter && filter->filterOutgoing(account, stanza);
}

// Body and subject are constant here, so a plug-in can judge an incoming message but not rewrite
// it on this path. onOutgoingMessage() passes both so that they can be changed.
bool PluginHost::onIncomingMessage(int account, const QString &fromJid, const QString &body, const QString &subject)
{
    auto *filter = pluginAs<EventFilter>();
    return filter && filter->onIncomingMessage(account, fromJid, body, subject);
}

bool PluginHost::onOutgoingMessage(
    int account, const QString &toJid, QString &body, const QString &type, QString &subject)
{
    auto *filter = pluginAs<EventFilter>();
    return filter && filter->onOutgoingMessage(account, toJid, body, type, subject);
}

void PluginHost::onAccountLogout(int account)
{
    if (auto *filter = pluginAs<EventFilter>())
        filter->onAccountLogout(account);
}

void PluginHost::prepareChatTab(QWidget *tab, int account, const QString &contact)
{
    if (auto *tabs = pluginAs<ChatTabAccessor>())
        tabs->prepareChatTab(tab, account, contact);
}

void PluginHost::prepareRoomTab(QWidget *tab, int account, const QString &contact)
{
    if (auto *tabs = pluginAs<ChatTabAccessor>())
        tabs->prepareRoomTab(tab, account, contact);
}

bool PluginHost::beforeShowMessage(int account, const QString &contact, QString &body, QDomElement &html, bool local)
{
    auto *tabs = pluginAs<ChatTabAccessor>();
    return tabs && tabs->beforeShowMessage(account, contact, body, html, local);
}

void PluginHost::onOptionChanged(const QString &option)
{
    if (auto *options = pluginAs<OptionAccessor>())
        options->onOptionChanged(option);
}

void PluginHost::installShortcuts()
{
    if (auto *shortcuts = pluginAs<ShortcutAccessor>())
        shortcuts->installShortcuts();
}

bool PluginHost::decryptElement(int account, QDomElement &message)
{
    auto *crypto = pluginAs<EncryptionSupport>();
    return crypto && crypto->decryptElement(account, message);
}

bool PluginHost::encryptElement(int account, QDomElement &message)
{
    auto *crypto = pluginAs<EncryptionSupport>();
    return crypto && crypto->encryptElement(account, message);
}

// Asks the plug-in through its "is_enabled_for" command whether it encrypts for this JID.
// Requiring EncryptionSupport as well keeps other plug-ins that run commands from being asked. The
// answer is the return value; result only fills the parameter.
bool PluginHost::encryptsFor(int account, const QString &jid)
{
    auto *commands = pluginAs<CommandExecutor>();
    if (!enabled_ || !commands || !pluginAs<EncryptionSupport>())
        return false;
    QVariantHash result;
    return commands->runCommand(account, { { QStringLiteral("is_enabled_for"), jid } }, &result);
}

// Has the plug-in encrypt the content through its "encrypt_data" command. The two output arrays
// are written only once the reply has passed the size checks, so on false the caller's values are
// unchanged.
bool PluginHost::encryptFile(int account, const QByteArray &plain, QByteArray *sealed, QByteArray *keyMaterial)
{
    auto *commands = pluginAs<CommandExecutor>();
    if (!enabled_ || !commands)
        return false;
    QVariantHash result;
    if (!commands->runCommand(account, { { QStringLiteral("encrypt_data"), plain } }, &result))
        return false;
    // A missing entry gives an empty array, which fails the size check below. For 100 plain bytes,
    // data must have 116, the last 16 being the tag's share, and anchor must have 44: 12 for the
    // nonce and 32 for the key.
    const QByteArray data = result.value(QStringLiteral("data")).toByteArray();
    const QByteArray anchor = result.value(QStringLiteral("anchor")).toByteArray();
    // Anything but AES-256-GCM with its whole tag would make a link no peer opens.
    if (data.size() != plain.size() + 16 || anchor.size() != 12 + 32)
        return false;
    *sealed = data;
    *keyMaterial = anchor;
    return true;
}

// Goes through the hosts by priority and stops at the first whose short name or shown name
// matches, so with a shared name the host earlier in that order wins.
QObject *PluginHost::findPlugin(const QString &name)
{
    const QList<PluginHost *> hosts = manager_->hostsByPriority();
    for (PluginHost *host : hosts) {
        if (host->shortName() == name || host->name() == name)
            return host->instance();
    }
    return nullptr;
}

// Called by load() once the display name is settled; the keys are what the plug-in reads from its
// "metadata" property.
QVariantMap PluginHost::ownMetadata()
{
    return { { QStringLiteral("name"), name_ }, { QStringLiteral("shortname"), shortName_ },
        { QStringLiteral("version"), version_ }, { QStringLiteral("priority"), priority_ },
        { QStringLiteral("icon"), icon_ }, { QStringLiteral("rawIcon"), rawIcon_ },
        { QStringLiteral("description"), description_ } };
}

void PluginHost::fillAccountMenu(QMenu *menu, int account)
{
    uiHooks_->fillAccountMenu(plugin_, menu, account);
}

void PluginHost::fillContactMenu(QMenu *menu, int account, const QString &jid)
{
    uiHooks_->fillContactMenu(plugin_, menu, account, jid);
}

void PluginHost::fillChatToolbar(QObject *parent, QWidget *toolbar, int account, const QString &contact)
{
    uiHooks_->fillChatToolbar(plugin_, context_, parent, toolbar, account, contact);
}

void PluginHost::fillRoomToolbar(QObject *parent, QWidget *toolbar, int account, const QString &contact)
{
    uiHooks_->fillRoomToolbar(plugin_, context_, parent, toolbar, account, contact);
}

KivAccount *PluginHost::validAccount(int account) const
{
    return manager_->accountAt(account);
}

bool PluginHost::filtersIncoming() const
{
    return pluginAs<StanzaFilter>() != nullptr;
}

// Tells whether filterIncoming() has to see this message. A stanza filter without
// IncomingMessageScope gets them all. One that has it names namespaces, and a single direct child
// in one of them is enough; an empty list therefore matches no message.
bool PluginHost::filtersIncomingMessage(const XMPP::ParsedElement &message) const
{
    if (!pluginAs<StanzaFilter>())
        return false;
    const auto *scope = pluginAs<IncomingMessageScope>();
    if (!scope)
        return true;
    const QStringList namespaces = scope->filteredMessageNamespaces();
    // Node 0 is the message itself. Its children are chained by index, and a negative index ends
    // the chain. Elements nested deeper are not looked at.
    for (int c = message.node(0).firstChild; c >= 0; c = message.node(c).nextSibling) {
        const XMPP::ParsedElement::Node &child = message.node(c);
        if (!child.isText && namespaces.contains(child.namespaceUri))
            return true;
    }
    return false;
}

// The plug-in's own stanza filter comes first and may take any stanza. An iq it leaves goes on to
// stanzaIo_, while a message or presence it leaves gives false.
bool PluginHost::filterIncoming(int account, const QDomElement &stanza)
{
    if (auto *filter = pluginAs<StanzaFilter>()) {
        if (filter->filterIncoming(account, stanza))
            return true;
    }
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    return stanzaIo_->dispatchIq(account, stanza);
}
