#pragma once

#include <QtCore/QStringList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

#include <algorithm>

namespace BookmarkXml {

// The element of an XML text, read with namespaces; null when the text is not XML.
inline QDomElement parse(const QString &xml)
{
    QDomDocument document;
    if (!document.setContent(xml, true))
        return QDomElement();
    return document.documentElement();
}

// An element as one line that leaves out what XML leaves open: the order of attributes
// and the prefixes of names. Texts stay as they are.
inline QString canonical(const QDomElement &element)
{
    const auto named = [](const QDomNode &node) {
        const QString local = node.localName().isEmpty() ? node.nodeName() : node.localName();
        return node.namespaceURI().isEmpty() ? local : QStringLiteral("{%1}%2").arg(node.namespaceURI(), local);
    };
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes.append(QStringLiteral("%1=\"%2\"").arg(named(attribute), attribute.value()));
    }
    std::sort(attributes.begin(), attributes.end());
    QString out = QLatin1Char('<') + named(element);
    for (const QString &attribute : std::as_const(attributes))
        out += QLatin1Char(' ') + attribute;
    out += QLatin1Char('>');
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling()) {
        if (child.isElement())
            out += canonical(child.toElement());
        else if (child.isText())
            out += child.toText().data();
    }
    return out + QStringLiteral("</>");
}

// The children of the element with that local name, in any namespace.
inline QList<QDomElement> children(const QDomElement &element, const QString &localName)
{
    QList<QDomElement> found;
    for (QDomElement child = element.firstChildElement(); !child.isNull(); child = child.nextSiblingElement()) {
        if ((child.localName().isEmpty() ? child.tagName() : child.localName()) == localName)
            found.append(child);
    }
    return found;
}

} // namespace BookmarkXml
