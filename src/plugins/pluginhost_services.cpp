// The host services a plug-in calls: stanzas, IQ handlers, options, shortcuts, icons,
// program and account information, account control and events.

#include "capsmanager.h"
#include "client.h"
#include "eventqueue.h"
#include "globalshortcutmanager.h"
#include "grepshortcutkeydialog.h"
#include "iconimage.h"
#include "iconsetfactory.h"
#include "interfaces/iqnamespacehandler.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivevent.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "popupmanager.h"
#include "programdirs.h"
#include "programinfo.h"
#include "soundplayer.h"
#include "systeminfo.h"
#include "tabbablewidget.h"
#include "tabdlg.h"
#include "useraccount.h"
#include "xmppfeatures.h"

#include <QtCore/QMetaMethod>
#include <QtCore/QTextStream>
#include <QtGui/QPixmap>
#include <QtWidgets/QTextEdit>
#include <QtXml/QDomDocument>

namespace {

QString attributeValue(const QString &escaped)
{
    QString value = escaped;
    return value.replace(QLatin1Char('\''), QLatin1String("&apos;"));
}

// The namespace of an IQ: that of its first child element that has one.
QString iqNamespace(const QDomElement &iq)
{
    for (QDomNode n = iq.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement() && !n.namespaceURI().isEmpty())
            return n.namespaceURI();
    }
    return QString();
}

} // namespace

KivAccount *PluginHost::validAccount(int account) const
{
    return manager_->accountAt(account);
}

// StanzaSendingHost

QString PluginHost::escapeXml(const QString &text)
{
    return text.toHtmlEscaped();
}

QString PluginHost::messageText(const QString &to, const QString &body, const QString &subject, const QString &type)
{
    // Concatenated rather than filled in with arg(), so that a value that looks like a
    // placeholder is never replaced again.
    const QString escapedTo = attributeValue(to.toHtmlEscaped());
    const QString escapedType = attributeValue(type.toHtmlEscaped());
    return QLatin1String("<message to='") + escapedTo + QLatin1String("' type='") + escapedType
        + QLatin1String("'><subject>") + subject.toHtmlEscaped() + QLatin1String("</subject><body>")
        + body.toHtmlEscaped() + QLatin1String("</body></message>");
}

void PluginHost::writeStanza(int account, const QString &xml)
{
    XMPP::Client *client = manager_->clientAt(account);
    if (!client || !client->hasStream())
        return;
    QDomDocument doc;
    if (doc.setContent(xml, true))
        noteOutgoingIq(account, doc.documentElement());
    client->send(xml);
}

void PluginHost::writeStanza(int account, const QDomElement &stanza)
{
    QString text;
    QTextStream out(&text);
    stanza.save(out, 0);
    writeStanza(account, text);
}

void PluginHost::writeMessage(
    int account, const QString &to, const QString &body, const QString &subject, const QString &type)
{
    writeStanza(account, messageText(to, body, subject, type));
}

QString PluginHost::newStanzaId(int account)
{
    XMPP::Client *client = manager_->clientAt(account);
    return client ? client->newId() : QString();
}

void PluginHost::noteOutgoingIq(int account, const QDomElement &iq)
{
    const QString type = iq.attribute(QStringLiteral("type"));
    const QString id = iq.attribute(QStringLiteral("id"));
    if (iq.tagName() != QLatin1String("iq") || id.isEmpty()
        || (type != QLatin1String("get") && type != QLatin1String("set")))
        return;
    sentIqs_.insert(qMakePair(account, id), SentIq { iq.attribute(QStringLiteral("to")), iqNamespace(iq) });
}

// IqFilteringHost

bool PluginHost::isExpectedAnswerSender(const XMPP::Jid &from, const QString &askedTo, const XMPP::Jid &ownJid)
{
    if (!askedTo.isEmpty())
        return from.compare(XMPP::Jid(askedTo));
    // A request without an addressee went to the own account's server.
    return from.isEmpty() || from.full() == ownJid.bare() || from.full() == ownJid.domain();
}

