#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Where the program keeps and looks for its files.
namespace ProgramInfo {

enum DirKind { ConfigurationDir = 0, DataDir = 1, CacheDir = 2 };

// The folders searched for iconsets and other data, in order: the built-in resources,
// the data directory and the program's own directory. The working directory is never
// searched, so files lying where the program was started cannot stand in for ours.
QStringList searchDirs();
// The configuration, data or cache directory; empty for any other kind.
QString baseDir(int kind);
// True when the program file's name holds "portable": settings then live beside it.
bool portableMode();
// The program's own directory.
QString resourcesPath();
// The XML namespace of the file cache's index.
QString fileCacheNamespace();

} // namespace ProgramInfo
