#include "plugintestsupport.h"

#include "pluginhost.h"
#include "pluginmanager.h"
#include "testdatadir.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

// Before the plug-ins are loaded, which read it once.
const QString markers = [] {
    const QString dir = testRunDir() + QStringLiteral("/markers");
    qputenv("KIVORA_TEST_PLUGIN_MARKERS", QFile::encodeName(dir));
    QDir().mkpath(dir);
    return dir;
}();

} // namespace

namespace PluginTest {

QString pluginFolder()
{
    return testDataDir() + QStringLiteral("/plugins");
}

QString markerDir()
{
    return markers;
}

bool codeRan(const QString &plugin)
{
    return QFile::exists(markerDir() + QLatin1Char('/') + plugin);
}

QString installPlugin(const QString &plugin)
{
    const QString name = QStringLiteral("lib%1.so").arg(plugin);
    const QString target = pluginFolder() + QLatin1Char('/') + name;
    QDir().mkpath(pluginFolder());
    QFile::remove(target);
    if (!QFile::copy(QStringLiteral(KIVORA_TEST_PLUGIN_DIR) + QLatin1Char('/') + name, target))
        return QString();
    return target;
}

QStringList notes(const char *list)
{
    return QCoreApplication::instance()->property(list).toStringList();
}

void clearNotes(const char *list)
{
    QCoreApplication::instance()->setProperty(list, QStringList());
}

QStringList notesOf(const char *list, const QStringList &shortNames)
{
    QStringList result;
    const QStringList all = notes(list);
    for (const QString &entry : all) {
        if (shortNames.contains(entry.section(QLatin1Char(':'), 0, 0)))
            result.append(entry);
    }
    return result;
}

PluginHost *hostOf(const QString &shortName)
{
    const QList<PluginHost *> hosts = PluginManager::instance()->hostsByFile();
    for (PluginHost *host : hosts) {
        if (host->shortName() == shortName)
            return host;
    }
    return nullptr;
}

QVariant callHost(PluginHost *host, const QString &call, const QVariantList &args)
{
    QVariant result;
    QObject *plugin = host ? host->instance() : nullptr;
    if (!plugin
        || !QMetaObject::invokeMethod(
            plugin, "callHost", Q_RETURN_ARG(QVariant, result), Q_ARG(QString, call), Q_ARG(QVariantList, args)))
        return QVariant();
    return result;
}

} // namespace PluginTest
