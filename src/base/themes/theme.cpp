/*
 * Gives access to a theme's description and files through a handle whose copies share one
 * ThemePrivate. Calls on an empty handle give empty, false or null answers. Otherwise they read
 * the shared data or forward to ThemePrivate, whose own load and preview functions are plain
 * refusals for derived kinds to replace. Single files are read by the static loadData, from a
 * folder or a zip package, while resourceLoader gives an object for repeated reads.
 */
#include "theme.h"

#include "theme_p.h"
#include "themepaths_p.h"
#include "themeresourceloader.h"
#include "zipreader.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <algorithm>

namespace {

// Accessors that return a reference need something to refer to when the handle is empty, and it
// has to outlive the call.
const QString emptyText;
const QStringList emptyList;

// Goes by the name alone and takes the part after the last dot: "blue.1.zip" gives "zip".
bool hasPackageSuffix(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix == QLatin1String("jisp") || suffix == QLatin1String("zip") || suffix == QLatin1String("theme");
}

// Walks fileName part by part through themePath, matching each part without regard to
// letter case. Gives the first file met, or fallback when the parts end on a folder;
// empty when a part is missing.
QString findIgnoringCase(const QString &fileName, const QString &themePath, const QString &fallback)
{
    QDir dir(themePath);
    // "Images/Logo.png" becomes "images" and "logo.png", and can match a folder IMAGES holding
    // LOGO.PNG. Doubled slashes leave no empty parts.
    const QStringList parts = fileName.toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        const QFileInfoList entries = dir.entryInfoList();
        // If two entries differ only in letter case, the first one listed is taken.
        auto match = std::find_if(entries.cbegin(), entries.cend(),
            [&part](const QFileInfo &entry) { return entry.fileName().compare(part, Qt::CaseInsensitive) == 0; });
        if (match == entries.cend()) {
            qDebug("%s Not found: %s/%s", "Theme::loadData", QFile::encodeName(dir.path()).constData(),
                QFile::encodeName(part).constData());
            return QString();
        }
        if (match->isFile())
            return match->filePath();
        dir.setPath(match->filePath());
    }
    // loadData passes in the exact path it has just found missing, so its isInside check, which
    // needs an existing path, then turns the name down.
    return fallback;
}

} // namespace

Theme::ResourceLoader::~ResourceLoader() = default;

ThemePrivate::ThemePrivate(KivThemeProvider *provider)
    : provider(provider)
    , name(QCoreApplication::translate("Theme", "Unnamed"))
{
}

ThemePrivate::~ThemePrivate() = default;

// Returns false without calling loadCallback, in keeping with the rule that a refused load never
// runs it.
bool ThemePrivate::load(const QString &style, std::function<void(bool)> loadCallback)
{
    Q_UNUSED(style)
    Q_UNUSED(loadCallback)
    return false;
}

bool ThemePrivate::load(const QString &style)
{
    Q_UNUSED(style)
    return false;
}

bool ThemePrivate::hasPreview() const
{
    return false;
}

QWidget *ThemePrivate::previewWidget()
{
    return nullptr;
}

QByteArray ThemePrivate::loadData(const QString &fileName, bool *loaded) const
{
    return Theme::loadData(fileName, filePath, caseInsensitive, loaded);
}

// The answer is null for a folder that cannot be read, a package that does not open, and a path
// that is neither.
Theme::ResourceLoader *ThemePrivate::resourceLoader() const
{
    const QFileInfo info(filePath);
    if (info.isDir()) {
        if (!info.isReadable())
            return nullptr;
        return new FSResourceLoader(QDir(filePath), caseInsensitive);
    }
    if (Theme::isThemePackage(info)) {
        auto reader = std::make_unique<ZipReader>(filePath);
        if (!reader->open())
            return nullptr;
        if (caseInsensitive)
            reader->setCaseSensitivity(ZipReader::IgnoreCase);
        // The loader takes over the open reader. The prefix drops only the last suffix, so
        // "blue.1.zip" looks under "blue.1/".
        return new ZipResourceLoader(std::move(reader), info.completeBaseName());
    }
    return nullptr;
}

Theme::Theme() = default;

// Takes a reference on data, which is deleted with the last handle. It must therefore come from
// new and not be deleted elsewhere.
Theme::Theme(ThemePrivate *data)
    : d(data)
{
}

Theme::Theme(const Theme &other) = default;

Theme &Theme::operator=(const Theme &other)
{
    d = other.d;
    return *this;
}

Theme::~Theme() = default;

bool Theme::isValid() const
{
    return d;
}

Theme::State Theme::state() const
{
    return d ? d->state : Invalid;
}

void Theme::setState(State state)
{
    // The setters do nothing on an empty handle. On a valid one the change shows in all copies.
    if (d)
        d->state = state;
}

