#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// The profile folders: one per profile under the "profiles" folder of each base directory.

// Profile names, sorted case-sensitively.
QStringList listProfiles();
// True when a profile of that name exists, whatever the letter case.
bool isExistingProfile(const QString &name);
// A valid name is non-empty and only letters and digits of any script.
bool isValidProfileName(const QString &name);
bool createProfile(const QString &name);
// Takes the group's and others' rights from everything in the profile's folders, which an
// older version left as the umask made them.
void tightenProfileFolders(const QString &name);
bool renameProfile(const QString &oldName, const QString &newName);
bool deleteProfileFolders(const QStringList &paths);
bool folderRemove(const QString &folder);
// The profile's folder of that kind. When a profile exists under another letter case,
// its folder is the one named, so a name typed differently still finds its settings.
QString profilePath(const QString &name, int kind);
QString pathToProfileConfig(const QString &name);