void PluginHost::registerIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler)
{
    qDebug("add nsx");
    if (!ns.isValid() || !handler)
        return;
    for (auto it = iqPatternHandlers_.constFind(ns.pattern());
         it != iqPatternHandlers_.constEnd() && it.key() == ns.pattern(); ++it) {
        if (it.value().handler == handler) {
            qDebug("pluginmanager: blocked attempt to register the same filter again");
            return;
        }
    }
    // Patterns must match the whole namespace, not a part of it.
    QRegularExpression anchored(QRegularExpression::anchoredPattern(ns.pattern()), ns.patternOptions());
    iqPatternHandlers_.insert(ns.pattern(), PatternHandler { ns, anchored, handler });
}

void PluginHost::registerIqHandler(const QString &ns, IqNamespaceHandler *handler)
{
    if (!handler)
        return;
    if (iqHandlers_.contains(ns, handler)) {
        qDebug("pluginmanager: blocked attempt to register the same filter again");
        return;
    }
    iqHandlers_.insert(ns, handler);
}

void PluginHost::unregisterIqHandler(const QRegularExpression &ns, IqNamespaceHandler *handler)
{
    for (auto it = iqPatternHandlers_.find(ns.pattern()); it != iqPatternHandlers_.end() && it.key() == ns.pattern();) {
        if (it.value().handler == handler)
            it = iqPatternHandlers_.erase(it);
        else
            ++it;
    }
}

void PluginHost::unregisterIqHandler(const QString &ns, IqNamespaceHandler *handler)
{
    iqHandlers_.remove(ns, handler);
}

bool PluginHost::filterIncoming(int account, const QDomElement &stanza)
{
    if (auto *filter = pluginAs<StanzaFilter>()) {
        if (filter->filterIncoming(account, stanza))
            return true;
    }
    if (stanza.tagName() != QLatin1String("iq"))
        return false;
    return dispatchIq(account, stanza);
}

bool PluginHost::dispatchIq(int account, const QDomElement &iq)
{
    const QString type = iq.attribute(QStringLiteral("type"));
    bool (IqNamespaceHandler::*call)(int, const QDomElement &) = nullptr;
    if (type == QLatin1String("get"))
        call = &IqNamespaceHandler::onGet;
    else if (type == QLatin1String("set"))
        call = &IqNamespaceHandler::onSet;
    else if (type == QLatin1String("result"))
        call = &IqNamespaceHandler::onResult;
    else if (type == QLatin1String("error"))
        call = &IqNamespaceHandler::onError;
    else
        return false;

    QString ns = iqNamespace(iq);
    if (type == QLatin1String("result") || type == QLatin1String("error")) {
        // Answers go only to the plug-in that asked, and only from whom it asked.
        const auto key = qMakePair(account, iq.attribute(QStringLiteral("id")));
        const auto sent = sentIqs_.constFind(key);
        if (sent == sentIqs_.constEnd())
            return false;
        XMPP::Client *client = manager_->clientAt(account);
        const bool expected = isExpectedAnswerSender(
            XMPP::Jid(iq.attribute(QStringLiteral("from"))), sent->to, client ? client->jid() : XMPP::Jid());
        if (!expected)
            return false;
        ns = sent->ns;
        sentIqs_.remove(key);
    }

    const QList<IqNamespaceHandler *> exact = iqHandlers_.values(ns);
    for (IqNamespaceHandler *handler : exact) {
        if ((handler->*call)(account, iq))
            return true;
    }
    const QMultiMap<QString, PatternHandler> patterns = iqPatternHandlers_;
    for (const PatternHandler &entry : patterns) {
        if (entry.anchored.match(ns).hasMatch() && (entry.handler->*call)(account, iq))
            return true;
    }
    return false;
}

// OptionAccessingHost

void PluginHost::writePluginOption(const QString &name, const QVariant &value)
{
    KivOptions::instance()->setOption(QLatin1String("plugins.options.") + shortName_ + QLatin1Char('.') + name, value);
}

QVariant PluginHost::readPluginOption(const QString &name, const QVariant &defaultValue)
{
    return KivOptions::instance()->getOption(
        QLatin1String("plugins.options.") + shortName_ + QLatin1Char('.') + name, defaultValue);
}

void PluginHost::writeGlobalOption(const QString &option, const QVariant &value)
{
    KivOptions::instance()->setOption(option, value);
}

