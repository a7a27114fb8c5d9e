/*
 * Loads icon sets from a directory or a zip archive and keeps their icons by name and in order.
 * load() fetches the XML description through loadData(), then loadIcondef() or loadKdeEmoticons()
 * turns each entry into a temporary KivIcon whose heap copy goes to append(), which owns it from
 * then on. File names from the XML are checked before they are opened. Archive contents are cached
 * during one load() and dropped at its end. Sounds in archives are unpacked to files, so
 * configureSounds() has to set the unpack path before such a set is loaded.
 */
#include "iconset.h"

#include "iconsetfactory.h"
#include "iconsharedobject.h"
#include "kivicon.h"
#include "zipreader.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSharedData>
#include <QtCore/QSize>
#include <QtCore/QUrl>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <atomic>

namespace {

// Generated icon names share one counter with the options dialog's preview thread.
std::atomic<int> iconCounter { 0 };

// An unpacked sound larger than this is refused.
constexpr qint64 maxSoundSize = 16 * 1024 * 1024;

// The order is the order of preference: loadIcon() tries the types from first to last and keeps
// the first picture that loads, so an SVG is chosen over a PNG of the same icon.
const QStringList &pictureTypes()
{
    static const QStringList types
        = { QStringLiteral("image/svg+xml"), QStringLiteral("image/png"), QStringLiteral("image/gif"),
              QStringLiteral("image/x-xpm"), QStringLiteral("image/bmp"), QStringLiteral("image/jpeg") };
    return types;
}

const QStringList &soundTypes()
{
    static const QStringList types = { QStringLiteral("audio/x-wav"), QStringLiteral("audio/x-ogg"),
        QStringLiteral("audio/x-mp3"), QStringLiteral("audio/x-midi") };
    return types;
}

// The unpacked file's suffix comes from the declared type, never from the archive's file name.
QString soundSuffix(const QString &type)
{
    // The keys have to match soundTypes(); a type missing here would give a file name ending in a
    // bare dot.
    static const QHash<QString, QString> suffixes = { { QStringLiteral("audio/x-wav"), QStringLiteral("wav") },
        { QStringLiteral("audio/x-ogg"), QStringLiteral("ogg") },
        { QStringLiteral("audio/x-mp3"), QStringLiteral("mp3") },
        { QStringLiteral("audio/x-midi"), QStringLiteral("mid") } };
    return suffixes.value(type);
}

// A file named by an iconset must stay inside it: no absolute names and no "..".
bool isSafeRelativeName(const QString &file)
{
    // Backslashes count as separators on every platform, and a leading colon would name a Qt
    // resource.
    if (file.isEmpty() || file.startsWith(QLatin1Char('/')) || file.startsWith(QLatin1Char('\\'))
        || file.startsWith(QLatin1Char(':')) || QDir::isAbsolutePath(file) || file.contains(QLatin1Char('\0')))
        return false;
    // Only a whole part equal to ".." is refused: "img/../a.png" fails, while "a..b.png" passes.
    const QStringList parts = file.split(QRegularExpression(QStringLiteral("[/\\\\]")));
    return !parts.contains(QStringLiteral(".."));
}

// The joined path when it exists inside root after resolving links; empty otherwise.
QString containedPath(const QString &root, const QString &file)
{
    if (!isSafeRelativeName(file))
        return QString();
    const QString path = root + QLatin1Char('/') + file;
    // Resource paths are returned without the existence check, so callers still have to handle a
    // file that can't be opened.
    if (root.startsWith(QLatin1Char(':')))
        return path;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath() is empty for a missing file. The slash added to the root matters:
    // without it "/icons/set2/a.png" would count as inside "/icons/set".
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return QString();
    return path;
}

QByteArray local(const QString &text)
{
    return text.toLocal8Bit();
}

// Escaping makes the texts match literally, so the parenthesis in ":)" opens or closes no group.
// Alternatives are tried in list order: with ":)" listed before ":))", the shorter one matches
// first.
QRegularExpression textsPattern(const QList<IconText> &texts)
{
    QStringList escaped;
    for (const IconText &text : texts)
        escaped.append(QRegularExpression::escape(text.text));
    return QRegularExpression(escaped.join(QLatin1Char('|')));
}

} // namespace

