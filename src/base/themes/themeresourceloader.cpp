/*
 * Reads a theme's files by relative name, from a folder or from a zip package. Both loaders first
 * refuse names that ThemePaths::isContainedName rejects; the folder loader also checks where the
 * path really leads, since a link can point elsewhere. For themes that ignore case, the folder
 * loader falls back on a map from lower-case names to real ones, built from listFiles at the first
 * miss.
 */
#include "themeresourceloader.h"

#include "themepaths_p.h"
#include "zipreader.h"

#include <QtCore/QDirIterator>
#include <QtCore/QFile>

FSResourceLoader::FSResourceLoader(const QDir &folder, bool caseInsensitive)
    : folder(folder)
    , caseInsensitive(caseInsensitive)
{
}

QByteArray FSResourceLoader::loadData(const QString &fileName)
{
    if (!ThemePaths::isContainedName(fileName)) {
        qDebug("%s Refused: %s", "FSResourceLoader::loadData", QFile::encodeName(fileName).constData());
        return QByteArray();
    }
    QString path = folder.filePath(fileName);
    // The exact name wins; the map is consulted only when no such file exists.
    if (caseInsensitive && !QFileInfo::exists(path)) {
        const QString mapped = mappedPath(fileName);
        if (!mapped.isEmpty())
            path = folder.filePath(mapped);
    }
    QFile file(path);
    if (!ThemePaths::isInside(folder.path(), path) || !file.open(QIODevice::ReadOnly)) {
        qDebug("%s Failed to open: %s", "FSResourceLoader::loadData", QFile::encodeName(path).constData());
        return QByteArray();
    }
    return file.readAll();
}

bool FSResourceLoader::fileExists(const QString &fileName)
{
    if (!ThemePaths::isContainedName(fileName))
        return false;
    const QString path = folder.path() + QLatin1Char('/') + fileName;
    if (QFileInfo::exists(path))
        return ThemePaths::isInside(folder.path(), path);
    if (!caseInsensitive)
        return false;
    const QString mapped = mappedPath(fileName);
    if (mapped.isEmpty())
        return false;
    const QString mappedFull = folder.path() + QLatin1Char('/') + mapped;
    return QFileInfo::exists(mappedFull) && ThemePaths::isInside(folder.path(), mappedFull);
}

QStringList FSResourceLoader::listFiles()
{
    QStringList files;
    // Length of the folder plus its slash: with "/t/a" it is 5, and "/t/a/img/x.png" becomes
    // "img/x.png".
    const int skip = int(folder.path().size()) + 1;
    QDirIterator it(folder.path(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // What could not be read is not offered either.
        if (it.fileInfo().isSymLink() && !ThemePaths::isInside(folder.path(), path))
            continue;
        files.append(path.mid(skip));
    }
    return files;
}

// Once filled, the map is not built again, so files added to the folder later are not found
// through it.
void FSResourceLoader::buildFileMapIfEmpty()
{
    if (!fileMap.isEmpty())
        return;
    // Of two names that differ only in case, the one listed last is kept.
    for (const QString &relative : listFiles())
        fileMap.insert(relative.toLower(), relative);
}

QString FSResourceLoader::mappedPath(const QString &fileName)
{
    buildFileMapIfEmpty();
    return fileMap.value(fileName.toLower());
}

ZipResourceLoader::ZipResourceLoader(std::unique_ptr<ZipReader> reader, const QString &prefix)
    : reader(std::move(reader))
    , prefix(prefix)
{
}

ZipResourceLoader::~ZipResourceLoader() = default;

QByteArray ZipResourceLoader::loadData(const QString &fileName)
{
    QByteArray data;
    if (!ThemePaths::isContainedName(fileName))
        return data;
    // The entry under the theme's prefix comes first, then the one at the package's root;
    // fileExists looks in the same two places.
    if (reader->readFile(prefix + QLatin1Char('/') + fileName, &data))
        return data;
    if (reader->readFile(QLatin1Char('/') + fileName, &data))
        return data;
    return QByteArray();
}

bool ZipResourceLoader::fileExists(const QString &fileName)
{
    if (!ThemePaths::isContainedName(fileName))
        return false;
    return reader->hasFile(prefix + QLatin1Char('/') + fileName) || reader->hasFile(QLatin1Char('/') + fileName);
}

QStringList ZipResourceLoader::listFiles()
{
    // The names are passed on as the reader has them, with the prefix still on.
    return reader->entries();
}
