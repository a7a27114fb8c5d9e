#include "jinglefiletransfer.h"

#include "protocol.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP::Jingle::FileTransfer {

class File::Private : public QSharedData {
public:
    QDateTime date;
    QString desc;
    QList<Hash> hashes;
    QString mediaType;
    QString name;
    quint64 size = 0;
    bool hasSize = false;
    Range range;
    Thumbnail thumbnail;
};

File::File() = default;
File::File(const File &other) = default;
File::~File() = default;
File &File::operator=(const File &other) = default;

File::File(const QDomElement &file)
{
    QDateTime date;
    QString mediaType;
    QString name;
    QString desc;
    quint64 size = 0;
    bool hasSize = false;
    Range range;
    QList<Hash> hashes;
    Thumbnail thumbnail;

    for (QDomElement ce = file.firstChildElement(); !ce.isNull(); ce = ce.nextSiblingElement()) {
        const QString tag = ce.tagName();
        if (tag == dateTag) {
            date = QDateTime::fromString(ce.text().trimmed(), Qt::ISODateWithMs);
            if (!date.isValid())
                return;
        } else if (tag == mediaTypeTag) {
            mediaType = ce.text();
        } else if (tag == nameTag) {
            name = ce.text();
        } else if (tag == sizeTag) {
            bool ok = false;
            size = ce.text().toULongLong(&ok);
            if (!ok)
                return;
            hasSize = true;
        } else if (tag == rangeTag) {
            bool ok = true;
            if (ce.hasAttribute(QStringLiteral("offset"))) {
                range.offset = ce.attribute(QStringLiteral("offset")).toULongLong(&ok);
                if (!ok)
                    return;
            }
            if (ce.hasAttribute(QStringLiteral("length"))) {
                range.length = ce.attribute(QStringLiteral("length")).toULongLong(&ok);
                if (!ok || !range.length)
                    return;
            }
            for (QDomElement he = ce.firstChildElement(QStringLiteral("hash")); !he.isNull();
                 he = he.nextSiblingElement(QStringLiteral("hash"))) {
                if (he.namespaceURI() != hashesNS)
                    continue;
                const Hash h(he);
                if (h.type() == Hash::Unknown)
                    return;
                range.hashes.append(h);
            }
        } else if (tag == descTag) {
            desc = ce.text();
        } else if (tag == QLatin1String("hash") || tag == QLatin1String("hash-used")) {
            if (ce.namespaceURI() != hashesNS)
                continue;
            const Hash h(ce);
            if (h.type() == Hash::Unknown)
                return;
            hashes.append(h);
        } else if (tag == thumbnailTag) {
            thumbnail = Thumbnail(ce);
        }
    }

    auto *p = new Private;
    p->date = date;
    p->desc = desc;
    p->hashes = hashes;
    p->mediaType = mediaType;
    p->name = name;
    p->size = size;
    p->hasSize = hasSize;
    p->range = range;
    p->thumbnail = thumbnail;
    d = p;
}

File::Private *File::ensureD()
{
    if (!d)
        d = new Private;
    return d.data();
}

bool File::isValid() const
{
    return d && (!d->hashes.isEmpty() || !d->name.isEmpty() || d->hasSize);
}

QDomElement File::toXml(QDomDocument *doc) const
{
    if (!d || d->hashes.isEmpty())
        return QDomElement();

    QDomElement el = doc->createElementNS(fileDescriptionNS, QStringLiteral("file"));
    auto addText = [&](const QString &tag, const QString &text) {
        QDomElement e = doc->createElement(tag);
        e.appendChild(doc->createTextNode(text));
        el.appendChild(e);
    };
    if (d->date.isValid())
        addText(dateTag, d->date.toUTC().toString(Qt::ISODate));
    if (!d->desc.isEmpty())
        addText(descTag, d->desc);
    for (const Hash &h : d->hashes)
        el.appendChild(h.toXml(doc));
    if (!d->mediaType.isEmpty())
        addText(mediaTypeTag, d->mediaType);
    if (!d->name.isEmpty())
        addText(nameTag, d->name);
    if (d->hasSize)
        addText(sizeTag, QString::number(d->size));
    if (d->range.isValid()) {
        QDomElement r = doc->createElement(rangeTag);
        if (d->range.offset)
            r.setAttribute(QStringLiteral("offset"), QString::number(d->range.offset));
        if (d->range.length)
            r.setAttribute(QStringLiteral("length"), QString::number(d->range.length));
        for (const Hash &h : d->range.hashes)
            r.appendChild(h.toXml(doc));
        el.appendChild(r);
    }
    if (d->thumbnail.isValid())
        el.appendChild(d->thumbnail.toXml(doc));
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

QString File::mediaType() const
{
    return d ? d->mediaType : QString();
}

QString File::name() const
{
    return d ? d->name : QString();
}

quint64 File::size() const
{
    return d ? d->size : 0;
}

bool File::hasSize() const
{
    return d && d->hasSize;
}

Range File::range() const
{
    return d ? d->range : Range();
}

Thumbnail File::thumbnail() const
{
    return d ? d->thumbnail : Thumbnail();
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

void File::setDate(const QDateTime &date)
{
    ensureD()->date = date;
}

void File::setDescription(const QString &desc)
{
    ensureD()->desc = desc;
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
    ensureD()->name = name;
}

void File::setSize(quint64 size)
{
    ensureD()->size = size;
    d->hasSize = true;
}

void File::setRange(const Range &range)
{
    ensureD()->range = range;
}

void File::setThumbnail(const Thumbnail &thumb)
{
    ensureD()->thumbnail = thumb;
}

} // namespace XMPP::Jingle::FileTransfer
