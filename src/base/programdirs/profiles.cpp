/*
 * Turns profile names into folders, and creates, lists, renames and deletes those folders. The
 * folders under the configuration directory decide which profiles exist, and the data and cache
 * paths follow the name found there. Nothing is remembered between calls: the listing is read from
 * disk each time, so a change made by another process shows at the next call. Creating, renaming
 * and tightening refuse a name that isValidProfileName rejects, while the path functions take the
 * name as it comes.
 */
#include "profiles.h"

#include "privatefiles.h"
#include "programdirs.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

namespace {

// The name of the existing profile that matches without regard to case, else the name.
QString existingProfileName(const QString &name)
{
    const QStringList profiles = listProfiles();
    // An exact match goes first: where "Work" and "work" both exist, each name keeps its own
    // folder. With "Work" alone, "work" gives "Work".
    if (profiles.contains(name))
        return name;
    const QString lowered = name.toLower();
    for (const QString &profile : profiles) {
        if (profile.toLower() == lowered)
            return profile;
    }
    return name;
}

bool makeProfileFolder(int kind, const QString &name, const QString &subFolder)
{
    QDir profiles(ProgramInfo::profilesPath(kind));
    if (!profiles.exists())
        return false;
    if (!PrivateFiles::makeFolder(profiles.filePath(name)))
        return false;
    // A failure here does not fail the call, since ProgramInfo makes these sub-folders again when
    // their paths are asked for.
    if (!subFolder.isEmpty())
        PrivateFiles::makeFolder(profiles.filePath(name + QLatin1Char('/') + subFolder));
    return true;
}

} // namespace

QStringList listProfiles()
{
    QDir profiles(ProgramInfo::profilesPath(ProgramInfo::ConfigDir));
    if (!profiles.exists())
        return QStringList();
    QStringList names = profiles.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden);
    names.sort(Qt::CaseSensitive);
    return names;
}

bool isExistingProfile(const QString &name)
{
    const QString lowered = name.toLower();
    for (const QString &profile : listProfiles()) {
        if (profile.toLower() == lowered)
            return true;
    }
    return false;
}

bool isValidProfileName(const QString &name)
{
    if (name.isEmpty())
        return false;
    for (const QChar c : name) {
        if (!c.isLetterOrNumber())
            return false;
    }
    return true;
}

bool createProfile(const QString &name)
{
    if (!isValidProfileName(name))
        return false;
    if (!makeProfileFolder(ProgramInfo::ConfigDir, name, QString()))
        return false;
    if (!makeProfileFolder(ProgramInfo::DataDir, name, QStringLiteral("history")))
        return false;
    return makeProfileFolder(ProgramInfo::CacheDir, name, QStringLiteral("vcard"));
}

bool renameProfile(const QString &oldName, const QString &newName)
{
    // Both names become paths, so neither may climb out of the profiles folder.
    if (!isValidProfileName(newName) || !isValidProfileName(oldName))
        return false;
    QStringList folders;
    for (int kind : { ProgramInfo::ConfigDir, ProgramInfo::DataDir, ProgramInfo::CacheDir }) {
        const QString path = ProgramInfo::profilesPath(kind);
        // In portable mode the three kinds share one path, which is then listed and renamed once.
        if (!folders.contains(path))
            folders.append(path);
    }
    if (!QDir(folders.first()).exists())
        return false;
    for (const QString &path : folders) {
        QDir dir(path);
        if (dir.exists() && dir.exists(oldName) && !dir.rename(oldName, newName))
            return false;
    }
    return true;
}

bool deleteProfileFolders(const QStringList &paths)
{
    for (const QString &path : paths) {
        if (QDir(path).exists() && !folderRemove(path))
            return false;
    }
    return true;
}

bool folderRemove(const QString &folder)
{
    QDir dir(folder);
    const QFileInfoList entries
        = dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &entry : entries) {
        // A link to a folder also answers isDir, so it goes to the other branch and is removed as
        // a link; descending would empty the folder it leads to.
        if (entry.isDir() && !entry.isSymLink()) {
            if (!folderRemove(entry.filePath()))
                return false;
        } else {
            QFile::remove(entry.filePath());
        }
    }
    QDir parent = dir;
    if (!parent.cdUp())
        return false;
    parent.rmdir(dir.dirName());
    // A file that could not be removed makes rmdir fail, so this one check covers the unchecked
    // calls above.
    return !QFileInfo::exists(folder);
}

void tightenProfileFolders(const QString &name)
{
    // With an empty name the path below would be the profiles folder itself, and the rights of
    // every profile would change.
    if (!isValidProfileName(name))
        return;
    for (int kind : { ProgramInfo::ConfigDir, ProgramInfo::DataDir, ProgramInfo::CacheDir })
        PrivateFiles::tightenTree(profilePath(name, kind));
}

QString profilePath(const QString &name, int kind)
{
    return ProgramInfo::profilesPath(kind) + QLatin1Char('/') + existingProfileName(name);
}

QString pathToProfileConfig(const QString &name)
{
    return profilePath(name, ProgramInfo::ConfigDir) + QStringLiteral("/config.xml");
}
