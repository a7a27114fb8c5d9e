/*
 * Works out the base folders for configuration, data and cache once and answers later queries from
 * that result. The application object must exist before the first call, because the program's own
 * path is part of the decision.
 */
#include "programdirs.h"

#include "userfolders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const QString editionName = QStringLiteral("kivora");

struct BaseDirs {
    QString configuration;
    QString data;
    QString cache;
};

// The environment variable wins over portable mode, and both put all three kinds into one folder.
// Otherwise each kind gets its own folder below the user's.
BaseDirs makeBaseDirs()
{
    BaseDirs dirs;
    const QString fromEnvironment = qEnvironmentVariable("KIVDATADIR");
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!fromEnvironment.isEmpty()) {
        dirs.configuration = dirs.data = dirs.cache = fromEnvironment;
    } else if (ProgramInfo::portableMode()) {
        dirs.configuration = dirs.data = dirs.cache = programDir + QLatin1Char('/') + editionName;
    } else {
        dirs.configuration = UserFolders::configuration() + QLatin1Char('/') + editionName;
        dirs.data = UserFolders::data() + QLatin1Char('/') + editionName;
        dirs.cache = UserFolders::cache() + QLatin1Char('/') + editionName;
    }
    QDir().mkpath(dirs.data);
    QDir().mkpath(dirs.cache);
    return dirs;
}

const BaseDirs &baseDirs()
{
    // Built on first use and then fixed: a later change of the environment has no effect.
    static const BaseDirs dirs = makeBaseDirs();
    return dirs;
}

} // namespace

QStringList ProgramInfo::searchDirs()
{
    // The first entry is the root of Qt's built-in resources.
    static const QStringList dirs = { QStringLiteral(":"), baseDirs().data, QCoreApplication::applicationDirPath() };
    return dirs;
}

QString ProgramInfo::baseDir(int kind)
{
    switch (kind) {
    case ConfigurationDir:
        return baseDirs().configuration;
    case DataDir:
        return baseDirs().data;
    case CacheDir:
        return baseDirs().cache;
    default:
        return QString();
    }
}

bool ProgramInfo::portableMode()
{
    // Looks at the file name only, in any case: Kivora-Portable.exe matches, a folder named
    // portable doesn't.
    static const bool portable
        = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower().contains(QLatin1String("portable"));
    return portable;
}

QString ProgramInfo::resourcesPath()
{
    return QCoreApplication::applicationDirPath();
}

QString ProgramInfo::fileCacheNamespace()
{
    return QStringLiteral("http://kivora.im/filecache");
}
