#pragma once

#include <QtCore/QIODevice>
#include <QtCore/QString>

class QFile;
class QSaveFile;

// Files and folders that hold messages, keys or account data: only their owner may read
// them, whatever the umask says.
namespace PrivateFiles {

// Makes the folder and its missing parents, each new one owner-only (0700); a folder
// that exists loses the group's and others' rights.
bool makeFolder(const QString &path);
// Opens a file for writing: a new one is created owner-only (0600), one that exists
// loses the group's and others' rights first.
bool open(QFile *file, QIODevice::OpenMode mode);
bool open(QSaveFile *file, QIODevice::OpenMode mode);
// Creates an empty owner-only file when there is none, else tightens it; for files that
// another library creates by name.
bool prepareFile(const QString &path);
// Takes the group's and others' rights from a file or folder; nothing when it is missing.
void tighten(const QString &path);
// The same for a folder and everything below it; symbolic links are left alone.
void tightenTree(const QString &path);

} // namespace PrivateFiles
