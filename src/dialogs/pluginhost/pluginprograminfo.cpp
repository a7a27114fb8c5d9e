// What a plug-in may know of the program: its name, version and folders, the proxy a named
// object takes, the links it may handle, and the HTTPS trust of the program.

#include "pluginprograminfo.h"
#include "httpstrust.h"
#include "openurl.h"
#include "pluginhost.h"
#include "pluginmanager.h"
#include "programdirs.h"
#include "programinfo.h"
#include "proxymanager.h"
#include "systeminfo.h"

#include <QtCore/QDebug>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>

PluginProgramInfo::PluginProgramInfo(PluginManager *manager, const PluginHost *owner)
    : manager_(manager)
    , owner_(owner)
{
}

QString PluginProgramInfo::programName()
{
    return ProgramInfo::programName();
}

QString PluginProgramInfo::programVersion()
{
    return ProgramInfo::programVersion();
}

QString PluginProgramInfo::homePageUrl()
{
    // The product publishes no site: no address to send anyone to.
    return QString();
}

QString PluginProgramInfo::buildInfo()
{
    return QString();
}

QString PluginProgramInfo::systemName()
{
    return SystemInfo::instance()->os();
}

QString PluginProgramInfo::systemVersion()
{
    return SystemInfo::instance()->osVersion();
}

QString PluginProgramInfo::dataDirectory(int dirType)
{
    return ProgramInfo::baseDir(dirType);
}

QString PluginProgramInfo::resourcesDirectory()
{
    return ProgramInfo::resourcesPath();
}

QString PluginProgramInfo::libraryDirectory()
{
    return ProgramInfo::resourcesPath();
}

QString PluginProgramInfo::profilesDirectory(int dirType)
{
    return ProgramInfo::profilesPath(dirType);
}

QString PluginProgramInfo::historyDirectory()
{
    return ProgramInfo::historyPath();
}

QString PluginProgramInfo::profileDirectory(int dirType)
{
    return ProgramInfo::activeProfilePath(dirType);
}

QString PluginProgramInfo::vcardDirectory()
{
    return ProgramInfo::vcardPath();
}

PluginProxySettings PluginProgramInfo::proxySettingsFor(const QString &objectName)
{
    // The profile the user chose for the name; asking lists the name on the options page,
    // where the choice is made. A name the user chose nothing for goes the program's way,
    // so that none of a plug-in's own requests goes around the proxy the user set.
    PluginProxySettings proxy;
    ProxyManager *proxies = manager_->proxyManager();
    if (!proxies)
        return proxy;
    ProxyItem item = proxies->proxyIdForObject(objectName);
    if (item.id.isEmpty())
        item = proxies->proxyIdForObject(QStringLiteral("Default"));
    // A choice naming a profile that is gone has no type: no proxy.
    if (item.type.isEmpty())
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

bool PluginProgramInfo::registerUrlHandler(const QString &scheme, QObject *receiver, const char *slot)
{
    // Links come from remote text: a plug-in adds a scheme of its own, it never takes over
    // one that the program or the desktop opens.
    static const QSet<QString> kept = { QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
        QStringLiteral("xmpp"), QStringLiteral("ftp"), QStringLiteral("ftps"), QStringLiteral("sftp"),
        QStringLiteral("file"), QStringLiteral("addnick"), QStringLiteral("x-kiv-atstyle") };
    static const QRegularExpression valid(QStringLiteral("^[a-z][a-z0-9+.-]*$"));
    if (!receiver || !slot || kept.contains(scheme) || !valid.match(scheme).hasMatch()
        || ::isUrlSchemeRegistered(scheme)) {
        qWarning().noquote() << "Plugin" << owner_->name() << "may not handle links of scheme" << scheme;
        return false;
    }
    ::registerUrlHandler(scheme, receiver, slot);
    urlSchemes_.append(scheme);
    return true;
}

void PluginProgramInfo::unregisterUrlHandler(const QString &scheme)
{
    if (urlSchemes_.removeAll(scheme) > 0)
        ::unregisterUrlHandler(scheme);
}

void PluginProgramInfo::trustAsProgram(QNetworkAccessManager *network)
{
    if (network)
        manager_->httpsTrust()->watch(network);
}

void PluginProgramInfo::forgetUrlHandlers()
{
    const QStringList schemes = urlSchemes_;
    for (const QString &scheme : schemes)
        unregisterUrlHandler(scheme);
}
