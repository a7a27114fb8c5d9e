/*
 * Looks for abandoned partial files in a worker thread and deletes them back on the thread of the
 * object that asked. sweep() passes the folders to findLeftovers(), which reads directories and
 * returns candidates without touching them. The finished handler then tests every candidate again,
 * leaves out the paths ReceivingFile has claimed, removes the rest and emits swept(). The claims
 * are a plain static list without a lock, so they are read in that handler and not in the worker.
 */
#include "leftoverparts.h"

#include "receivingfile.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QFutureWatcher>

#include <unistd.h>

namespace {

const QString partSuffix = QStringLiteral(".part");

// A plain file of the user's, readable and writable by the user alone: as ReceivingFile
// makes a partial file, and as no one else's download leaves one.
bool isOwnPrivateFile(const QFileInfo &file)
{
    // isFile() follows links, so a link to a plain file needs the separate isSymLink() test.
    if (!file.isFile() || file.isSymLink() || file.ownerId() != uint(::getuid()))
        return false;
    const QFileDevice::Permissions permissions = file.permissions();
    // The owner's execute bit is in the mask too, so just mode 0600 passes: 0644 fails on
    // ReadGroup, 0700 on ExeOwner.
    const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther | QFileDevice::ExeOwner;
    return (permissions & others) == 0 && permissions.testFlag(QFileDevice::ReadOwner)
        && permissions.testFlag(QFileDevice::WriteOwner);
}

bool isHexDigest(QStringView name)
{
    // Two digits make a byte, so an odd length is no digest: 40 digits pass, 41 do not. Upper-case
    // digits are turned down below.
    if (name.size() < 32 || name.size() > 128 || name.size() % 2)
        return false;
    for (const QChar c : name) {
        if (!((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))))
            return false;
    }
    return true;
}

QString pathKey(const QString &path)
{
    // Must give the same form as the keys of ReceivingFile::partsInUse(), since sweep() compares
    // the two as strings.
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

bool isOldLeftover(const QFileInfo &file, const QDateTime &writtenBefore, bool shares)
{
    return (shares ? LeftoverParts::isSharedFilePart(file) : LeftoverParts::isDownloadPart(file))
        && file.lastModified() < writtenBefore;
}

struct Found {
    QString path;
    bool shares = false;
};

// In the worker: the candidates, looked at again before they go.
QList<Found> findLeftovers(const QStringList &saveFolders, const QString &sharesFolder, const QDateTime &writtenBefore)
{
    QList<Found> found;
    QStringList seen;
    for (const QString &folder : saveFolders) {
        const QString key = pathKey(folder);
        // An empty name would make QDir look through the current directory. "/a/b/" and "/a/./b"
        // share one key, so a folder given twice is read once.
        if (folder.isEmpty() || seen.contains(key))
            continue;
        seen.append(key);
        const QFileInfoList files = QDir(folder).entryInfoList(
            { QStringLiteral("*") + partSuffix }, QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &file : files) {
            if (isOldLeftover(file, writtenBefore, false))
                found.append({ file.absoluteFilePath(), false });
        }
    }
    if (!sharesFolder.isEmpty()) {
        const QFileInfoList files = QDir(sharesFolder).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoSymLinks);
        for (const QFileInfo &file : files) {
            if (isOldLeftover(file, writtenBefore, true))
                found.append({ file.absoluteFilePath(), true });
        }
    }
    return found;
}

} // namespace

class LeftoverParts::Private {
public:
    QFutureWatcher<QList<Found>> *watcher = nullptr;
    QDateTime writtenBefore;
};

LeftoverParts::LeftoverParts(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

LeftoverParts::~LeftoverParts()
{
    delete d;
}

bool LeftoverParts::isDownloadPart(const QFileInfo &file)
{
    const QString name = file.fileName();
    return name.size() > partSuffix.size() && name.endsWith(partSuffix) && isOwnPrivateFile(file);
}

bool LeftoverParts::isSharedFilePart(const QFileInfo &file)
{
    // The hash's hex, or with ".1" to ".99" for a second download of the same file at once.
    const QString name = file.fileName();
    // Counted from the first dot: after it "7" passes, "0" and "100" are out of range, "1.2" is no
    // number, and "07" reads as 7 but differs from "7".
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    if (dot >= 0) {
        bool numbered = false;
        const int n = name.mid(dot + 1).toInt(&numbered);
        if (!numbered || n < 1 || n > 99 || name.mid(dot + 1) != QString::number(n))
            return false;
    }
    return isHexDigest(QStringView(name).left(dot < 0 ? name.size() : dot)) && isOwnPrivateFile(file);
}

void LeftoverParts::sweep(
    const QStringList &saveFolders, const QString &sharesPartialFolder, const QDateTime &writtenBefore)
{
    // A call during a running sweep is dropped and gets no swept() of its own.
    if (d->watcher)
        return;
    d->writtenBefore = writtenBefore;
    d->watcher = new QFutureWatcher<QList<Found>>(this);
    connect(d->watcher, &QFutureWatcherBase::finished, this, [this] {
        const QList<Found> found = d->watcher->result();
        d->watcher->deleteLater();
        // Cleared before swept() goes out, so a slot on that signal can start the next sweep.
        d->watcher = nullptr;
        // A download may have taken one up since; what a transfer writes now stays.
        const QStringList inUse = ReceivingFile::partsInUse();
        QStringList removed;
        for (const Found &candidate : found) {
            if (inUse.contains(pathKey(candidate.path)))
                continue;
            const QFileInfo file(candidate.path);
            // A fresh QFileInfo, because the file may have been written or replaced since the
            // worker saw it. One that cannot be removed is left out of the report.
            if (isOldLeftover(file, d->writtenBefore, candidate.shares) && QFile::remove(candidate.path))
                removed.append(candidate.path);
        }
        emit swept(removed);
    });
    // Set after the connection above, so the finished signal of a quick worker is not missed.
    d->watcher->setFuture(QtConcurrent::run(findLeftovers, saveFolders, sharesPartialFolder, writtenBefore));
}