class Iconset::Private : public QSharedData {
public:
    Private() = default;
    // The icons are owned through raw pointers, so a member-wise copy would delete them twice.
    Private(const Private &) = delete;
    ~Private()
    {
        clear();
        qDeleteAll(retired);
    }

    // The containers are emptied before the icons are deleted, so code run by a destructor can't
    // look up a dying icon here. Retired icons are left alone, but pointers to the current ones
    // become invalid, unlike after remove().
    void clear()
    {
        iconsByName.clear();
        const QList<KivIcon *> doomed = icons;
        icons.clear();
        qDeleteAll(doomed);
    }

    void append(const QString &iconName, KivIcon *icon);
    void remove(const QString &iconName);

    QByteArray loadData(const QString &file, const QString &dir);
    bool loadIcondef(const QDomDocument &doc, const QString &dir);
    void loadMeta(const QDomElement &element);
    bool loadIcon(const QDomElement &element, const QString &dir);
    bool loadSound(KivIcon *icon, const QString &type, const QString &file, const QString &dir);
    bool loadKdeEmoticons(const QDomDocument &doc, const QString &dir);
    bool loadKdeEmoticon(const QDomElement &element, const QString &dir);

    QString id;
    QString name = QStringLiteral("Unnamed");
    QString version;
    QString description;
    QString creation;
    QString homeUrl;
    QString fileName;
    QStringList authors;
    QHash<QString, KivIcon *> iconsByName;
    QList<KivIcon *> icons;
    // Icons taken out by name, kept as long as the iconset: windows may still hold them
    // from a lookup. One per name, taken up again when the name comes back.
    QHash<QString, KivIcon *> retired;
    QHash<QString, QString> info;
    int iconSize = 16;
    QHash<QString, QByteArray> archiveFiles;
};

// Takes ownership of the icon. It survives as the stored object only if the name is new; otherwise
// its content is assigned to the existing or retired object and it is deleted, so the caller must
// not use the pointer afterwards.
void Iconset::Private::append(const QString &iconName, KivIcon *icon)
{
    KivIcon *existing = iconsByName.value(iconName);
    if (existing) {
        // The same object takes the new picture, so pointers handed out earlier stay valid.
        const bool blocked = existing->blockSignals(true);
        *existing = *icon;
        // Puts back the earlier blocking state, which may already have been on, instead of simply
        // unblocking.
        existing->blockSignals(blocked);
        delete icon;
        // A replaced icon moves to the end of the order, as if it had just been added.
        icons.removeAll(existing);
        icons.append(existing);
        return;
    }
    if (KivIcon *earlier = retired.take(iconName)) {
        const bool blocked = earlier->blockSignals(true);
        *earlier = *icon;
        earlier->blockSignals(blocked);
        delete icon;
        icon = earlier;
    }
    iconsByName.insert(iconName, icon);
    icons.append(icon);
}

// The icon leaves both containers but isn't deleted; an unknown name changes nothing.
void Iconset::Private::remove(const QString &iconName)
{
    KivIcon *icon = iconsByName.take(iconName);
    if (!icon)
        return;
    icons.removeAll(icon);
    // A name comes back through append(), which takes its retired icon up again, so
    // there is never an earlier one here.
    retired.insert(iconName, icon);
}