QVariant PluginHost::readGlobalOption(const QString &option)
{
    return KivOptions::instance()->getOption(option);
}

void PluginHost::addOptionsPage(OAH_PluginOptionsTab *page)
{
    optionsPages_.append(page);
    manager_->addPluginOptionsPage(page);
}

void PluginHost::removeOptionsPage(OAH_PluginOptionsTab *page)
{
    optionsPages_.removeOne(page);
    manager_->removePluginOptionsPage(page);
}

// ShortcutAccessingHost

void PluginHost::bindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot)
{
    GlobalShortcutManager::instance()->connect(keys, receiver, slot);
}

void PluginHost::unbindShortcut(const QKeySequence &keys, QObject *receiver, const char *slot)
{
    GlobalShortcutManager::instance()->disconnect(keys, receiver, slot);
}

void PluginHost::askForShortcut(QObject *receiver, const char *slot)
{
    auto *dialog = new GrepShortcutKeyDialog;
    connect(dialog, SIGNAL(newShortcutKey(QKeySequence)), receiver, slot);
    dialog->show();
}

// IconFactoryAccessingHost

void PluginHost::registerIcon(const QString &name, const QByteArray &imageData)
{
    QPixmap pixmap;
    pixmap.loadFromData(imageData);
    KivIcon icon;
    icon.setImage(IconImage(pixmap.toImage()));
    icon.setName(name);
    iconset_.setIcon(name, icon);
    iconset_.addToFactory();
}

QIcon PluginHost::lookupIcon(const QString &name)
{
    return IconsetFactory::icon(name).icon();
}

// ActiveTabAccessingHost

QTextEdit *PluginHost::activeEditor()
{
    TabbableWidget *tab = findActiveTab();
    QWidget *mle = tab ? tab->findChild<QWidget *>(QStringLiteral("mle")) : nullptr;
    if (!mle || mle->children().size() < 2)
        return nullptr;
    return qobject_cast<QTextEdit *>(mle->children().at(1));
}

QString PluginHost::activeContactJid()
{
    TabbableWidget *tab = findActiveTab();
    return tab ? tab->jid().full() : QString();
}

QString PluginHost::activeAccountJid()
{
    TabbableWidget *tab = findActiveTab();
    return tab && tab->account() ? tab->account()->jid().full() : QString();
}

// ApplicationInfoAccessingHost

QString PluginHost::programName()
{
    return ProgramInfo::programName();
}

QString PluginHost::programVersion()
{
    return ProgramInfo::programVersion();
}

QString PluginHost::homePageUrl()
{
    return ProgramInfo::capabilitiesNode();
}

QString PluginHost::buildInfo()
{
    return QString();
}

QString PluginHost::systemName()
{
    return SystemInfo::instance()->os();
}

QString PluginHost::systemVersion()
{
    return SystemInfo::instance()->osVersion();
}

QString PluginHost::dataDirectory(int dirType)
{
    return ProgramInfo::baseDir(dirType);
}

QString PluginHost::resourcesDirectory()
{
    return ProgramInfo::resourcesPath();
}

QString PluginHost::libraryDirectory()
{
    return ProgramInfo::resourcesPath();
}

QString PluginHost::profilesDirectory(int dirType)
{
    return ProgramInfo::profilesPath(dirType);
}

QString PluginHost::historyDirectory()
{
    return ProgramInfo::historyPath();
}

QString PluginHost::profileDirectory(int dirType)
{
    return ProgramInfo::activeProfilePath(dirType);
}

QString PluginHost::vcardDirectory()
{
    return ProgramInfo::vcardPath();
}

PluginProxySettings PluginHost::proxySettingsFor(const QString &)
{
    // No proxy profiles are kept yet; and a proxy password never goes to plug-ins.
    return PluginProxySettings();
}

// AccountInfoAccessingHost

QString PluginHost::accountStatus(int account)
{
    KivAccount *a = validAccount(account);
    return a ? a->status().typeString() : XMPP::Status().typeString();
}

QString PluginHost::accountStatusText(int account)
{
    KivAccount *a = validAccount(account);
    return a ? a->status().status() : QString();
}

QString PluginHost::accountProxyHost(int)
{
    return QString();
}

