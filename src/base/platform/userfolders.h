#pragma once

#include <QtCore/QString>

// The user's own folders under which the program keeps its settings, data and cache.
// On Linux they are the XDG folders; each is the home folder when the desktop gives none.
namespace UserFolders {

QString configuration();
QString data();
QString cache();

// The folder for the run's sockets and locks: $XDG_RUNTIME_DIR, or where the desktop sets
// none, the owner-only folder in temp that the toolkit itself would fall back to, made
// and checked here. Empty when no such folder can be had safely.
QString runtime();
// Sets $XDG_RUNTIME_DIR to runtime() where the desktop left it unset, so that the toolkit
// and every library finds the same folder without a warning; false when none can be had.
bool provideRuntime();

} // namespace UserFolders
