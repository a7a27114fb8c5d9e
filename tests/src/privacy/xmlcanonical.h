#pragma once

#include <QtCore/QStringList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

namespace {

// An element as text with its attributes sorted, since QDom keeps them in no fixed order.
inline QString canonical(const QDomElement &e)
{
    QStringList attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        attributes.append(QStringLiteral(" %1=\"%2\"").arg(a.name(), a.value()));
    }
    attributes.sort();
    QString children;
    for (QDomElement c = e.firstChildElement(); !c.isNull(); c = c.nextSiblingElement())
        children += canonical(c);
    return QStringLiteral("<%1%2>%3</%1>").arg(e.tagName(), attributes.join(QString()), children);
}

inline QString canonical(const QString &xml)
{
    QDomDocument doc;
    doc.setContent(xml);
    return canonical(doc.documentElement());
}

} // namespace
