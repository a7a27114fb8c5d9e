#include "filehelpers.h"

#include "filebrowser.h"
#include "kivoptions.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QTextStream>
#include <QtGui/QImageReader>

namespace {

const QString lastOpenOption = QStringLiteral("options.ui.last-used-open-path");
const QString lastSaveOption = QStringLiteral("options.ui.last-used-save-path");

// Embeddings, overrides, isolates and the marks: what reorders how a name reads.
bool isDirectionControl(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 0x202a && u <= 0x202e) || (u >= 0x2066 && u <= 0x2069) || u == 0x200e || u == 0x200f || u == 0x061c;
}

// Characters that draw nothing and do nothing for a file name: kept, they make a name
// look empty, or like another name. The joiners stay, as emoji and scripts need them.
bool isInvisibleFiller(QChar c)
{
    const char16_t u = c.unicode();
    return u == 0x00ad || u == 0x034f || u == 0x115f || u == 0x1160 || u == 0x17b4 || u == 0x17b5 || u == 0x180e
        || u == 0x200b || (u >= 0x2060 && u <= 0x2064) || u == 0x3164 || u == 0xfeff || u == 0xffa0
        || (u >= 0xfff9 && u <= 0xfffb);
}

// Blanks, fillers, formats and marks with nothing to sit on: nothing a reader can see.
bool showsNothing(QChar c)
{
    if (c.isSpace() || isInvisibleFiller(c) || c.unicode() == 0x2800)
        return true;
    switch (c.category()) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Mark_NonSpacing:
    case QChar::Mark_Enclosing:
        return true;
    default:
        return false;
    }
}

// What a name may not end in: it reads as no part of the name, and file systems drop it.
bool isTrailingBlank(QChar c)
{
    return c == QLatin1Char('.') || c.isSpace() || c.category() == QChar::Other_Format || c.unicode() == 0x2800;
}

bool showsSomething(QStringView name)
{
    for (const QChar c : name) {
        if (c != QLatin1Char('.') && !showsNothing(c))
            return true;
    }
    return false;
}

