#pragma once

#include <QtCore/QString>

// Theme files are named by outside input (theme ids, file names from theme pages), so
// every lookup stays inside the theme's folder.
namespace ThemePaths {

// Relative and free of ".." parts; empty names are refused too.
bool isContainedName(const QString &name);
// Whether path exists and, with links resolved, lies inside folder (or is it).
bool isInside(const QString &folder, const QString &path);

} // namespace ThemePaths
