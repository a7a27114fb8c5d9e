#include "receivingfile.h"

#include "transfers.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

constexpr int partNameTries = 100;

// What a new file gets from the process's file mode mask; owner-only when it cannot be read.
QFileDevice::Permissions newFilePermissions()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        while (!status.atEnd()) {
            const QByteArray line = status.readLine().trimmed();
            if (!line.startsWith("Umask:"))
                continue;
            bool ok = false;
            const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
            if (!ok)
                break;
            const uint mode = 0666u & ~mask;
            QFileDevice::Permissions permissions;
            const std::pair<uint, QFileDevice::Permission> bits[] = { { 0400, QFileDevice::ReadOwner },
                { 0200, QFileDevice::WriteOwner }, { 0040, QFileDevice::ReadGroup }, { 0020, QFileDevice::WriteGroup },
                { 0004, QFileDevice::ReadOther }, { 0002, QFileDevice::WriteOther } };
            for (const auto &[bit, permission] : bits) {
                if (mode & bit)
                    permissions |= permission;
            }
            return permissions;
        }
    }
    return QFileDevice::ReadOwner | QFileDevice::WriteOwner;
}

bool isTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// Process-wide: two accounts, or a Jingle and a stream-initiation download, may be told
// to save into the same folder under the same name.
QStringList &claimedParts()
{
    static QStringList parts;
    return parts;
}

QString partKey(const QString &part)
{
    return QDir::cleanPath(QFileInfo(part).absoluteFilePath());
}

} // namespace

ReceivingFile::ReceivingFile(const QString &finalPath, bool mayReplace, QObject *parent)
    : QFile(parent)
    , finalPath_(finalPath)
    , mayReplace_(mayReplace)
{
}

ReceivingFile::~ReceivingFile()
{
    if (resumable_ && !settled_) {
        settled_ = true;
        close();
        releasePart();
        return;
    }
    discard();
}

bool ReceivingFile::claimPart(const QString &part)
{
    const QString key = partKey(part);
    if (claimedParts().contains(key))
        return false;
    releasePart();
    claimedParts().append(key);
    claimedPart_ = key;
    return true;
}

void ReceivingFile::releasePart()
{
    if (claimedPart_.isEmpty())
        return;
    claimedParts().removeOne(claimedPart_);
    claimedPart_.clear();
}

QStringList ReceivingFile::partsInUse()
{
    return claimedParts();
}

bool ReceivingFile::isPartInUse(const QString &finalPath)
{
    return claimedParts().contains(partKey(finalPath + QStringLiteral(".part")));
}

qint64 ReceivingFile::resumableBytes(const QString &finalPath, qint64 size)
{
    // A link may point anywhere: its bytes are no beginning of ours.
    const QFileInfo part(finalPath + QStringLiteral(".part"));
    if (!part.isFile() || part.isSymLink())
        return 0;
    return part.size() <= size ? part.size() : 0;
}

bool ReceivingFile::create()
{
    for (int n = 0; n < partNameTries; ++n) {
        const QString candidate
            = n == 0 ? finalPath_ + QStringLiteral(".part") : QStringLiteral("%1.%2.part").arg(finalPath_).arg(n);
        // Another transfer's file, or what a crash left: neither is ours to write over.
        if (isTaken(candidate) || !claimPart(candidate))
            continue;
        setFileName(candidate);
        if (open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            return true;
        releasePart();
        // Taken between the look and the open: try the next name; anything else is final.
        if (!isTaken(candidate))
            return false;
    }
    setFileName(QString());
    setErrorString(tr("No free name for the partial file beside %1").arg(QDir::toNativeSeparators(finalPath_)));
    return false;
}

bool ReceivingFile::openToResume(qint64 offset)
{
    resumable_ = true;
    const QString part = finalPath_ + QStringLiteral(".part");
    if (!claimPart(part)) {
        setErrorString(tr("%1 is being written by another transfer").arg(QDir::toNativeSeparators(part)));
        return false;
    }
    setFileName(part);
    bool opened = false;
    QFile earlier(part);
    if (offset == 0 && isTaken(part) && !earlier.remove()) {
        setErrorString(earlier.errorString());
    } else if (offset == 0) {
        // What had the name is no beginning of this download; a link went, not what it pointed to.
        opened = open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    } else if (!QFileInfo(part).isFile() || QFileInfo(part).isSymLink()) {
        setErrorString(tr("%1 is not a plain file").arg(QDir::toNativeSeparators(part)));
    } else {
        opened = open(QIODevice::ReadWrite) && resize(offset) && seek(offset);
    }
    if (!opened) {
        const QString why = errorString();
        close();
        releasePart();
        setErrorString(why);
    }
    return opened;
}

bool ReceivingFile::createAtFinalPath()
{
    for (int n = 0; n < partNameTries; ++n) {
        const QString candidate = n == 0 ? finalPath_ : QStringLiteral("%1.%2").arg(finalPath_).arg(n);
        if (!claimPart(candidate))
            continue;
        setFileName(candidate);
        QFile leftover(candidate);
        // A link goes, not what it points to; a folder stays and the download fails.
        if (isTaken(candidate) && !leftover.remove()) {
            setErrorString(leftover.errorString());
        } else if (open(QIODevice::WriteOnly | QIODevice::NewOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            return true;
        }
        const QString why = errorString();
        releasePart();
        setFileName(QString());
        setErrorString(why);
        return false;
    }
    setFileName(QString());
    setErrorString(tr("No free name for the partial file beside %1").arg(QDir::toNativeSeparators(finalPath_)));
    return false;
}

QString ReceivingFile::finalPath() const
{
    return finalPath_;
}

QString ReceivingFile::commit()
{
    if (settled_)
        return QString();
    close();
    const QString part = fileName();
    setPermissions(newFilePermissions());
    const auto kept = [&](const QString &reason) {
        settled_ = true;
        return tr("Could not move the file to %1 (%2); the data stays in %3")
            .arg(QDir::toNativeSeparators(finalPath_), reason, QDir::toNativeSeparators(part));
    };
    releasePart();
    if (mayReplace_) {
        // One step, so the file the user chose to replace stays whole until the new one is there.
        std::error_code error;
        std::filesystem::rename(
            QFile::encodeName(part).toStdString(), QFile::encodeName(finalPath_).toStdString(), error);
        if (error)
            return kept(QString::fromLocal8Bit(error.message().c_str()));
        settled_ = true;
        return QString();
    }
    // QFile::rename never replaces: a file that took the name meanwhile makes way for the
    // next free one.
    const QString folder = QFileInfo(finalPath_).absolutePath();
    const QString wanted = QFileInfo(finalPath_).fileName();
    QString target = finalPath_;
    for (int n = 0; n < partNameTries && !target.isEmpty(); ++n) {
        if (rename(target)) {
            finalPath_ = target;
            settled_ = true;
            return QString();
        }
        if (!isTaken(target))
            return kept(errorString());
        target = Transfers::placeInFolder(folder, wanted, { finalPath_ });
    }
    return kept(tr("no free name"));
}

void ReceivingFile::discard()
{
    if (settled_)
        return;
    settled_ = true;
    close();
    releasePart();
    if (!fileName().isEmpty())
        remove();
}

QString ReceivingFile::handOver()
{
    if (settled_)
        return QString();
    settled_ = true;
    close();
    releasePart();
    return fileName();
}