int PluginHost::accountProxyPort(int account)
{
    return validAccount(account) ? 0 : -1;
}

QString PluginHost::accountProxyUser(int)
{
    return QString();
}

QString PluginHost::accountProxyPassword(int)
{
    // Secrets stay with the account: a plug-in has no use for the proxy password.
    return QString();
}

QString PluginHost::accountJid(int account)
{
    if (!manager_->knowsAccountId(account))
        return QStringLiteral("-1");
    KivAccount *a = validAccount(account);
    return a ? a->jid().full() : QString();
}

QString PluginHost::accountKey(int account)
{
    if (!manager_->knowsAccountId(account))
        return QStringLiteral("-1");
    KivAccount *a = validAccount(account);
    return a ? a->userAccount().id : QString();
}

QString PluginHost::accountName(int account)
{
    KivAccount *a = validAccount(account);
    return a ? a->name() : QString();
}

QStringList PluginHost::accountRoster(int account)
{
    if (!manager_->knowsAccountId(account))
        return { QStringLiteral("-1") };
    QStringList roster;
    if (KivAccount *a = validAccount(account)) {
        const QList<KivContact *> contacts = a->contacts();
        for (KivContact *contact : contacts) {
            if (!contact->isSelf())
                roster.append(contact->jid().full());
        }
    }
    return roster;
}

int PluginHost::onlineAccountFor(const QString &jid)
{
    const XMPP::Jid wanted(jid);
    for (int id = 0; manager_->knowsAccountId(id); ++id) {
        KivAccount *a = validAccount(id);
        if (a && a->isAvailable() && a->find(wanted))
            return id;
    }
    return -1;
}

QString PluginHost::accountPgpKey(int account)
{
    KivAccount *a = validAccount(account);
    return a ? a->userAccount().pgpSecretKeyId : QString();
}

QMap<QString, QString> PluginHost::knownContactKeys(int account)
{
    QMap<QString, QString> keys;
    if (KivAccount *a = validAccount(account)) {
        const KeyDataList &bindings = a->userAccount().pgpKeyBindings;
        for (const auto &binding : bindings)
            keys.insert(binding.first, binding.second);
    }
    return keys;
}

// KivAccountControllingHost

void PluginHost::changeStatus(int account, const QString &status, const QString &message)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    XMPP::Status presence(XMPP::Status::Online, message);
    // Every type name means its state, "offline" and "invisible" included; an unknown
    // name is an available presence, as before.
    if (status == QLatin1String("offline")) {
        presence.setType(XMPP::Status::Offline);
    } else if (status == QLatin1String("invisible")) {
        presence.setType(XMPP::Status::Invisible);
    } else if (status == QLatin1String("away") || status == QLatin1String("xa") || status == QLatin1String("dnd")
        || status == QLatin1String("chat")) {
        presence = XMPP::Status(status, message, 0, true);
    }
    a->setStatus(presence, false);
}

void PluginHost::assignContactKey(int account, const QString &keyId)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    UserAccount settings = a->storedSettings();
    settings.pgpSecretKeyId = keyId;
    a->setUserAccount(settings);
}

void PluginHost::forgetContactKey(int account, const QString &jid)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    UserAccount settings = a->storedSettings();
    const QString bare = XMPP::Jid(jid).bare();
    if (bare == a->jid().bare()) {
        settings.pgpSecretKeyId.clear();
    } else {
        for (int i = settings.pgpKeyBindings.size() - 1; i >= 0; --i) {
            if (XMPP::Jid(settings.pgpKeyBindings.at(i).first).bare() == bare)
                settings.pgpKeyBindings.removeAt(i);
        }
    }
    a->setUserAccount(settings);
}

bool PluginHost::showSystemHtml(int, const QString &, const QString &)
{
    // No chat windows exist yet to show a system line in.
    return false;
}

bool PluginHost::showSystemText(int, const QString &, const QString &)
{
    return false;
}

void PluginHost::watchBeforeLogin(QObject *context, std::function<void(int)> callback)
{
    if (context && callback)
        connect(manager_, &PluginManager::accountBeforeLogin, context, callback);
}

void PluginHost::watchLogout(QObject *context, std::function<void(int)> callback)
{
    if (context && callback)
        connect(manager_, &PluginManager::accountLoggedOut, context, callback);
}