// Reads one file of the set, from the directory or from the archive. An empty result stands for
// failure and for an empty file alike, and the callers treat both as failure.
QByteArray Iconset::Private::loadData(const QString &file, const QString &dir)
{
    const QFileInfo source(dir);
    if (!source.isDir() && !isSourceAllowed(source)) {
        qWarning("%s is invalid icons source", local(dir).constData());
        return QByteArray();
    }
    if (source.isDir()) {
        const QString path = containedPath(dir, file);
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly)) {
            qWarning("%s is not found in %s", local(file).constData(), local(dir).constData());
            return QByteArray();
        }
        return f.readAll();
    }
    if (!isSafeRelativeName(file))
        return QByteArray();
    // The first request unpacks the whole archive into memory, and later ones during the same
    // load() are answered from there.
    if (archiveFiles.isEmpty())
        archiveFiles = ZipReader(dir).readAll();
    // Entries are expected in a folder named after the archive without its last suffix: for
    // "smiles.jisp" the description is looked up as "smiles/icondef.xml".
    return archiveFiles.value(source.completeBaseName() + QLatin1Char('/') + file);
}

bool Iconset::Private::loadIcondef(const QDomDocument &doc, const QString &dir)
{
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("icondef")) {
        qWarning("failed to load iconset invalid toplevel xml element");
        return false;
    }
    // One failed icon makes the result false, yet the rest are still read and kept. loadIcon()
    // stands left of && so that it runs even after an earlier failure.
    bool result = true;
    for (QDomElement e = root.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("meta"))
            loadMeta(e);
        else if (tag == QLatin1String("icon"))
            result = loadIcon(e, dir) && result;
        else if (tag == QLatin1String("x"))
            info.insert(e.attribute(QStringLiteral("xmlns")), e.text());
    }
    return result;
}

void Iconset::Private::loadMeta(const QDomElement &element)
{
    // Without a size element the size is 16; one that isn't a number gives 0.
    iconSize = 16;
    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("name")) {
            name = e.text();
        } else if (tag == QLatin1String("size")) {
            bool ok = false;
            const int size = e.text().toInt(&ok);
            iconSize = ok ? size : 0;
        } else if (tag == QLatin1String("version")) {
            version = e.text();
        } else if (tag == QLatin1String("description")) {
            description = e.text();
        } else if (tag == QLatin1String("creation")) {
            creation = e.text();
        } else if (tag == QLatin1String("home")) {
            homeUrl = e.text();
        } else if (tag == QLatin1String("author")) {
            // Author entries are shown as rich text: everything from the file is escaped,
            // and only mail, XMPP and web addresses become links.
            QString entry = e.text().toHtmlEscaped();
            const QString separator = QStringLiteral("<br>&nbsp;&nbsp;");
            const QString email = e.attribute(QStringLiteral("email"));
            const QString jid = e.attribute(QStringLiteral("jid"));
            const QString www = e.attribute(QStringLiteral("www"));
            // Percent-encoding turns quotes in the value into %27 or %22, so they can't end the
            // href. The two-argument arg() fills both places in one pass, so a "%2" inside the
            // address isn't taken for a placeholder.
            if (!email.isEmpty())
                entry += separator
                    + QStringLiteral("Email: <a href='mailto:%1'>%2</a>")
                          .arg(QString::fromUtf8(QUrl::toPercentEncoding(email, "@+.")), email.toHtmlEscaped());
            if (!jid.isEmpty())
                entry += separator
                    + QStringLiteral("JID: <a href='xmpp:%1'>%2</a>")
                          .arg(QString::fromUtf8(QUrl::toPercentEncoding(jid, "@/.")), jid.toHtmlEscaped());
            if (!www.isEmpty()) {
                const QUrl url(www, QUrl::StrictMode);
                const QString scheme = url.scheme().toLower();
                // An invalid address or another scheme is still shown, but as plain text.
                if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")))
                    entry += separator
                        + QStringLiteral("WWW: <a href='%1'>%2</a>")
                              .arg(QString::fromUtf8(url.toEncoded()).toHtmlEscaped(), www.toHtmlEscaped());
                else
                    entry += separator + QStringLiteral("WWW: %1").arg(www.toHtmlEscaped());
            }
            authors.append(entry);
        }
    }
}

