#include "privatefiles.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSaveFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr QFileDevice::Permissions ownerFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

void tightenNative(const QByteArray &path)
{
    struct stat info;
    if (::lstat(path.constData(), &info) != 0 || S_ISLNK(info.st_mode))
        return;
    if (info.st_mode & (S_IRWXG | S_IRWXO))
        ::chmod(path.constData(), info.st_mode & S_IRWXU);
}

} // namespace

namespace PrivateFiles {

bool makeFolder(const QString &path)
{
    if (path.isEmpty())
        return false;
    const QString clean = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QStringList missing;
    QString existing = clean;
    while (!QFileInfo::exists(existing)) {
        missing.prepend(existing);
        const QString parent = QFileInfo(existing).path();
        if (parent == existing)
            break;
        existing = parent;
    }
    if (missing.isEmpty()) {
        if (!QFileInfo(clean).isDir())
            return false;
        tighten(clean);
        return true;
    }
    for (const QString &folder : std::as_const(missing)) {
        const QByteArray native = QFile::encodeName(folder);
        if (::mkdir(native.constData(), S_IRWXU) != 0 && errno != EEXIST)
            return false;
        // The umask may have taken the owner's rights; they are set as meant.
        ::chmod(native.constData(), S_IRWXU);
    }
    return QFileInfo(clean).isDir();
}

bool open(QFile *file, QIODevice::OpenMode mode)
{
    tighten(file->fileName());
    if (!file->open(mode, ownerFile))
        return false;
    file->setPermissions(file->permissions() & (ownerFile | QFileDevice::ExeOwner));
    return true;
}

bool open(QSaveFile *file, QIODevice::OpenMode mode)
{
    if (!file->open(mode))
        return false;
    // The file is written aside and renamed: the rights of the part written aside are
    // those the file ends with.
    file->setPermissions(ownerFile);
    return true;
}

bool prepareFile(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0) {
        tighten(path);
        return false;
    }
    struct stat info;
    if (::fstat(fd, &info) == 0 && (info.st_mode & (S_IRWXG | S_IRWXO)))
        ::fchmod(fd, info.st_mode & S_IRWXU);
    ::close(fd);
    return true;
}

void tighten(const QString &path)
{
    if (!path.isEmpty())
        tightenNative(QFile::encodeName(path));
}

void tightenTree(const QString &path)
{
    if (path.isEmpty() || !QFileInfo(path).isDir())
        return;
    tighten(path);
    QDirIterator it(
        path, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        tighten(it.next());
}

} // namespace PrivateFiles