void PluginHost::overrideClientVersion(int account, const QVariantMap &info)
{
    KivAccount *a = validAccount(account);
    if (!a || !a->client())
        return;
    if (info.contains(QStringLiteral("os-name")))
        a->client()->setOSName(info.value(QStringLiteral("os-name")).toString());
    if (info.contains(QStringLiteral("client-name")))
        a->client()->setClientName(info.value(QStringLiteral("client-name")).toString());
    if (info.contains(QStringLiteral("client-version")))
        a->client()->setClientVersion(info.value(QStringLiteral("client-version")).toString());
}

// EventCreatingHost

QByteArray PluginHost::methodName(const char *slot)
{
    QByteArray name(slot ? slot : "");
    // The slot macro's form starts with its method-kind digit.
    if (!name.isEmpty() && name.at(0) >= '0' && name.at(0) <= '2')
        name.remove(0, 1);
    const int paren = name.indexOf('(');
    if (paren >= 0)
        name.truncate(paren);
    return name.trimmed();
}

void PluginHost::raiseEvent(
    int account, const QString &jid, const QString &description, QObject *receiver, const char *slot)
{
    KivAccount *a = validAccount(account);
    if (!a)
        return;
    auto event = QSharedPointer<PluginEvent>::create(account, jid, description, a);
    const QPointer<QObject> target(receiver);
    const QByteArray name = methodName(slot);
    QObject::connect(event.data(), &PluginEvent::activated, this, [target, name](const QString &from, int id) {
        if (!target) {
            qWarning("The receiver of a plug-in event is gone");
            return;
        }
        const QMetaObject *meta = target->metaObject();
        for (int i = meta->methodCount() - 1; i >= 0; --i) {
            const QMetaMethod method = meta->method(i);
            if (method.name() != name)
                continue;
            const int count = method.parameterCount();
            if (count == 2 && method.parameterType(0) == QMetaType::Int
                && method.parameterType(1) == QMetaType::QString) {
                method.invoke(target, Qt::DirectConnection, Q_ARG(int, id), Q_ARG(QString, from));
                return;
            }
            if (count == 1 && method.parameterType(0) == QMetaType::Int) {
                method.invoke(target, Qt::DirectConnection, Q_ARG(int, id));
                return;
            }
            if (count == 1 && method.parameterType(0) == QMetaType::QString) {
                method.invoke(target, Qt::DirectConnection, Q_ARG(QString, from));
                return;
            }
            if (count == 0) {
                method.invoke(target, Qt::DirectConnection);
                return;
            }
        }
        qWarning("%s has no method %s for a plug-in event", meta->className(), name.constData());
    });
    event->setJid(XMPP::Jid(jid));
    a->eventQueue()->enqueue(event);
}

void PluginHost::raiseMessageEvent(int, const QDomElement &)
{
    qDebug("Plug-in messages cannot be injected yet");
}

// ContactInfoAccessingHost

namespace {

KivContact *contactOf(KivAccount *account, const QString &jid)
{
    if (!account)
        return nullptr;
    const XMPP::Jid wanted(jid);
    const QList<KivContact *> contacts = account->contacts();
    for (KivContact *contact : contacts) {
        if (contact->jid().compare(wanted))
            return contact;
    }
    return nullptr;
}

} // namespace

bool PluginHost::isOwnContact(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    return contact && contact->isSelf();
}

bool PluginHost::isTransport(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    return contact && contact->jid().node().isEmpty();
}

bool PluginHost::isInRoster(int account, const QString &jid)
{
    KivAccount *a = validAccount(account);
    return a && a->find(XMPP::Jid(jid));
}

bool PluginHost::isRoomOccupant(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    return contact && contact->isPrivate();
}

bool PluginHost::isRoom(int, const QString &)
{
    return false;
}

QString PluginHost::contactName(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    if (!contact)
        return QString();
    return contact->name().isEmpty() ? contact->jid().full() : contact->name();
}

QString PluginHost::contactStatus(int account, const QString &jid)
{
    KivAccount *a = validAccount(account);
    UserListItem *item = a ? a->find(XMPP::Jid(jid)) : nullptr;
    if (!item)
        return QString();
    const auto it = item->priorityResource();
    return it == item->userResourceList().cend() ? XMPP::Status(XMPP::Status::Offline).typeString()
                                                 : it->status().typeString();
}

