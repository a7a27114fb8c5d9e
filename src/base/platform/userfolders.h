#pragma once

#include <QtCore/QString>

// The user's own folders under which the program keeps its settings, data and cache.
// On Linux they are the XDG folders; each is the home folder when the desktop gives none.
namespace UserFolders {

QString configuration();
QString data();
QString cache();

} // namespace UserFolders
