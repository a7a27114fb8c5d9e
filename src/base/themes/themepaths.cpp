/*
 * Keeps a theme's file names within its folder: isContainedName judges the text alone, isInside
 * compares the real locations.
 */
#include "themepaths_p.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>

bool ThemePaths::isContainedName(const QString &name)
{
    if (name.isEmpty() || QDir::isAbsolutePath(name) || name.startsWith(QLatin1Char(':')))
        return false;
    const QStringList parts = name.split(QLatin1Char('/'));
    // Whole parts are compared, so "a..b/c" passes and "a/../c" does not.
    return !parts.contains(QLatin1String(".."));
}

bool ThemePaths::isInside(const QString &folder, const QString &path)
{
    QString root;
    QString resolved;
    if (folder.startsWith(QLatin1Char(':'))) {
        // The built-in resources have no links.
        if (!QFileInfo::exists(path))
            return false;
        root = QDir::cleanPath(folder);
        resolved = QDir::cleanPath(path);
    } else {
        // Links are followed here; a missing path comes back empty and is refused below.
        root = QFileInfo(folder).canonicalFilePath();
        resolved = QFileInfo(path).canonicalFilePath();
    }
    if (root.isEmpty() || resolved.isEmpty())
        return false;
    if (resolved == root)
        return true;
    // Without the slash "/t/ab" would count as inside "/t/a".
    if (!root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    return resolved.startsWith(root);
}