// The device names a common file system keeps for itself, with any extension.
bool isReservedDeviceName(const QString &name)
{
    static const QStringList plain { QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
        QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$") };
    QString stem = name.section(QLatin1Char('.'), 0, 0);
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    stem = stem.toUpper();
    if (plain.contains(stem))
        return true;
    if (stem.size() != 4 || !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar last = stem.at(3);
    return (last >= QLatin1Char('0') && last <= QLatin1Char('9')) || last == QChar(0x00b9) || last == QChar(0x00b2)
        || last == QChar(0x00b3);
}

} // namespace

QString FileUtil::cleanFileName(const QString &fileName)
{
    static const QString forbidden = QStringLiteral("\\/|?*:\"<>");
    const QString unnamed = QStringLiteral("unnamed");
    QString clean;
    clean.reserve(fileName.size());
    for (const QChar c : fileName) {
        // Control characters can hide a name's real end in listings and terminals, and
        // direction controls can turn "invoice", RLO, "fdp.exe" into "invoiceexe.pdf".
        if (forbidden.contains(c) || c.category() == QChar::Other_Control || isDirectionControl(c))
            continue;
        clean.append(c);
    }
    // Nothing visible before the extensions: a name to see takes its place.
    const qsizetype dot = clean.indexOf(QLatin1Char('.'));
    if (dot > 0 && !showsSomething(QStringView(clean).left(dot)))
        clean = unnamed + clean.mid(dot);
    clean.removeIf(isInvisibleFiller);
    // File systems drop a trailing dot or blank, or refuse the name.
    while (!clean.isEmpty() && isTrailingBlank(clean.back()))
        clean.chop(1);
    if (!showsSomething(clean))
        return unnamed;
    if (isReservedDeviceName(clean))
        clean.prepend(QLatin1Char('_'));
    return clean;
}

bool FileUtil::isInsideFolder(const QString &path, const QString &folder)
{
    const QString base = QFileInfo(folder).canonicalFilePath();
    if (base.isEmpty())
        return false;
    // The file itself may not exist yet: canonicalise its folder and append the name.
    const QFileInfo target(path);
    const QString parent = QFileInfo(target.absolutePath()).canonicalFilePath();
    if (parent.isEmpty())
        return false;
    const QString name = target.fileName();
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return false;
    const QString full = target.exists() ? target.canonicalFilePath() : parent + QLatin1Char('/') + name;
    return full.startsWith(base + QLatin1Char('/'));
}

QString FileUtil::lastUsedOpenPath()
{
    return KivOptions::instance()->getOption(lastOpenOption, QString()).toString();
}

void FileUtil::setLastUsedOpenPath(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        KivOptions::instance()->setOption(lastOpenOption, folder);
}

QString FileUtil::lastUsedSavePath()
{
    return KivOptions::instance()->getOption(lastSaveOption, QString()).toString();
}

void FileUtil::setLastUsedSavePath(const QString &folder)
{
    if (QFileInfo(folder).isDir())
        KivOptions::instance()->setOption(lastSaveOption, folder);
}

QString FileUtil::mimeToFileExt(const QString &mimeType)
{
    if (mimeType.isEmpty())
        return QString();
    static const QHash<QString, QString> extensions = {
        { QStringLiteral("image/png"), QStringLiteral("png") },
        { QStringLiteral("image/x-mng"), QStringLiteral("mng") },
        { QStringLiteral("image/gif"), QStringLiteral("gif") },
        { QStringLiteral("image/bmp"), QStringLiteral("bmp") },
        { QStringLiteral("image/x-xpm"), QStringLiteral("xpm") },
        { QStringLiteral("image/svg+xml"), QStringLiteral("svg") },
        { QStringLiteral("image/jpeg"), QStringLiteral("jpg") },
        { QStringLiteral("image/webp"), QStringLiteral("webp") },
        { QStringLiteral("application/octet-stream"), QStringLiteral("bin") },
    };
    return extensions.value(mimeType);
}

void FileUtil::openFolder(const QString &path)
{
    FileBrowser::showFile(path);
}

QStringList FileUtil::readLines(const QString &path)
{
    QStringList lines;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return lines;
    QTextStream stream(&file);
    stream.setEncoding(QStringConverter::Utf8);
    while (!stream.atEnd())
        lines.append(stream.readLine());
    return lines;
}

QString FileUtil::readFileText(const QString &path)
{
    QString text;
    for (const QString &line : readLines(path)) {
        text += line;
        text += QLatin1Char('\n');
    }
    return text;
}

void FileUtil::setModificationTime(const QString &path, const QDateTime &time)
{
    const QDateTime seconds = QDateTime::fromSecsSinceEpoch(time.toSecsSinceEpoch());
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return;
    file.setFileTime(seconds, QFileDevice::FileAccessTime);
    file.setFileTime(seconds, QFileDevice::FileModificationTime);
}

DeviceOpener::DeviceOpener(QIODevice *device, QIODevice::OpenMode mode)
    : device_(device)
{
    if (!device)
        return;
    if (device->isOpen()) {
        open_ = (device->openMode() & mode) != QIODevice::NotOpen;
        return;
    }
    open_ = openedHere_ = device->open(mode);
}

DeviceOpener::~DeviceOpener()
{
    if (openedHere_ && device_)
        device_->close();
}

QImage FileUtil::readScaledImage(const QString &path, const QSize &bound, bool autoTransform)
{
    QImageReader reader(path);
    reader.setAutoTransform(autoTransform);
    QSize stored = reader.size();
    if (stored.isValid() && bound.isValid() && !bound.isEmpty()) {
        // The scaled size applies to the picture as stored, before it is turned upright.
        QSize box = bound;
        if (autoTransform && (reader.transformation() & QImageIOHandler::TransformationRotate90))
            box.transpose();
        if (stored.width() > box.width() || stored.height() > box.height())
            reader.setScaledSize(stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    return reader.read();
}
