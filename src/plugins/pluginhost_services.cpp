// The host services a plug-in calls for program information and its incoming stanzas.

#include "client.h"
#include "httpstrust.h"
#include "iconsetfactory.h"
#include "interfaces/iqnamespacehandler.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivoptions.h"
#include "openurl.h"
#include "optionstree.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "programdirs.h"
#include "programinfo.h"
#include "proxymanager.h"
#include "systeminfo.h"
#include "useraccount.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QTextStream>
#include <QtGui/QPixmap>
#include <QtXml/QDomDocument>

KivAccount *PluginHost::validAccount(int account) const
{
    return manager_->accountAt(account);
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
    return stanzaIo_->dispatchIq(account, stanza);
}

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
