/*
 * Converts a Thumbnail to and from its XML element. The image bytes are never written, so a
 * receiver gets just the address, type and size.
 */
#include "thumbnail.h"

namespace XMPP {

static const QString thumbsNS = QStringLiteral("urn:xmpp:thumbs:1");

Thumbnail::Thumbnail(const QByteArray &data_, const QString &mimeType_, quint32 width_, quint32 height_)
    : data(data_)
    , mimeType(mimeType_)
    , width(width_)
    , height(height_)
{
}

Thumbnail::Thumbnail(const QDomElement &el)
{
    // A foreign element leaves the address empty, so isValid() is false.
    if (el.namespaceURI() != thumbsNS)
        return;
    uri = QUrl(el.attribute(QStringLiteral("uri")), QUrl::StrictMode);
    // Older peers, this program's own among them, wrote the type as "mime-type".
    mimeType = el.attribute(QStringLiteral("media-type"), el.attribute(QStringLiteral("mime-type")));
    // A missing or malformed number reads as 0, meaning unknown.
    width = el.attribute(QStringLiteral("width")).toUInt();
    height = el.attribute(QStringLiteral("height")).toUInt();
}

QDomElement Thumbnail::toXml(QDomDocument *doc) const
{
    QDomElement el = doc->createElementNS(thumbsNS, QStringLiteral("thumbnail"));
    el.setAttribute(QStringLiteral("uri"), uri.toString(QUrl::FullyEncoded));
    el.setAttribute(QStringLiteral("media-type"), mimeType);
    // The size is written whole or not at all.
    if (width && height) {
        el.setAttribute(QStringLiteral("width"), width);
        el.setAttribute(QStringLiteral("height"), height);
    }
    return el;
}

} // namespace XMPP
