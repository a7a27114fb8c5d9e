#pragma once

#include <QtCore/QStringList>
#include <QtXml/QDomDocument>

// The document's XML with each element's attributes in name order: the DOM keeps them in
// no fixed order, so two equal documents may print differently.
inline QString canonicalXml(const QDomNode &node)
{
    if (node.isDocument())
        return canonicalXml(node.toDocument().documentElement());
    if (node.isText() || node.isCDATASection())
        return node.nodeValue().toHtmlEscaped();
    if (!node.isElement())
        return QString();
    const QDomElement element = node.toElement();
    QStringList attributes;
    const QDomNamedNodeMap map = element.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr attribute = map.item(i).toAttr();
        attributes.append(
            attribute.name() + QStringLiteral("=\"") + attribute.value().toHtmlEscaped() + QLatin1Char('"'));
    }
    attributes.sort();
    QString text = QLatin1Char('<') + element.tagName();
    for (const QString &attribute : std::as_const(attributes))
        text += QLatin1Char(' ') + attribute;
    text += QLatin1Char('>');
    for (QDomNode child = element.firstChild(); !child.isNull(); child = child.nextSibling())
        text += canonicalXml(child);
    return text + QStringLiteral("</") + element.tagName() + QLatin1Char('>');
}
