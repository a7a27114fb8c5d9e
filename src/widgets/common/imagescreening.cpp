/*
 * Limits which files a rich text document may load as resources. setAllowedImageDirs() fills one
 * list for the whole process, allowedLocalImagePath() checks a path against it, and loadResource()
 * applies that check to local names, while the application's own resources pass without it. Other
 * schemes such as http give an empty QVariant, and so do local files while the list is empty.
 */
#include "imagescreening.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUrl>

namespace {

QStringList &allowedImageDirs()
{
    static QStringList dirs;
    return dirs;
}

} // namespace

void setAllowedImageDirs(const QStringList &dirs)
{
    allowedImageDirs() = dirs;
}

QString allowedLocalImagePath(const QString &path)
{
    // Symbolic links and ".." are resolved first, so only where the file really is counts.
    const QString canonical = QFileInfo(QDir::current().absoluteFilePath(path)).canonicalFilePath();
    if (canonical.isEmpty())
        return QString();
    for (const QString &dir : qAsConst(allowedImageDirs())) {
        QString canonicalDir = QFileInfo(dir).canonicalFilePath();
        if (canonicalDir.isEmpty())
            continue;
        // The closing slash keeps siblings out: with /home/pics allowed, /home/pics2/a.png must
        // not match as a prefix.
        if (!canonicalDir.endsWith(QLatin1Char('/')))
            canonicalDir += QLatin1Char('/');
        if (canonical.startsWith(canonicalDir))
            return canonical;
    }
    return QString();
}

QVariant ImageScreeningDocument::loadResource(int type, const QUrl &name)
{
    Q_UNUSED(type)
    QString path;
    if (name.scheme() == QLatin1String("qrc")) {
        path = QLatin1Char(':') + name.path();
    } else if (name.toString().startsWith(QLatin1String(":/"))) {
        path = name.toString();
    } else if (name.isLocalFile() || name.scheme().isEmpty()) {
        path = allowedLocalImagePath(name.isLocalFile() ? name.toLocalFile() : name.path());
    }
    if (path.isEmpty())
        return QVariant();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QVariant();
    return file.readAll();
}
