/*
 * Keeps a record of approved plug-in files and checks who could alter a file on disk. The record
 * is a JSON object keyed by short name, with the path and SHA-256 of the file; approving writes an
 * entry, and asking for approval hashes the file again, so a changed or moved file no longer
 * counts as approved. The ownership and permission check does not consult the record. Nothing is
 * cached: the store is read from disk on each use.
 */
#include "pluginconsent.h"

#include "privatefiles.h"
#include "programdirs.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QSaveFile>

#include <unistd.h>

namespace {

// A missing, unreadable or malformed store gives an empty object, which reads as nothing approved.
QJsonObject readStore(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QJsonObject();
    return QJsonDocument::fromJson(file.readAll()).object();
}

bool ownedByUserOrRoot(const QFileInfo &info)
{
    // Owner 0 is root, so plug-ins installed system-wide pass as well as the user's own.
    const uint owner = info.ownerId();
    return owner == uint(geteuid()) || owner == 0;
}

bool writableByOthers(const QFileInfo &info)
{
    // Mode 0775 gives true for its group write bit, 0755 gives false.
    return info.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther);
}

} // namespace

QString PluginConsent::storeFile()
{
    // Approvals belong to the active profile; the base folder serves only while there is none.
    QString dir = ProgramInfo::activeProfilePath(ProgramInfo::ConfigDir);
    if (dir.isEmpty())
        dir = ProgramInfo::baseDir(ProgramInfo::ConfigDir);
    return dir + QStringLiteral("/plugin-approvals.json");
}

bool PluginConsent::isApproved(const QString &shortName, const QString &file) const
{
    const QJsonObject entry = readStore(storeFile()).value(shortName).toObject();
    // Compared as text, so another spelling of the same path does not match; a missing entry
    // yields an empty path.
    if (entry.value(QStringLiteral("path")).toString() != file)
        return false;
    const QByteArray hash = fileHash(file);
    // The empty test matters: an unreadable file hashes to nothing, and that would equal an entry
    // stored without a hash.
    return !hash.isEmpty() && entry.value(QStringLiteral("sha256")).toString().toLatin1() == hash;
}

void PluginConsent::approve(const QString &shortName, const QString &file)
{
    const QString path = storeFile();
    QJsonObject store = readStore(path);
    QJsonObject entry;
    entry.insert(QStringLiteral("path"), file);
    entry.insert(QStringLiteral("sha256"), QString::fromLatin1(fileHash(file)));
    // Replaces the earlier entry, so a short name has one approved file at a time.
    store.insert(shortName, entry);
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    // QSaveFile replaces the store only on commit, so a failed write leaves the old one in place.
    // The caller learns of a failure only through isApproved.
    QSaveFile out(path);
    if (!PrivateFiles::open(&out, QIODevice::WriteOnly) || out.write(QJsonDocument(store).toJson()) < 0
        || !out.commit())
        qWarning("Could not record the approval of plug-in %s in %s", qPrintable(shortName), qPrintable(path));
}

// The reason is written only when the result is false, and must not be null.
bool PluginConsent::isSafeToLoad(const QString &file, QString *reason)
{
    const QFileInfo info(file);
    const QFileInfo folder(info.absolutePath());
    if (!ownedByUserOrRoot(info)) {
        *reason = QStringLiteral("the file belongs to another user");
        return false;
    }
    if (writableByOthers(info)) {
        *reason = QStringLiteral("others may write the file");
        return false;
    }
    // Whoever can write the folder could swap the file, whatever the file's own permissions are.
    if (!ownedByUserOrRoot(folder) || writableByOthers(folder)) {
        *reason = QStringLiteral("others may write its folder");
        return false;
    }
    return true;
}

QByteArray PluginConsent::fileHash(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return QByteArray();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&in))
        return QByteArray();
    return hash.result().toHex();
}