// Collects the children of one icon element first and loads afterwards, because the choice of
// picture depends on all of them. Returns false and adds nothing when no picture loads, or when
// sounds of known types are declared and none can be used.
bool Iconset::Private::loadIcon(const QDomElement &element, const QString &dir)
{
    KivIcon icon;
    icon.blockSignals(true);
    // A stand-by name such as "icon_0007", replaced when the element names itself. The counter
    // moves on either way.
    QString iconName = QString::asprintf("icon_%04d", iconCounter.fetch_add(1));
    QList<IconText> texts;
    QHash<QString, QString> objects;
    QHash<QString, QString> graphics;
    QHash<QString, QString> sounds;
    bool animation = false;
    bool image = false;
    bool scalable = false;

    for (QDomElement e = element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
        const QString tag = e.tagName();
        if (tag == QLatin1String("text")) {
            // An empty text would add an empty alternative to the pattern, which matches
            // everywhere.
            if (!e.text().isEmpty())
                texts.append({ e.attribute(QStringLiteral("xml:lang")), e.text() });
        } else if (tag == QLatin1String("object")) {
            objects.insert(e.attribute(QStringLiteral("mime")), e.text());
        } else if (tag == QLatin1String("x")) {
            const QString ns = e.attribute(QStringLiteral("xmlns"));
            if (ns == QLatin1String("name")) {
                iconName = e.text();
            } else if (ns == QLatin1String("type")) {
                const QString type = e.text();
                animation = animation || type == QLatin1String("animation");
                image = image || type == QLatin1String("image");
                scalable = scalable || type == QLatin1String("scalable");
            }
        } else if (tag == QLatin1String("graphic")) {
            graphics.insert(e.attribute(QStringLiteral("mime")), e.text());
        } else if (tag == QLatin1String("sound")) {
            sounds.insert(e.attribute(QStringLiteral("mime")), e.text());
        }
    }
    icon.setTexts(texts);
    icon.setName(iconName);

    // "graphic" and "sound" children take part like "object" ones; an "object" of the same
    // type wins.
    for (auto it = objects.cbegin(); it != objects.cend(); ++it) {
        if (pictureTypes().contains(it.key()))
            graphics.insert(it.key(), it.value());
        else if (soundTypes().contains(it.key()))
            sounds.insert(it.key(), it.value());
    }
    // The hash has no fixed order, so the list is built by walking pictureTypes(), which also
    // leaves out unknown types.
    QStringList pictureList;
    for (const QString &type : pictureTypes()) {
        if (graphics.contains(type))
            pictureList.append(type);
    }
    QStringList soundList;
    for (const QString &type : soundTypes()) {
        if (sounds.contains(type))
            soundList.append(type);
    }

    bool loaded = false;
    for (const QString &type : std::as_const(pictureList)) {
        const QString file = graphics.value(type);
        const QByteArray data = loadData(file, dir);
        const bool isScalable = scalable || type == QLatin1String("image/svg+xml");
        // A declared "animation" wins over a declared "image"; with neither, only a GIF is treated
        // as animated. A PNG strip is therefore animated only when the set says so.
        const bool isAnimation = animation ? true : (image ? false : type == QLatin1String("image/gif"));
        if (!data.isEmpty() && icon.loadFromData(type, data, isAnimation, isScalable)) {
            loaded = true;
            break;
        }
        qDebug("Iconset::load(): Couldn't load %s (%s) graphic for the %s icon for the %s iconset",
            local(type).constData(), local(file).constData(), local(iconName).constData(), local(name).constData());
    }

    // The flag starts over for the sounds: a picture that loaded isn't enough if none of the
    // listed sounds does.
    if (loaded && !soundList.isEmpty()) {
        loaded = false;
        for (const QString &type : std::as_const(soundList)) {
            if (loadSound(&icon, type, sounds.value(type), dir)) {
                loaded = true;
                break;
            }
        }
    }

    if (!texts.isEmpty())
        icon.setRegExp(textsPattern(texts));
    icon.blockSignals(false);
    if (!loaded) {
        qWarning("can't load icon because of unknown type");
        return false;
    }
    // The local icon dies with this call, so a heap copy is handed to append().
    append(iconName, icon.copy());
    return true;
}