QString PluginHost::contactStatusText(int account, const QString &jid)
{
    KivAccount *a = validAccount(account);
    UserListItem *item = a ? a->find(XMPP::Jid(jid)) : nullptr;
    if (!item)
        return QString();
    const auto it = item->priorityResource();
    return it == item->userResourceList().cend() ? QString() : it->status().status();
}

QStringList PluginHost::contactResources(int account, const QString &jid)
{
    KivAccount *a = validAccount(account);
    const QList<UserListItem *> items = a ? a->findRelevant(XMPP::Jid(jid)) : QList<UserListItem *>();
    QStringList names;
    if (!items.isEmpty()) {
        for (const XMPP::Resource &resource : items.first()->userResourceList())
            names.append(resource.name());
    }
    return names;
}

QString PluginHost::occupantJid(int, const QString &jid)
{
    return jid;
}

QString PluginHost::ownRoomNick(int, const QString &)
{
    return QString();
}

QStringList PluginHost::roomNicks(int, const QString &)
{
    return QStringList();
}

bool PluginHost::contactSupports(int account, const QString &jid, const QStringList &features)
{
    KivAccount *a = validAccount(account);
    if (!a || !a->client() || !a->client()->capsManager())
        return false;
    return a->client()->capsManager()->features(XMPP::Jid(jid)).test(features);
}

// SoundAccessingHost

void PluginHost::playSoundFile(const QString &file)
{
    ::playSoundFile(file);
}

// PopupAccessingHost

void PluginHost::showPopup(const QString &text, const QString &title, const QString &icon, int type)
{
    if (PopupManager *popups = manager_->popupManager()) {
        popups->showPopup(
            nullptr, XMPP::Jid(), IconsetFactory::iconPtr(icon), title, QPixmap(), nullptr, text, true, type);
    }
}

void PluginHost::showPopupFor(
    int account, const QString &jid, const QString &text, const QString &title, const QString &icon, int type)
{
    if (PopupManager *popups = manager_->popupManager()) {
        popups->showPopup(validAccount(account), XMPP::Jid(jid), IconsetFactory::iconPtr(icon), title, QPixmap(),
            nullptr, text, true, type);
    }
}

int PluginHost::registerPopupKind(const QString &name, int initValue, const QString &path)
{
    PopupManager *popups = manager_->popupManager();
    return popups ? popups->registerKind(name, initValue, path) : -1;
}

int PluginHost::popupTimeout(const QString &name)
{
    PopupManager *popups = manager_->popupManager();
    return popups ? popups->duration(name) : 5;
}

void PluginHost::setPopupTimeout(const QString &name, int value)
{
    if (PopupManager *popups = manager_->popupManager())
        popups->setDuration(name, value);
}

void PluginHost::unregisterPopupKind(const QString &name)
{
    if (PopupManager *popups = manager_->popupManager())
        popups->unregisterKind(name);
}

// ContactStateAccessingHost: the contact records do not hold moods and tunes yet.

bool PluginHost::publishActivity(int, const QString &, QDomElement)
{
    return false;
}

bool PluginHost::publishMood(int, const QString &, QDomElement)
{
    return false;
}

bool PluginHost::publishTune(int, const QString &, const QString &)
{
    return false;
}

// WebkitAccessingHost

int PluginHost::chatViewKind()
{
    return 0;
}

QString PluginHost::addChatViewScriptFilter(const QString &js, int priority)
{
    const QString id = manager_->addChatViewScriptFilter(js, priority);
    scriptFilterIds_.append(id);
    return id;
}

void PluginHost::removeChatViewScriptFilter(const QString &id)
{
    scriptFilterIds_.removeAll(id);
    manager_->removeChatViewScriptFilter(id);
}

void PluginHost::runChatViewScript(QWidget *, const QString &) { }

// KivMediaHost: no media engine yet.

void PluginHost::installMediaProvider(QObject *)
{
    qDebug("No media engine to install a provider in");
}

void PluginHost::selectMediaDevices(const QString &, const QString &, const QString &) { }
