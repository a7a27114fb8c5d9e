#pragma once

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>
#include <utility>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace KivoraTest {

// The device a path's file system is on; 0 when the path cannot be looked at.
inline dev_t fileSystemOf(const QString &path)
{
    struct stat info;
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : 0;
}

// A new folder on another file system than the one near lies on, where a move from one to
// the other cannot be a rename: a tmpfs where the machine has one (KIVORA_OTHER_FS_DIR
// names another place to try first). Invalid, with whyNot(), when there is none.
class OtherFileSystemDir {
public:
    explicit OtherFileSystemDir(const QString &near)
    {
        const dev_t nearDevice = fileSystemOf(near);
        if (!nearDevice) {
            why = QStringLiteral("%1 cannot be looked at").arg(near);
            return;
        }
        QStringList candidates;
        if (qEnvironmentVariableIsSet("KIVORA_OTHER_FS_DIR"))
            candidates.append(qEnvironmentVariable("KIVORA_OTHER_FS_DIR"));
        candidates << QStringLiteral("/dev/shm") << QStringLiteral("/run/user/%1").arg(::getuid())
                   << QStringLiteral("/tmp");
        for (const QString &candidate : std::as_const(candidates)) {
            const dev_t device = fileSystemOf(candidate);
            if (!device || device == nearDevice)
                continue;
            auto made = std::make_unique<QTemporaryDir>(candidate + QStringLiteral("/kivora-fs-XXXXXX"));
            if (made->isValid() && fileSystemOf(made->path()) != nearDevice) {
                dir = std::move(made);
                return;
            }
        }
        why = QStringLiteral("no writable folder on another file system than %1 (tried %2)")
                  .arg(near, candidates.join(QStringLiteral(", ")));
    }

    bool isValid() const { return bool(dir); }
    QString path() const { return dir ? dir->path() : QString(); }
    QString whyNot() const { return why; }

private:
    std::unique_ptr<QTemporaryDir> dir;
    QString why;
};

// Takes the right to add or remove files in an existing folder from whoever runs the test,
// until destroyed: the folder's write bits, and for root, whom those do not stop, the
// immutable attribute where the file system has it. Check isEffective(): a file system
// without the attribute leaves root free to write.
class UnwritableFolder {
public:
    explicit UnwritableFolder(const QString &path)
        : path(path)
    {
        QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
        if (::geteuid() == 0)
            immutable = setImmutable(path, true);
        const QString probe = QDir(path).filePath(QStringLiteral(".kivora-probe"));
        QFile file(probe);
        effective = !file.open(QIODevice::WriteOnly);
        if (!effective)
            file.remove();
    }

    ~UnwritableFolder()
    {
        if (immutable)
            setImmutable(path, false);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    bool isEffective() const { return effective; }

    // Clears the attribute a test that died left on a folder, so that it can be removed.
    static bool setImmutable(const QString &path, bool on)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0)
            return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

private:
    Q_DISABLE_COPY(UnwritableFolder)
    const QString path;
    bool immutable = false;
    bool effective = false;
};

} // namespace KivoraTest
