/*
 * Resolves the folders for settings, data, cache and runtime files, and makes a private runtime
 * folder in temp when the environment names none. The environment comes first in runtime(), so
 * once provideRuntime() has set the variable, later calls return that folder without repeating the
 * checks.
 */
#include "userfolders.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QStandardPaths>

#include <cerrno>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString writable(QStandardPaths::StandardLocation location)
{
    const QString path = QStandardPaths::writableLocation(location);
    return path.isEmpty() ? QDir::homePath() : path;
}

} // namespace

QString UserFolders::configuration()
{
    return writable(QStandardPaths::GenericConfigLocation);
}

QString UserFolders::data()
{
    return writable(QStandardPaths::GenericDataLocation);
}

QString UserFolders::cache()
{
    return writable(QStandardPaths::GenericCacheLocation);
}

QString UserFolders::runtime()
{
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!given.isEmpty())
        return given;
    const struct passwd *user = ::getpwuid(::geteuid());
    if (!user)
        return QString();
    const QString folder = QDir::tempPath() + QStringLiteral("/runtime-") + QString::fromLocal8Bit(user->pw_name);
    const QByteArray native = QFile::encodeName(folder);
    // An existing folder is accepted here, since an earlier run may have made it; the checks below
    // decide whether it is used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    // In the shared temporary folder it must be ours alone, or others could swap what is inside.
    struct stat info { };
    // lstat() does not follow links, so a symbolic link under this name fails the directory test
    // even when it leads to a folder.
    if (::lstat(native.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return QString();
    // Mode 0755 gives 0755 & 0077 = 0055, so the folder is narrowed to 0700; mode 0700 gives 0 and
    // is left alone.
    if ((info.st_mode & 0077) != 0 && ::chmod(native.constData(), 0700) != 0)
        return QString();
    return folder;
}

bool UserFolders::provideRuntime()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return true;
    const QString folder = runtime();
    if (folder.isEmpty())
        return false;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder));
    return true;
}
