#pragma once

#include "xmlprint.h"

#include <QtCore/QFile>
#include <QtCore/QStringList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// The base namespace of the stanzas the tests build and read, as in a client stream.
inline const QString clientNS = QStringLiteral("jabber:client");

// Parses XML with namespaces, as the stream does; the document must outlive the element.
inline QDomElement parseXml(QDomDocument &doc, const QString &xml)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}

// A comparable text of an element: names with namespaces, sorted attributes,
// trimmed text; white space between elements does not count.
inline QString canonicalXml(const QDomElement &e)
{
    QString out = QLatin1Char('{') + e.namespaceURI() + QLatin1Char('}') + e.localName();
    QStringList attrs;
    const QDomNamedNodeMap map = e.attributes();
    for (int i = 0; i < map.count(); ++i) {
        const QDomAttr a = map.item(i).toAttr();
        attrs += QLatin1Char('{') + a.namespaceURI() + QLatin1Char('}') + a.localName() + QLatin1Char('=') + a.value();
    }
    attrs.sort();
    out += QLatin1Char('[') + attrs.join(QLatin1Char(' ')) + QLatin1Char(']');
    for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
        if (n.isElement())
            out += QLatin1Char('\n') + canonicalXml(n.toElement());
        else if (n.isText() && !n.nodeValue().trimmed().isEmpty())
            out += QLatin1Char('"') + n.nodeValue() + QLatin1Char('"');
    }
    return out + QStringLiteral("\n/") + e.localName();
}

// Serialises the element as the client stream would and parses it again, so that
// elements without a namespace of their own get their parent's.
inline QDomElement overTheWire(QDomDocument &doc, const QDomElement &e)
{
    const QString text
        = QStringLiteral("<stream xmlns='jabber:client'>") + XMPP::xmlToString(e) + QStringLiteral("</stream>");
    doc.setContent(text, true);
    return doc.documentElement().firstChildElement();
}

inline QString testDataFile(const QString &name)
{
    // Found through the source folder CTest names: __FILE__ may be relative under ccache.
    QFile f(qEnvironmentVariable("KIVORA_SOURCE_DIR") + QStringLiteral("/tests/velk/core/data/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromUtf8(f.readAll());
}
