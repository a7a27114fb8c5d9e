/*
 * Keeps a vCard as a deep copy of the element it was read from and writes it out as a new tree in
 * the caller's document. fromXml() fills the private document, and toXml() rebuilds the fields
 * from it through copyChildren(). Copies of a VCard share the same private data.
 */
#include "vcard.h"

#include <QtCore/QSharedData>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace XMPP {

static const QString vcardNS = QStringLiteral("vcard-temp");

class VCard::Private : public QSharedData {
public:
    // The vCard's own document, so the value outlives the element it came from.
    QDomDocument doc;
    QDomElement card;
};

VCard::VCard() = default;
VCard::VCard(const VCard &other) = default;
VCard &VCard::operator=(const VCard &other) = default;
VCard::~VCard() = default;

bool VCard::isNull() const
{
    // A default-made VCard has no private data at all, so d must be tested first.
    return !d || d->card.isNull();
}

VCard VCard::fromXml(const QDomElement &e)
{
    VCard v;
    // The tag is compared without regard to case, so "vCard" and "VCARD" both pass; anything else
    // gives a null VCard.
    if (e.tagName().toUpper() != QLatin1String("VCARD"))
        return v;
    v.d = new Private;
    v.d->card = v.d->doc.importNode(e, true).toElement();
    v.d->doc.appendChild(v.d->card);
    return v;
}

// Recreates elements, attributes and text recursively, since nodes of one document must not simply
// be appended to another. CDATA becomes plain text, and comments are left out.
static void copyChildren(QDomDocument *doc, const QDomNode &from, QDomNode to)
{
    for (QDomNode n = from.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement()) {
            const QDomElement src = n.toElement();
            // Fields without a namespace of their own belong to the vCard's.
            const QString ns = src.namespaceURI().isEmpty() ? vcardNS : src.namespaceURI();
            QDomElement dst = doc->createElementNS(ns, src.tagName());
            const QDomNamedNodeMap attrs = src.attributes();
            for (int i = 0; i < attrs.count(); ++i) {
                const QDomAttr a = attrs.item(i).toAttr();
                dst.setAttribute(a.name(), a.value());
            }
            copyChildren(doc, src, dst);
            to.appendChild(dst);
        } else if (n.isText() || n.isCDATASection()) {
            to.appendChild(doc->createTextNode(n.nodeValue()));
        }
    }
}

QDomElement VCard::toXml(QDomDocument *doc) const
{
    QDomElement v = doc->createElementNS(vcardNS, QStringLiteral("vCard"));
    // A null VCard still yields an empty vCard element.
    if (!isNull())
        copyChildren(doc, d->card, v);
    return v;
}

} // namespace XMPP
