/*
 * Works out the configuration, data and cache directories once per process and builds the
 * program's other paths from them. The application object has to exist before the first call,
 * because the program's own path goes into lists that are then kept for good. Profile paths also
 * need setActiveProfileName first; they go through profilePath, which in turn calls back into
 * profilesPath here. Functions named "ensure", and those built on them, touch the disk: asking for
 * the path tries to make the folder.
 */
#include "programdirs.h"

#include "kivorainstalllayout.h"
#include "privatefiles.h"
#include "profiles.h"
#include "userfolders.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

const QString folderName = QStringLiteral("kivora");

QString activeProfile;

struct BaseDirs {
    QString configuration;
    QString data;
    QString cache;
};

BaseDirs makeBaseDirs()
{
    BaseDirs dirs;
    const QString fromEnvironment = QString::fromLocal8Bit(qgetenv("KIVDATADIR"));
    if (!fromEnvironment.isEmpty()) {
        // Taken as given: a test or a packaged setup owns that folder.
        dirs.configuration = dirs.data = dirs.cache = fromEnvironment;
        return dirs;
    }
    if (ProgramInfo::portableMode()) {
        dirs.configuration = dirs.data = dirs.cache
            = QCoreApplication::applicationDirPath() + QLatin1Char('/') + folderName;
    } else {
        dirs.configuration = UserFolders::configuration() + QLatin1Char('/') + folderName;
        dirs.data = UserFolders::data() + QLatin1Char('/') + folderName;
        dirs.cache = UserFolders::cache() + QLatin1Char('/') + folderName;
    }
    dirs.configuration = QDir(dirs.configuration).path();
    dirs.data = QDir(dirs.data).path();
    dirs.cache = QDir(dirs.cache).path();
    PrivateFiles::makeFolder(dirs.data);
    PrivateFiles::makeFolder(dirs.cache);
    return dirs;
}

const BaseDirs &baseDirs()
{
    // Filled at the first call and fixed from then on, so KIVDATADIR has to be set before anything
    // asks for a path.
    static const BaseDirs dirs = makeBaseDirs();
    return dirs;
}

// Everything the program keeps below its folders is the user's own: profiles, history,
// contact data.
QString ensureFolder(const QString &path)
{
    PrivateFiles::makeFolder(path);
    return QDir(path).path();
}

} // namespace

namespace ProgramInfo {

QStringList searchDirs()
{
    static const QStringList dirs = { QStringLiteral(":"), baseDirs().data, QCoreApplication::applicationDirPath() };
    return dirs;
}

QStringList pluginDirs()
{
    static const QStringList dirs = [] {
        const QStringList own = programPluginDirs();
        // Relies on the order of programPluginDirs: its first entry is beside the program, its
        // last is the installation's, and the data directory goes between them.
        return QStringList { own.first(), baseDirs().data + QStringLiteral("/plugins"), own.last() };
    }();
    return dirs;
}

QStringList programPluginDirs()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    static const QStringList dirs = { programDir + QStringLiteral("/plugins"),
        QDir::cleanPath(programDir + QStringLiteral("/" KIVORA_PLUGINS_FROM_PROGRAMS)) };
    return dirs;
}

QStringList certDirs()
{
    static const QStringList dirs = { QCoreApplication::applicationDirPath() + QStringLiteral("/certs"),
        baseDirs().data + QStringLiteral("/certs") };
    return dirs;
}

QString baseDir(int kind)
{
    switch (kind) {
    case ConfigDir:
        return baseDirs().configuration;
    case DataDir:
        return baseDirs().data;
    case CacheDir:
        return baseDirs().cache;
    default:
        return QString();
    }
}

bool portableMode()
{
    // Only the file name counts, in any letter case: "Kivora-Portable" matches, while a plain name
    // inside a folder called "portable" does not.
    static const bool portable
        = QFileInfo(QCoreApplication::applicationFilePath()).fileName().toLower().contains(QLatin1String("portable"));
    return portable;
}

QString resourcesPath()
{
    return QCoreApplication::applicationDirPath();
}

QString ensureDataSubdir(const QString &name, int kind)
{
    // The test is for two dots anywhere, so "a..b" is refused as well as "../a".
    if (name.contains(QLatin1String("..")))
        return QString();
    const QString base = baseDir(kind);
    // An unknown kind has no base directory; without this check the path would begin at the root
    // of the file system.
    if (base.isEmpty())
        return QString();
    return ensureFolder(base + QLatin1Char('/') + name);
}

QString ensureProfileSubdir(const QString &name, int kind)
{
    if (name.contains(QLatin1String("..")))
        return QString();
    // While no profile is set, the active path is the profiles folder itself, and the sub-folder
    // would be made among the profiles.
    return ensureFolder(activeProfilePath(kind) + QLatin1Char('/') + name);
}

QString profilesPath(int kind)
{
    return ensureDataSubdir(QStringLiteral("profiles"), kind);
}

QString bobCachePath()
{
    return ensureDataSubdir(QStringLiteral("bob"), CacheDir);
}

QString historyPath()
{
    return ensureProfileSubdir(QStringLiteral("history"), DataDir);
}

QString vcardPath()
{
    return ensureProfileSubdir(QStringLiteral("vcard"), CacheDir);
}

QString activeProfileName()
{
    return activeProfile;
}

void setActiveProfileName(const QString &name)
{
    // Kept as typed: if the folder is "Work" and "work" is set, activeProfileName gives "work"
    // while activeProfilePath leads to "Work".
    activeProfile = name;
}

QString activeProfilePath(int kind)
{
    // Lists the profiles folder on each call to match the letter case, so a loop does better to
    // keep the result.
    return profilePath(activeProfile, kind);
}

QString fileCacheNamespace()
{
    return QStringLiteral("http://kivora.im/filecache");
}

} // namespace ProgramInfo