// Gives the icon the path of a sound file. In a directory that is the file itself; from an archive
// the data is first written to the unpack directory, since the icon takes a path and not bytes.
bool Iconset::Private::loadSound(KivIcon *icon, const QString &type, const QString &file, const QString &dir)
{
    // Logs the reason and returns false, so that each failing step can leave with a single return.
    const auto fail = [&](const char *reason) {
        qDebug("Iconset::load(): Couldn't load %s (%s) audio for the %s icon for the %s iconset. %s",
            local(type).constData(), local(file).constData(), local(icon->name()).constData(), local(name).constData(),
            reason);
        return false;
    };
    const QFileInfo source(dir);
    if (source.isDir()) {
        // The absolute root keeps the stored path valid if the working directory changes later.
        const QString path = containedPath(source.absoluteFilePath(), file);
        if (path.isEmpty() || !QFileInfo(path).isReadable())
            return fail("not readable");
        icon->setSound(path);
        return true;
    }
    const QString unpackDir = IconSharedObject::instance()->unpackPath();
    if (unpackDir.isEmpty())
        return fail("unpack path is empty");
    const QByteArray data = loadData(file, dir);
    if (data.isEmpty())
        return fail("file is empty");
    // Exactly 16777216 bytes still pass; the limit refuses only what is larger.
    if (data.size() > maxSoundSize)
        return fail("file is too large");
    // The file name is a digest of the archive's path and the name inside it, so loading the set
    // again overwrites the same file instead of adding another, and equal names in different
    // archives don't collide.
    const QByteArray digest = QCryptographicHash::hash(
        (source.absoluteFilePath() + QLatin1Char('/') + file).toUtf8(), QCryptographicHash::Sha1);
    const QString target
        = unpackDir + QLatin1Char('/') + QString::fromLatin1(digest.toHex()) + QLatin1Char('.') + soundSuffix(type);
    QFile out(target);
    // flush() is part of the test because write() may only fill the buffer, and a full disk would
    // show up later. On failure the partial file is removed.
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(data) != data.size() || !out.flush()) {
        out.close();
        out.remove();
        return fail("file could not be written");
    }
    icon->setSound(target);
    return true;
}

// Unlike loadIcondef(), this succeeds as soon as one emoticon loads. The map supplies no
// description here, so the name comes from the directory.
bool Iconset::Private::loadKdeEmoticons(const QDomDocument &doc, const QString &dir)
{
    const QDomElement root = doc.documentElement();
    if (root.tagName() != QLatin1String("messaging-emoticon-map")) {
        qWarning("failed to load iconset invalid toplevel xml element");
        return false;
    }
    name = QFileInfo(dir).fileName();
    version = QStringLiteral("unknown");
    description = QStringLiteral("KDE Emoticons");
    // Starts at 0 because loadKdeEmoticon() raises it to the tallest icon: heights 19, 24 and 22
    // give 24.
    iconSize = 0;
    bool any = false;
    for (QDomElement e = root.firstChildElement(QStringLiteral("emoticon")); !e.isNull();
         e = e.nextSiblingElement(QStringLiteral("emoticon"))) {
        if (loadKdeEmoticon(e, dir))
            any = true;
    }
    return any;
}

