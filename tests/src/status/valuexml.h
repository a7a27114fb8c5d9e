#pragma once

#include <QtTest/QTest>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// Reads one element from its text and writes values back as compact text, so the value
// tests compare what goes out on the wire.
namespace ValueXml {

inline QDomElement parse(const QString &xml)
{
    QDomDocument doc;
    QString error;
    if (!doc.setContent(xml, true, &error))
        qWarning("unreadable test XML: %s", qPrintable(error));
    // The element shares the document's data, which lives as long as the element does.
    return doc.documentElement();
}

template<typename Value> QString write(const Value &value)
{
    QDomDocument doc;
    doc.appendChild(value.toXml(doc));
    return doc.toString(-1).trimmed();
}

} // namespace ValueXml
