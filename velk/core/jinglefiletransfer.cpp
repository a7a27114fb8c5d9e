/*
 * Reads a Jingle "file" element into a File and writes one back, together with the byte range it
 * may carry. Parsing fills a separate record, child by child, and hands it to the File only after
 * the last child was accepted, so a refused element leaves the File null. Setters go through
 * ensureD, which creates the record on first use and splits it from other copies before a write,
 * while getters answer with an empty value when there is no record. A name passes through safeName
 * whether it comes from the wire or from setName.
 */
#include "jinglefiletransfer.h"

#include "protocol.h"
#include "xmlhelpers.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP::Jingle::FileTransfer {

namespace {

// Digits only: the toolkit's parser would also take a sign.
std::optional<quint64> parseFileSize(const QString &text)
{
    // Blanks around the number are tolerated: " 42 " gives 42, while "+42" and an empty text give
    // nothing. A number too large for 64 bits fails through ok instead of wrapping.
    const QString t = text.trimmed();
    if (t.isEmpty() || !t.front().isDigit())
        return std::nullopt;
    bool ok = false;
    const quint64 v = t.toULongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return v;
}

// Range bounds travel as signed numbers; a negative one would turn into a huge offset.
std::optional<quint64> parseRangeBound(const QString &text)
{
    bool ok = false;
    // The signed type caps a bound at 9223372036854775807. "-1" parses here and is stopped by the
    // sign check; the cast alone would make it 18446744073709551615.
    const qint64 v = text.trimmed().toLongLong(&ok, 10);
    if (!ok || v < 0)
        return std::nullopt;
    return quint64(v);
}

// Fractions of a second are dropped; the zone is kept, so the instant stays the sender's.
QDateTime parseFileDate(const QString &text)
{
    QDateTime date = QDateTime::fromString(text.trimmed(), Qt::ISODateWithMs);
    // 12:00:05.250 becomes 12:00:05: the 250 ms are subtracted from the instant, which leaves the
    // offset as it was.
    if (date.isValid() && date.time().msec())
        date = date.addMSecs(-date.time().msec());
    return date;
}

// A date always travels with its zone: a local time goes out in UTC, marked "Z".
QString fileDateText(const QDateTime &date)
{
    const Qt::TimeSpec spec = date.timeSpec();
    // Qt writes a local time in ISO form without any zone mark, so the peer could not tell the
    // instant; converting to UTC first avoids that.
    const QDateTime zoned = spec == Qt::UTC || spec == Qt::OffsetFromUTC ? date : date.toUTC();
    return zoned.toString(Qt::ISODate);
}

void appendFileChild(QDomDocument *doc, QDomElement &parent, const QString &tag, const QString &text)
{
    QDomElement e = doc->createElement(tag);
    appendTextNode(e, text);
    parent.appendChild(e);
}

} // namespace

// Zero bounds are left out rather than written as 0: offset 1024 with length 0 gives only
// offset="1024", which means from byte 1024 to the end.
QDomElement Range::toXml(QDomDocument *doc) const
{
    QDomElement r = doc->createElement(rangeTag);
    if (length)
        r.setAttribute(QStringLiteral("length"), QString::number(length));
    if (offset)
        r.setAttribute(QStringLiteral("offset"), QString::number(offset));
    for (const Hash &h : hashes) {
        const QDomElement he = h.toXml(doc);
        if (!he.isNull())
            r.appendChild(he);
    }
    return r;
}

class File::Private : public QSharedData {
public:
    QDateTime date;
    QString mediaType;
    QString name;
    QString desc;
    // Optional, because 0 is a real size: an empty file must stay distinct from a file whose size
    // was not given.
    std::optional<quint64> size;
    // Kept apart from range, since a bare range element announces support while both bounds stay
    // 0.
    bool rangeSupported = false;
    Range range;
    QList<Hash> hashes;
    Thumbnail thumbnail;
    QByteArray amplitudes;
};

// These members are defined here because the shared pointer needs the complete Private to copy or
// delete it. A copied File shares the record until one of the two is changed.
File::File() = default;
File::File(const File &other) = default;
File::~File() = default;
File &File::operator=(const File &other) = default;