bool Iconset::Private::loadKdeEmoticon(const QDomElement &element, const QString &dir)
{
    const QString file = element.attribute(QStringLiteral("file"));
    KivIcon icon;
    icon.blockSignals(true);
    QList<IconText> texts;
    for (QDomElement s = element.firstChildElement(QStringLiteral("string")); !s.isNull();
         s = s.nextSiblingElement(QStringLiteral("string")))
        texts.append({ QString(), s.text() });
    if (texts.isEmpty()) {
        qWarning("text is empty for emoticon: %s", local(file).constData());
        return false;
    }

    QString found;
    const QString direct = containedPath(dir, file);
    // The name may come with or without a suffix. "smile.png" is found directly; "smile" is tried
    // as it stands and then as "smile.png", "smile.gif" and so on. isFile() keeps a directory
    // called "smile" from ending the search.
    if (!direct.isEmpty() && QFileInfo(direct).isFile() && QFileInfo(direct).isReadable()) {
        found = direct;
    } else {
        for (const char *suffix : { "png", "gif", "svg", "svgz", "mng" }) {
            const QString candidate = containedPath(dir, file + QLatin1Char('.') + QLatin1String(suffix));
            if (!candidate.isEmpty() && QFileInfo(candidate).isReadable()) {
                found = candidate;
                break;
            }
        }
    }
    if (found.isEmpty()) {
        qWarning("file not found for emoticon: %s", local(file).constData());
        return false;
    }
    icon.setTexts(texts);
    icon.setName(file);

    const QString suffix = QFileInfo(found).suffix();
    // The default for a suffix that none of the branches below recognises.
    QString mime = QStringLiteral("image/mng");
    bool isAnimation = false;
    bool isScalable = false;
    if (suffix == QLatin1String("svg") || suffix == QLatin1String("svgz")) {
        mime = QStringLiteral("image/svg+xml");
        isScalable = true;
    } else if (suffix == QLatin1String("png")) {
        mime = QStringLiteral("image/png");
    } else if (suffix == QLatin1String("gif")) {
        mime = QStringLiteral("image/gif");
        isAnimation = true;
    }
    QFile f(found);
    if (!f.open(QIODevice::ReadOnly) || !icon.loadFromData(mime, f.readAll(), isAnimation, isScalable)) {
        qWarning("failed to read emoticon: %s", local(file).constData());
        return false;
    }
    icon.setRegExp(textsPattern(texts));
    icon.blockSignals(false);
    // Measured after loading, when the icon has its picture.
    iconSize = qMax(iconSize, icon.size().height());
    // The file attribute, as written in the map, is also the icon's key, so two entries with the
    // same file leave one icon carrying the later entry's texts.
    append(file, icon.copy());
    return true;
}

Iconset::Iconset()
    : d(new Private)
{
}

Iconset::Iconset(const Iconset &other) = default;
Iconset &Iconset::operator=(const Iconset &other) = default;
Iconset::~Iconset() = default;

// Adds to what the set already holds; earlier icons and authors aren't cleared. On failure the
// result is false and fileName stays as it was, but the id and whatever was read before the
// failure remain.
bool Iconset::load(const QString &dir, Format format)
{
    if (dir.isEmpty() || (format != IconDef && format != KdeEmoticons))
        return false;
    // For "/share/emoticons/smiles" an IconDef set gets the id "emoticons/smiles" and a KDE one
    // "smiles".
    d->id = format == IconDef ? dir.section(QLatin1Char('/'), -2) : dir.section(QLatin1Char('/'), -1);
    const QByteArray data
        = d->loadData(format == IconDef ? QStringLiteral("icondef.xml") : QStringLiteral("emoticons.xml"), dir);
    bool result = false;
    if (data.isEmpty()) {
        qWarning("Iconset::load(\"%s\"): Failed to load icondef.xml", local(dir).constData());
    } else {
        QDomDocument doc;
        // Namespace processing is off, so "xmlns" and "xml:lang" remain ordinary attributes that
        // the loaders can read by those names.
        if (!doc.setContent(data, false)) {
            qWarning(
                "Iconset::load(\"%s\"): Failed to load iconset: icondef.xml is invalid XML", local(dir).constData());
        } else {
            result = format == IconDef ? d->loadIcondef(doc, dir) : d->loadKdeEmoticons(doc, dir);
            if (result)
                d->fileName = dir;
        }
    }
    // Frees the unpacked archive, and also makes the next load() read its own source instead of
    // these files.
    d->archiveFiles.clear();
    return result;
}

