#pragma once

#include <QtCore/QStringList>
#include <QtXml/QDomElement>

// An element as compact text with its attributes sorted (the DOM keeps no order of its
// own); a namespace is shown where it differs from the parent's. "(null)" for none.
inline QString written(const QDomElement &e, const QString &parentNS = QString())
{
    if (e.isNull())
        return QStringLiteral("(null)");
    QStringList head { e.tagName() };
    if (e.namespaceURI() != parentNS)
        head.append(QStringLiteral("xmlns=\"%1\"").arg(e.namespaceURI()));
    QStringList attributes;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        attributes.append(QStringLiteral("%1=\"%2\"").arg(a.name(), a.value()));
    }
    attributes.sort();
    head += attributes;
    QString inner;
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            inner += written(n.toElement(), e.namespaceURI());
        else if (n.isText())
            inner += n.nodeValue();
    }
    const QString open = QLatin1Char('<') + head.join(QLatin1Char(' '));
    if (inner.isEmpty())
        return open + QStringLiteral("/>");
    return open + QLatin1Char('>') + inner + QStringLiteral("</") + e.tagName() + QLatin1Char('>');
}
