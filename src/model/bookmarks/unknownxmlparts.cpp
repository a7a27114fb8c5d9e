/*
 * Collects the attributes and child elements a reader does not know and puts them on another
 * element later. They hang on a root element in a private document, which holder() creates when
 * the first part is kept; writeTo() copies from it, so the same parts can be written more than
 * once.
 */
#include "unknownxmlparts.h"

#include <QtXml/QDomElement>

namespace {

// setAttributeNS() takes the prefix as part of the name: prefix xml and local name lang give
// xml:lang. Attributes made without namespace handling have an empty local name and use name() as
// it is.
QString qualifiedName(const QDomAttr &attribute)
{
    if (attribute.prefix().isEmpty() || attribute.localName().isEmpty())
        return attribute.name();
    return attribute.prefix() + QLatin1Char(':') + attribute.localName();
}

void copyAttribute(QDomElement &to, const QDomAttr &attribute)
{
    if (attribute.namespaceURI().isEmpty())
        to.setAttribute(attribute.name(), attribute.value());
    else
        to.setAttributeNS(attribute.namespaceURI(), qualifiedName(attribute), attribute.value());
}

} // namespace

UnknownXmlParts UnknownXmlParts::of(
    const QDomElement &element, const QStringList &knownAttributes, const QStringList &knownChildren)
{
    UnknownXmlParts parts;
    const QDomNamedNodeMap attributes = element.attributes();
    for (int i = 0; i < attributes.count(); ++i) {
        const QDomAttr attribute = attributes.item(i).toAttr();
        // A known name counts only without a namespace; a jid attribute from some other namespace
        // is kept.
        if (attribute.namespaceURI().isEmpty() && knownAttributes.contains(attribute.name()))
            continue;
        // The parser's namespace declarations are no attributes of the element.
        if (attribute.name() == QLatin1String("xmlns") || attribute.prefix() == QLatin1String("xmlns"))
            continue;
        QDomElement kept = parts.holder();
        copyAttribute(kept, attribute);
    }
    parts.keepChildren(element, knownChildren);
    return parts;
}

UnknownXmlParts UnknownXmlParts::ofChildren(const QList<QDomElement> &elements, const QStringList &knownChildren)
{
    UnknownXmlParts parts;
    for (const QDomElement &element : elements)
        parts.keepChildren(element, knownChildren);
    return parts;
}

void UnknownXmlParts::keepChildren(const QDomElement &element, const QStringList &knownChildren)
{
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if (knownChildren.contains(child.tagName()))
            continue;
        // The import makes a deep copy. Appending the child itself would move it out of the source
        // element and cut the loop short.
        holder().appendChild(holder().ownerDocument().importNode(child, true));
    }
}

QDomElement UnknownXmlParts::holder()
{
    if (document.documentElement().isNull()) {
        const QDomElement kept = document.createElement(QStringLiteral("kept"));
        document.appendChild(kept);
    }
    return document.documentElement();
}

bool UnknownXmlParts::isEmpty() const
{
    const QDomElement kept = document.documentElement();
    return kept.isNull() || (!kept.hasAttributes() && !kept.hasChildNodes());
}

void UnknownXmlParts::writeTo(QDomElement &element) const
{
    const QDomElement kept = document.documentElement();
    if (kept.isNull())
        return;
    const QDomNamedNodeMap attributes = kept.attributes();
    // An attribute of the same name on the target is replaced, so a reader must list as known the
    // names it writes itself.
    for (int i = 0; i < attributes.count(); ++i)
        copyAttribute(element, attributes.item(i).toAttr());
    QDomDocument target = element.ownerDocument();
    for (QDomElement child = kept.firstChildElement(); !child.isNull(); child = child.nextSiblingElement())
        element.appendChild(target.importNode(child, true));
}