// Children may come in any order and unknown ones are ignored. A repeated name, size or date
// replaces the earlier one, while hashes add up. Name and size may be absent; only a present but
// unusable one refuses the file.
File::File(const QDomElement &file, QString *refusal)
{
    auto p = QSharedDataPointer<Private>(new Private);
    // refusal is written only on failure, so a caller that reuses the string must go by isNull,
    // not by its content.
    auto refuse = [refusal](const QString &why) {
        if (refusal)
            *refusal = why;
    };

    for (QDomElement ce = file.firstChildElement(); !ce.isNull(); ce = ce.nextSiblingElement()) {
        const QString tag = ce.tagName();
        if (tag == dateTag) {
            // Only shown to the user: a date that does not parse is no date, not a bad file.
            p->date = parseFileDate(ce.text());
        } else if (tag == mediaTypeTag) {
            p->mediaType = ce.text();
        } else if (tag == nameTag) {
            p->name = safeName(ce.text());
            if (p->name.isEmpty()) {
                refuse(QStringLiteral("unusable file name"));
                return;
            }
        } else if (tag == sizeTag) {
            p->size = parseFileSize(ce.text());
            if (!p->size) {
                refuse(QStringLiteral("unreadable file size"));
                return;
            }
        } else if (tag == rangeTag) {
            p->rangeSupported = true;
            if (ce.hasAttribute(QStringLiteral("offset"))) {
                const auto offset = parseRangeBound(ce.attribute(QStringLiteral("offset")));
                if (!offset) {
                    refuse(QStringLiteral("unreadable range offset"));
                    return;
                }
                p->range.offset = *offset;
            }
            if (ce.hasAttribute(QStringLiteral("length"))) {
                const auto length = parseRangeBound(ce.attribute(QStringLiteral("length")));
                // A written length of 0 is refused because 0 in Range already means "to the end";
                // a peer that wants the rest of the file leaves the attribute out.
                if (!length || !*length) {
                    refuse(QStringLiteral("unreadable range length"));
                    return;
                }
                p->range.length = *length;
            }
            for (QDomElement he = ce.firstChildElement(QStringLiteral("hash")); !he.isNull();
                 he = he.nextSiblingElement(QStringLiteral("hash"))) {
                if (he.namespaceURI() != hashesNS)
                    continue;
                const Hash h(he);
                // An unknown algorithm inside a range only drops that hash; the same thing
                // directly under the file refuses the whole file.
                if (h.type() != Hash::Unknown)
                    p->range.hashes.append(h);
            }
        } else if (tag == descTag) {
            p->desc = ce.text();
        } else if (tag == QLatin1String("hash") || tag == QLatin1String("hash-used")) {
            // Another namespace may use the same tag name for something else, so such a child is
            // skipped, not refused.
            if (ce.namespaceURI() != hashesNS)
                continue;
            const Hash h(ce);
            if (h.type() == Hash::Unknown) {
                refuse(QStringLiteral("unsupported or empty hash \"%1\"").arg(ce.attribute(QStringLiteral("algo"))));
                return;
            }
            p->hashes.append(h);
        } else if (tag == thumbnailTag) {
            p->thumbnail = Thumbnail(ce);
        } else if (tag == amplitudesTag && ce.namespaceURI() == audioAmplitudesNS) {
            // Qt's default decoding skips characters outside the Base64 alphabet, so damaged
            // amplitudes never refuse the file.
            p->amplitudes = QByteArray::fromBase64(ce.text().toLatin1());
        }
    }
    // The only place where the File gets its record; each return above leaves d null.
    d = p;
}

// The non-const data() detaches: if another File shares the record, this one gets its own copy
// first. Setters must therefore write through the returned pointer, and the other File keeps its
// old values.
File::Private *File::ensureD()
{
    if (!d)
        d = new Private;
    return d.data();
}