// Goes by the name alone: a directory, or a last suffix of jisp or zip in either case. The
// contents aren't looked at.
bool Iconset::isSourceAllowed(const QFileInfo &fileInfo)
{
    if (fileInfo.isDir())
        return true;
    const QString suffix = fileInfo.suffix().toLower();
    return suffix == QLatin1String("jisp") || suffix == QLatin1String("zip");
}

const QString &Iconset::id() const
{
    return d->id;
}

const QString &Iconset::name() const
{
    return d->name;
}

const QString &Iconset::version() const
{
    return d->version;
}

const QString &Iconset::description() const
{
    return d->description;
}

const QStringList &Iconset::authors() const
{
    return d->authors;
}

const QString &Iconset::creation() const
{
    return d->creation;
}

const QString &Iconset::homeUrl() const
{
    return d->homeUrl;
}

const QString &Iconset::fileName() const
{
    return d->fileName;
}

const QHash<QString, QString> &Iconset::info() const
{
    return d->info;
}

int Iconset::iconSize() const
{
    return d->iconSize;
}

// Copies the descriptive fields; the id and the icons stay those of this set.
void Iconset::setInformation(const Iconset &from)
{
    d->name = from.d->name;
    d->version = from.d->version;
    d->description = from.d->description;
    d->creation = from.d->creation;
    d->homeUrl = from.d->homeUrl;
    d->fileName = from.d->fileName;
    d->authors = from.d->authors;
    d->info = from.d->info;
    d->iconSize = from.d->iconSize;
}

void Iconset::setName(const QString &name)
{
    d->name = name;
}

// Null when the name is unknown. The set keeps ownership; the pointer outlives a removeIcon() or a
// replacement under the same name, but not clear().
KivIcon *Iconset::icon(const QString &name) const
{
    return d->iconsByName.value(name);
}

// Stores a copy under the given name, which may differ from the icon's own name.
void Iconset::setIcon(const QString &name, const KivIcon &icon)
{
    d->append(name, icon.copy());
}

void Iconset::removeIcon(const QString &name)
{
    d->remove(name);
}

int Iconset::count() const
{
    return d->icons.size();
}

bool Iconset::isEmpty() const
{
    return d->icons.isEmpty();
}

// QListIterator keeps its own copy of the list, so icons added or removed later don't disturb a
// running iteration. begin() and end() point into the live list and lose their validity when it
// changes.
QListIterator<KivIcon *> Iconset::iterator() const
{
    return QListIterator<KivIcon *>(d->icons);
}

QList<KivIcon *>::const_iterator Iconset::begin() const
{
    return d->icons.cbegin();
}

QList<KivIcon *>::const_iterator Iconset::end() const
{
    return d->icons.cend();
}

void Iconset::clear()
{
    d->clear();
}

Iconset &Iconset::operator+=(const Iconset &other)
{
    // Works on a copy of the list, because append() reorders the icons and the other set may share
    // this one's data. Icons are keyed by their own name here, and one with a name already present
    // replaces that icon's content.
    const QList<KivIcon *> theirs = other.d->icons;
    for (const KivIcon *icon : theirs)
        d->append(icon->name(), icon->copy());
    return *this;
}

void Iconset::addToFactory() const
{
    IconsetFactory::registerIconset(*this);
}

void Iconset::removeFromFactory() const
{
    IconsetFactory::unregisterIconset(*this);
}

// Tells whether both handles refer to the same data; two sets with equal contents loaded
// separately give false.
bool Iconset::sharesDataWith(const Iconset &other) const
{
    return d == other.d;
}

// Each call adds a connection, so calling twice with the same receiver and slot delivers every
// sound twice. The path is shared by all sets and is read when an archive sound is loaded, not
// when it is played.
void Iconset::configureSounds(const QString &unpackPath, QObject *receiver, const char *slot)
{
    IconSharedObject *shared = IconSharedObject::instance();
    shared->setUnpackPath(unpackPath);
    QObject::connect(shared, SIGNAL(playSound(QString)), receiver, slot);
}
