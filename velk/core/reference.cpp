/*
 * Keeps a reference to a URI, optionally with a text span, an anchor and a shared file, and
 * converts it from and to XML. The data is created on demand: a default-built object has none, and
 * its getters then answer with defaults. Copies share one data block until a setter writes through
 * the pointer, which detaches it first. Spans count code points while QString counts UTF-16 units,
 * so the two static helpers translate between them. fromXml checks everything in local variables
 * before it stores anything, and toXml writes what fromXml accepts for media sources.
 */
#include "reference.h"

#include "protocol.h"

#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

class Reference::Private : public QSharedData {
public:
    // These defaults match what the getters return when there is no data at all, so the two states
    // read alike. For begin and end, -1 means "no span".
    Reference::Type type = Reference::Mention;
    QString uri;
    QString anchor;
    int begin = -1;
    int end = -1;
    MediaSharing mediaSharing;
};

// The getters return references, so they need objects that outlive the call for the case without
// data.
static const QString emptyString;
static const MediaSharing emptyMediaSharing;

Reference::Reference() = default;

Reference::Reference(Type type, const QString &uri)
    : d(new Private)
{
    d->type = type;
    d->uri = uri;
}

// Defined here and not in the header because QSharedDataPointer needs the complete Private class
// to copy or delete it.
Reference::~Reference() = default;
Reference::Reference(const Reference &other) = default;
Reference &Reference::operator=(const Reference &other) = default;

Reference::Type Reference::type() const
{
    return d ? d->type : Mention;
}

const QString &Reference::uri() const
{
    return d ? d->uri : emptyString;
}

// On a default-built reference this creates the data, so isValid() becomes true while uri() is
// still empty. An end given as -1 is left out by toXml, and likewise begin.
void Reference::setRange(int begin, int end)
{
    if (!d)
        d = new Private;
    d->begin = begin;
    d->end = end;
}

// A surrogate without its partner counts as one. For "a", an emoji stored as two units, and "b",
// the size is 4 and the result 3.
int Reference::codePointCount(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); ++i, ++count) {
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
    }
    return count;
}

