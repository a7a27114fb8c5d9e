// The host services a plug-in calls for messaging, options and information: stanzas, IQ
// handlers, options, shortcuts, icons, and program and account information.

#include "client.h"
#include "globalshortcutmanager.h"
#include "grepshortcutkeydialog.h"
#include "httpstrust.h"
#include "iconimage.h"
#include "iconsetfactory.h"
#include "interfaces/iqnamespacehandler.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "openurl.h"
#include "optionstree.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "programdirs.h"
#include "programinfo.h"
#include "proxymanager.h"
#include "systeminfo.h"
#include "tabbablewidget.h"
#include "tabdlg.h"
#include "useraccount.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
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

bool isWrittenStanza(const QString &name)
{
    return name == QLatin1String("message") || name == QLatin1String("presence") || name == QLatin1String("iq");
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
    if (!doc.setContent(xml, true)) {
        client->send(xml);
        return;
    }
    QDomElement stanza = doc.documentElement();
    QString text = xml;
    if (isWrittenStanza(stanza.tagName())) {
        QString before;
        {
            QTextStream out(&before);
            stanza.save(out, 0);
        }
        if (manager_->filterOutgoingAfter(this, account, stanza))
            return;
        // What the later plug-ins changed is what goes out; otherwise the text as written.
        QString after;
        {
            QTextStream out(&after);
            stanza.save(out, 0);
        }
        if (after != before)
            text = after;
    }
    noteOutgoingIq(account, stanza);
    client->send(text);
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
    expireSentIqs();
    const auto key = qMakePair(account, id);
    sentIqOrder_.removeOne(key);
    sentIqOrder_.append(key);
    sentIqs_.insert(key, SentIq { iq.attribute(QStringLiteral("to")), iqNamespace(iq), iqClock_() });
    while (sentIqOrder_.size() > MaxPendingIqs)
        sentIqs_.remove(sentIqOrder_.takeFirst());
}

void PluginHost::expireSentIqs()
{
    const qint64 now = iqClock_();
    while (!sentIqOrder_.isEmpty()) {
        const auto oldest = sentIqs_.constFind(sentIqOrder_.first());
        if (oldest != sentIqs_.constEnd() && now - oldest->sentAt < PendingIqLifetimeMs)
            break;
        sentIqs_.remove(sentIqOrder_.takeFirst());
    }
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

bool PluginHost::filtersIncoming() const
{
    return pluginAs<StanzaFilter>() != nullptr;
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
        expireSentIqs();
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
        sentIqOrder_.removeOne(key);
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
    manager_->options()->setOption(QLatin1String("plugins.options.") + shortName_ + QLatin1Char('.') + name, value);
}

QVariant PluginHost::readPluginOption(const QString &name, const QVariant &defaultValue)
{
    return manager_->options()->getOption(
        QLatin1String("plugins.options.") + shortName_ + QLatin1Char('.') + name, defaultValue);
}

void PluginHost::writeGlobalOption(const QString &option, const QVariant &value)
{
    manager_->options()->setOption(option, value);
}

QVariant PluginHost::readGlobalOption(const QString &option)
{
    return manager_->options()->getOption(option);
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

PluginProxySettings PluginHost::proxySettingsFor(const QString &objectName)
{
    // The profile chosen for the name, so that a plug-in's own requests take the way the
    // user set and none goes around it. The choices are read afresh, as the options page
    // writes them; a name the user chose nothing for goes the program's way.
    ProxyManager *proxies = ProxyManager::instance();
    proxies->proxyIdForObject(objectName);
    const OptionsTree *choices = proxies->options();
    static const QRegularExpression spaces(QStringLiteral("\\s+"));
    QString key = objectName;
    key.replace(spaces, QStringLiteral("_"));
    const auto chosenFor = [choices](const QString &name) {
        return choices ? choices->getOption(QStringLiteral("proxy.") + name, QString()).toString() : QString();
    };
    QString id = chosenFor(key);
    if (id.isEmpty())
        id = chosenFor(QStringLiteral("Default"));
    const ProxyItem item = proxies->itemById(id);
    PluginProxySettings proxy;
    if (item.id.isEmpty())
        return proxy;
    proxy.type = item.type;
    proxy.host = item.settings.host;
    proxy.port = item.settings.port;
    if (item.settings.useAuth) {
        proxy.user = item.settings.user;
        proxy.password = item.settings.pass;
    }
    return proxy;
}

bool PluginHost::registerUrlHandler(const QString &scheme, QObject *receiver, const char *slot)
{
    // Links come from remote text: a plug-in adds a scheme of its own, it never takes over
    // one that the program or the desktop opens.
    static const QSet<QString> kept = { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
        QStringLiteral("xmpp"), QStringLiteral("ftp"), QStringLiteral("ftps"), QStringLiteral("sftp"),
        QStringLiteral("file"), QStringLiteral("addnick"), QStringLiteral("x-kiv-atstyle") };
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!receiver || !slot || kept.contains(scheme) || !valid.match(scheme).hasMatch()
        || ::isUrlSchemeRegistered(scheme)) {
        qWarning().noquote() << "Plugin" << name_ << "may not handle links of scheme" << scheme;
        return false;
    }
    ::registerUrlHandler(scheme, receiver, slot);
    urlSchemes_.append(scheme);
    return true;
}

void PluginHost::unregisterUrlHandler(const QString &scheme)
{
    if (urlSchemes_.removeAll(scheme) > 0)
        ::unregisterUrlHandler(scheme);
}

void PluginHost::trustAsProgram(QNetworkAccessManager *network)
{
    if (network)
        manager_->httpsTrust()->watch(network);
}

void PluginHost::forgetUrlHandlers()
{
    const QStringList schemes = urlSchemes_;
    for (const QString &scheme : schemes)
        unregisterUrlHandler(scheme);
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
