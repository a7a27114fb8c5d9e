#include "plugintestsupport.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>

namespace {

const QString baseDir = [] {
    const QString dir = QDir::tempPath() + QStringLiteral("/kivora-tst-plugins-")
        + QString::number(QCoreApplication::applicationPid());
    qputenv("KIVDATADIR", (dir + QStringLiteral("/data")).toLocal8Bit());
    qputenv("KIVORA_TEST_PLUGIN_MARKERS", (dir + QStringLiteral("/markers")).toLocal8Bit());
    QDir().mkpath(dir + QStringLiteral("/data"));
    QDir().mkpath(dir + QStringLiteral("/markers"));
    return dir;
}();

} // namespace

namespace PluginTest {

QString dataDir()
{
    return baseDir + QStringLiteral("/data");
}

QString pluginFolder()
{
    return dataDir() + QStringLiteral("/plugins");
}

QString markerDir()
{
    return baseDir + QStringLiteral("/markers");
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

} // namespace PluginTest
