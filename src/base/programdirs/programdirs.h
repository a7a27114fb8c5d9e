#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Where the program keeps and looks for its files, and the active profile's folders.
namespace ProgramInfo {

enum DirKind { ConfigDir = 0, DataDir = 1, CacheDir = 2 };

// The folders searched for iconsets and other data, in order: the built-in resources,
// the data directory and the program's own directory. The working directory is never
// searched, so files lying where the program was started cannot stand in for ours.
QStringList searchDirs();
// The folders searched for plug-ins, in order: "plugins" in the program's own directory
// (a build tree), in the data directory, and the plug-in folder of the installation the
// program belongs to.
QStringList pluginDirs();
// The plug-in folders that come with the program; what lies there is trusted as the
// program is.
QStringList programPluginDirs();
QStringList certDirs();
// The configuration, data or cache directory; empty for any other kind. "KIVDATADIR"
// overrides all three, then a portable install, then the XDG folders.
QString baseDir(int kind);
// True when the program file's name holds "portable": settings then live beside it.
bool portableMode();
// The program's own directory.
QString resourcesPath();
// The XML namespace of the file cache's index.
QString fileCacheNamespace();

// Sub-folders of a base directory or of the active profile's folder, created when
// missing; a name holding ".." gives an empty path and touches nothing.
QString ensureDataSubdir(const QString &name, int kind);
QString ensureProfileSubdir(const QString &name, int kind);
QString profilesPath(int kind);
QString bobCachePath();
QString historyPath();
QString vcardPath();

// The profile being started or running, for the whole process.
QString activeProfileName();
void setActiveProfileName(const QString &name);
QString activeProfilePath(int kind);

} // namespace ProgramInfo
