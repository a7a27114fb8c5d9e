#pragma once

#include "interfaces/messaginghosts.h"

#include <QtCore/QObject>
#include <QtCore/QStringList>

class PluginHost;
class PluginManager;

// What a plug-in may know of the program: name, version, system and folders; the proxy a
// named object of it takes; link schemes it handles while enabled (never one the program or
// another plug-in opens); and the program's HTTPS trust for its own network manager.
class PluginProgramInfo : public QObject, public ApplicationInfoAccessingHost {
    Q_OBJECT
    Q_INTERFACES(ApplicationInfoAccessingHost)

public:
    PluginProgramInfo(PluginManager *manager, const PluginHost *owner);

    // Gives back every scheme the plug-in took: it is no longer enabled.
    void forgetUrlHandlers();

    QString programName() override;
    QString programVersion() override;
    QString homePageUrl() override;
    QString buildInfo() override;
    QString systemName() override;
    QString systemVersion() override;
    QString dataDirectory(int dirType) override;
    QString resourcesDirectory() override;
    QString libraryDirectory() override;
    QString profilesDirectory(int dirType) override;
    QString historyDirectory() override;
    QString profileDirectory(int dirType) override;
    QString vcardDirectory() override;
    PluginProxySettings proxySettingsFor(const QString &objectName) override;
    bool registerUrlHandler(const QString &scheme, QObject *receiver, const char *slot) override;
    void unregisterUrlHandler(const QString &scheme) override;
    void trustAsProgram(QNetworkAccessManager *network) override;

private:
    PluginManager *manager_;
    const PluginHost *owner_;
    // Link schemes the plug-in handles while enabled.
    QStringList urlSchemes_;
};