QDomElement File::toXml(QDomDocument *doc) const
{
    // A file without hashes is still a file: a peer that announces no hash function is
    // offered its name and size.
    if (!d)
        return QDomElement();

    QDomElement el = doc->createElementNS(fileDescriptionNS, QStringLiteral("file"));
    if (d->date.isValid())
        appendFileChild(doc, el, dateTag, fileDateText(d->date));
    if (!d->desc.isEmpty())
        appendFileChild(doc, el, descTag, d->desc);
    for (const Hash &h : d->hashes) {
        const QDomElement he = h.toXml(doc);
        if (!he.isNull())
            el.appendChild(he);
    }
    if (!d->mediaType.isEmpty())
        appendFileChild(doc, el, mediaTypeTag, d->mediaType);
    if (!d->name.isEmpty())
        appendFileChild(doc, el, nameTag, d->name);
    if (d->size)
        appendFileChild(doc, el, sizeTag, QString::number(*d->size));
    // Either condition is enough: support alone writes an empty range element, and a range with a
    // bound is written even if support was not flagged.
    if (d->rangeSupported || d->range.isValid())
        el.appendChild(d->range.toXml(doc));
    if (d->thumbnail.isValid())
        el.appendChild(d->thumbnail.toXml(doc));
    if (!d->amplitudes.isEmpty()) {
        QDomElement a = doc->createElementNS(audioAmplitudesNS, amplitudesTag);
        appendTextNode(a, QString::fromLatin1(d->amplitudes.toBase64()));
        el.appendChild(a);
    }
    return el;
}

QDateTime File::date() const
{
    return d ? d->date : QDateTime();
}

QString File::description() const
{
    return d ? d->desc : QString();
}

QList<Hash> File::hashes() const
{
    return d ? d->hashes : QList<Hash>();
}

// An entry can name an algorithm without holding a value; only entries with data are returned, in
// their original order.
QList<Hash> File::computedHashes() const
{
    QList<Hash> computed;
    if (d) {
        for (const Hash &h : d->hashes) {
            if (!h.data().isEmpty())
                computed.append(h);
        }
    }
    return computed;
}

bool File::hasComputedHashes() const
{
    if (!d)
        return false;
    for (const Hash &h : d->hashes) {
        if (!h.data().isEmpty())
            return true;
    }
    return false;
}

// Unknown acts as a wildcard for the first entry. The entry returned may have no data, so a caller
// that wants to compare values must check that or use computedHashes.
Hash File::hash(Hash::Type type) const
{
    if (!d || d->hashes.isEmpty())
        return Hash();
    if (type == Hash::Unknown)
        return d->hashes.first();
    for (const Hash &h : d->hashes) {
        if (h.type() == type)
            return h;
    }
    return Hash();
}

QString File::mediaType() const
{
    return d ? d->mediaType : QString();
}

QString File::name() const
{
    return d ? d->name : QString();
}

std::optional<quint64> File::size() const
{
    return d ? d->size : std::nullopt;
}

Range File::range() const
{
    return d ? d->range : Range();
}

bool File::rangeSupported() const
{
    return d && d->rangeSupported;
}

Thumbnail File::thumbnail() const
{
    return d ? d->thumbnail : Thumbnail();
}

QByteArray File::amplitudes() const
{
    return d ? d->amplitudes : QByteArray();
}

void File::setDate(const QDateTime &date)
{
    ensureD()->date = date;
}

void File::setDescription(const QString &desc)
{
    ensureD()->desc = desc;
}

void File::setHashes(const QList<Hash> &hashes)
{
    ensureD()->hashes = hashes;
}

void File::addHash(const Hash &hash)
{
    ensureD()->hashes.append(hash);
}

void File::setMediaType(const QString &mediaType)
{
    ensureD()->mediaType = mediaType;
}

void File::setName(const QString &name)
{
    ensureD()->name = safeName(name);
}

void File::setSize(quint64 size)
{
    ensureD()->size = size;
}

// Setting even an empty Range marks ranges as supported, and no setter takes the mark back.
void File::setRange(const Range &range)
{
    Private *p = ensureD();
    p->range = range;
    p->rangeSupported = true;
}

void File::setThumbnail(const Thumbnail &thumb)
{
    ensureD()->thumbnail = thumb;
}

void File::setAmplitudes(const QByteArray &amplitudes)
{
    ensureD()->amplitudes = amplitudes;
}

QString File::safeName(const QString &name)
{
    // lastIndexOf gives -1 when a separator is absent, so a plain name is cut at 0 and kept whole.
    // "a/b\c.txt" gives "c.txt", and "dir/" gives an empty name, which the parser refuses.
    const qsizetype cut = qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const QString last = name.mid(cut + 1);
    if (last.isEmpty() || last == QLatin1String(".") || last == QLatin1String(".."))
        return QString();
    return last;
}

} // namespace XMPP::Jingle::FileTransfer
