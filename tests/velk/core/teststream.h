#pragma once

#include "stream.h"

#include <QtCore/QList>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// A stream stand-in: stanzas are built in its document and written ones are kept.
class TestStream : public XMPP::Stream {
    Q_OBJECT
public:
    QDomDocument &doc() const override { return m_doc; }
    QString baseNS() const override { return QStringLiteral("jabber:client"); }
    void write(const XMPP::Stanza &stanza) override { written.append(stanza.element()); }

    QList<QDomElement> written;

private:
    mutable QDomDocument m_doc;
};

// Parses XML with namespaces, as the stream does; the document must outlive the element.
inline QDomElement parseXml(QDomDocument &doc, const QString &xml)
{
    doc.setContent(xml, true);
    return doc.documentElement();
}