// Each round steps over one code point, two units for a pair. In "a", a two-unit emoji, "b", index
// 2 gives position 3, index 3 gives 4 (the size), and index 4 gives -1.
qsizetype Reference::utf16Index(const QString &text, int codePoint)
{
    if (codePoint < 0)
        return -1;
    qsizetype i = 0;
    for (int n = 0; n < codePoint; ++n) {
        if (i >= text.size())
            return -1;
        if (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        ++i;
    }
    return i;
}

int Reference::begin() const
{
    return d ? d->begin : -1;
}

int Reference::end() const
{
    return d ? d->end : -1;
}

const QString &Reference::anchor() const
{
    return d ? d->anchor : emptyString;
}

void Reference::setAnchor(const QString &anchor)
{
    if (!d)
        d = new Private;
    d->anchor = anchor;
}

void Reference::setMediaSharing(const MediaSharing &ms)
{
    if (!d)
        d = new Private;
    d->mediaSharing = ms;
}

const MediaSharing &Reference::mediaSharing() const
{
    return d ? d->mediaSharing : emptyMediaSharing;
}

bool Reference::fromXml(const QDomElement &e)
{
    const QString type = e.attribute(QStringLiteral("type"));
    const QString uri = e.attribute(QStringLiteral("uri"));
    const QString beginText = e.attribute(QStringLiteral("begin"));
    const QString endText = e.attribute(QStringLiteral("end"));
    const QString anchor = e.attribute(QStringLiteral("anchor"));

    // A missing attribute reads as an empty string, so this covers both absent and empty ones.
    if (type.isEmpty() || uri.isEmpty())
        return false;

    Type t;
    if (type == QLatin1String("data"))
        t = Data;
    else if (type == QLatin1String("mention"))
        t = Mention;
    else
        return false;

    int begin = -1;
    int end = -1;
    bool ok = true;
    if (!beginText.isEmpty()) {
        begin = beginText.toInt(&ok);
        if (!ok)
            return false;
    }
    if (!endText.isEmpty()) {
        end = endText.toInt(&ok);
        if (!ok)
            return false;
    }
    // An equal begin and end pass as an empty span. Together with the next two checks, 3 to 8 is
    // accepted, 8 to 3 is not, and neither is a begin or an end standing alone.
    if (begin >= 0 && end >= 0 && end < begin)
        return false;
    if (end >= 0 && begin == -1)
        return false;
    if (end == -1 && begin >= 0)
        return false;

    MediaSharing ms;
    const QDomElement msEl = e.firstChildElement(QStringLiteral("media-sharing"));
    // An element of this name in another namespace is ignored, but one in the right namespace must
    // be complete or the whole reference is refused.
    if (!msEl.isNull() && msEl.namespaceURI() == simsNS) {
        const QDomElement fileEl = msEl.firstChildElement(QStringLiteral("file"));
        const QDomElement sourcesEl = msEl.firstChildElement(QStringLiteral("sources"));
        if (fileEl.isNull() || sourcesEl.isNull() || fileEl.namespaceURI() != fileDescriptionNS)
            return false;

        ms.file = Jingle::FileTransfer::File(fileEl);
        if (ms.file.isNull() || !ms.file.hasComputedHashes())
            return false;

        for (QDomElement src = sourcesEl.firstChildElement(QStringLiteral("reference")); !src.isNull();
             src = src.nextSiblingElement(QStringLiteral("reference"))) {
            if (src.namespaceURI() != referenceNS)
                continue;
            Reference srcRef;
            // Each source is parsed by this same method, so it must have a type and a uri of its
            // own. Just the uri is kept, and one bad source fails the outer reference too.
            if (!srcRef.fromXml(src))
                return false;
            ms.sources.append(srcRef.uri());
        }
        // With this and the file check above, an accepted media-sharing element always satisfies
        // MediaSharing::isValid(), which toXml asks before writing it.
        if (ms.sources.isEmpty())
            return false;
    }

    // Reached only after all checks passed, so a failed parse leaves the object unchanged. Every
    // field is then overwritten, and an earlier shared file does not survive an element without
    // one.
    if (!d)
        d = new Private;
    d->type = t;
    d->uri = uri;
    d->begin = begin;
    d->end = end;
    d->anchor = anchor;
    d->mediaSharing = ms;
    return true;
}

QDomElement Reference::toXml(QDomDocument *doc) const
{
    if (!d)
        return QDomElement();

    QDomElement root = doc->createElementNS(referenceNS, QStringLiteral("reference"));
    root.setAttribute(QStringLiteral("uri"), d->uri);
    root.setAttribute(QStringLiteral("type"), d->type == Data ? QStringLiteral("data") : QStringLiteral("mention"));

    if (d->mediaSharing.isValid()) {
        QDomElement msEl = doc->createElementNS(simsNS, QStringLiteral("media-sharing"));
        msEl.appendChild(d->mediaSharing.file.toXml(doc));
        QDomElement sourcesEl = doc->createElement(QStringLiteral("sources"));
        for (const QString &s : d->mediaSharing.sources) {
            QDomElement src = doc->createElementNS(referenceNS, QStringLiteral("reference"));
            src.setAttribute(QStringLiteral("uri"), s);
            // The type is required by fromXml, so leaving it out would make the written source
            // unreadable for it.
            src.setAttribute(QStringLiteral("type"), QStringLiteral("data"));
            sourcesEl.appendChild(src);
        }
        msEl.appendChild(sourcesEl);
        root.appendChild(msEl);
    }

    if (d->begin != -1)
        root.setAttribute(QStringLiteral("begin"), d->begin);
    if (d->end != -1)
        root.setAttribute(QStringLiteral("end"), d->end);
    if (!d->anchor.isEmpty())
        root.setAttribute(QStringLiteral("anchor"), d->anchor);
    return root;
}

} // namespace XMPP