QString Theme::id() const
{
    return d ? d->id : QString();
}

void Theme::setId(const QString &id)
{
    if (d)
        d->id = id;
}

QString Theme::title() const
{
    if (!d)
        return QString();
    // The name starts out as the translated "Unnamed", so the id is shown only after the name has
    // been set to an empty text.
    return d->name.isEmpty() ? d->id : d->name;
}

const QString &Theme::version() const
{
    return d ? d->version : emptyText;
}

const QString &Theme::description() const
{
    return d ? d->description : emptyText;
}

const QString &Theme::creation() const
{
    return d ? d->creation : emptyText;
}

const QString &Theme::homeUrl() const
{
    return d ? d->homeUrl : emptyText;
}

const QStringList &Theme::authors() const
{
    return d ? d->authors : emptyList;
}

const QStringList &Theme::features() const
{
    return d ? d->features : emptyList;
}

const QStringList &Theme::styles() const
{
    return d ? d->styles : emptyList;
}

const QString &Theme::style() const
{
    return d ? d->style : emptyText;
}

void Theme::setCaseInsensitive(bool caseInsensitive)
{
    if (d)
        d->caseInsensitive = caseInsensitive;
}

bool Theme::exists() const
{
    return d && d->exists();
}

bool Theme::load(const QString &style, const std::function<void(bool)> &loadCallback)
{
    // On an empty handle this stops at d: the answer is false and loadCallback is not run.
    return d && d->load(style, loadCallback);
}

bool Theme::load(const QString &style)
{
    return d && d->load(style);
}

bool Theme::hasPreview() const
{
    return d && d->hasPreview();
}

QByteArray Theme::loadData(const QString &fileName, bool *loaded) const
{
    if (!d) {
        if (loaded)
            *loaded = false;
        return QByteArray();
    }
    return d->loadData(fileName, loaded);
}

ThemePrivate *Theme::priv() const
{
    return d.data();
}

Theme::ResourceLoader *Theme::resourceLoader() const
{
    return d ? d->resourceLoader() : nullptr;
}

QByteArray Theme::loadData(const QString &fileName, const QString &themePath, bool caseInsensitive, bool *loaded)
{
    // Set first, so that each early return below reports failure. The flag is also what tells an
    // empty file, loaded as true, from a missing one.
    if (loaded)
        *loaded = false;
    if (!ThemePaths::isContainedName(fileName)) {
        qDebug("%s Refused: %s", "Theme::loadData", QFile::encodeName(fileName).constData());
        return QByteArray();
    }

    if (QFileInfo(themePath).isDir()) {
        QString path = themePath + QLatin1Char('/') + fileName;
        // The exact name is tried first; the folders are walked only if it is missing.
        if (caseInsensitive && !QFileInfo::exists(path)) {
            path = findIgnoringCase(fileName, themePath, path);
            if (path.isEmpty())
                return QByteArray();
        }
        // Checked on the final path, after any walk, because a link on the way can lead out of the
        // folder even when the name itself is contained.
        if (!ThemePaths::isInside(themePath, path)) {
            qDebug("%s Failed to open: %s", "Theme::loadData", QFile::encodeName(path).constData());
            return QByteArray();
        }
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qDebug("%s Failed to open: %s", "Theme::loadData", QFile::encodeName(path).constData());
            return QByteArray();
        }
        if (loaded)
            *loaded = true;
        return file.readAll();
    }

    if (hasPackageSuffix(themePath)) {
        ZipReader reader(themePath);
        if (!reader.open())
            return QByteArray();
        if (caseInsensitive)
            reader.setCaseSensitivity(ZipReader::IgnoreCase);
        // Packages keep their files at the top or, as made by zipping the folder, under
        // a folder named like the package.
        const QString candidates[] = { fileName, QLatin1Char('/') + fileName,
            QFileInfo(themePath).completeBaseName() + QLatin1Char('/') + fileName };
        QByteArray data;
        // For "info.xml" in blue.zip the entries tried are "info.xml", "/info.xml" and
        // "blue/info.xml". The first that can be read is returned.
        for (const QString &entry : candidates) {
            if (reader.readFile(entry, &data)) {
                if (loaded)
                    *loaded = true;
                return data;
            }
        }
        return QByteArray();
    }
    // The path is neither a folder nor named like a package; loaded stays false.
    return QByteArray();
}

bool Theme::isThemePackage(const QFileInfo &fileInfo)
{
    // A folder named "blue.zip" is not a package. loadData agrees, as it tests for a folder before
    // it looks at the suffix.
    return fileInfo.exists() && fileInfo.isFile() && hasPackageSuffix(fileInfo.filePath());
}
