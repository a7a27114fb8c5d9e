#pragma once

#include "client.h"
#include "stream.h"
#include "streamparser.h"

#include <QtCore/QList>
#include <QtCore/QQueue>
#include <QtXml/QDomDocument>
#include <QtXml/QDomElement>

// An in-memory stream: the test feeds received stanzas as XML text and reads
// back what the session wrote.
class SessionStream : public XMPP::Stream {
    Q_OBJECT
public:
    QDomDocument &doc() const override { return m_doc; }
    QString baseNS() const override { return QStringLiteral("jabber:client"); }
    bool stanzaAvailable() const override { return !incoming.isEmpty(); }
    XMPP::Stanza read() override { return incoming.isEmpty() ? XMPP::Stanza() : incoming.dequeue(); }
    void write(const XMPP::Stanza &stanza) override { written.append(stanza.element()); }

    // Parses one stanza (default namespace jabber:client) as the client stream does, so
    // that messages reach the session as read, and reports it.
    void receive(const QString &xml)
    {
        XMPP::StreamParser parser;
        parser.appendData(
            "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>" + xml.toUtf8());
        for (XMPP::StreamParser::Event e = parser.readNext(); !e.isNull(); e = parser.readNext()) {
            if (e.type() != XMPP::StreamParser::Event::Element)
                continue;
            lastParsed = e.parsedElement();
            incoming.enqueue(createStanza(lastParsed));
            emit readyRead();
            return;
        }
    }

    // The same as a tree, the way every stanza was handed on before.
    void receiveTree(const QString &xml)
    {
        QDomDocument in;
        in.setContent(QStringLiteral("<stream xmlns='jabber:client'>%1</stream>").arg(xml), true);
        const QDomElement e = m_doc.importNode(in.documentElement().firstChildElement(), true).toElement();
        incoming.enqueue(createStanza(e));
        emit readyRead();
    }

    QDomElement takeWritten() { return written.isEmpty() ? QDomElement() : written.takeFirst(); }

    QList<QDomElement> written;
    // What the parser kept of the last stanza received; its tree is built only if
    // someone asked for it.
    XMPP::ParsedElement lastParsed;

private:
    mutable QDomDocument m_doc;
    QQueue<XMPP::Stanza> incoming;
};

// A started session of juliet@example.com/balcony over an in-memory stream.
struct SessionFixture {
    SessionFixture()
    {
        client.setStream(&stream);
        client.start(
            QStringLiteral("example.com"), QStringLiteral("juliet"), QStringLiteral("pw"), QStringLiteral("balcony"));
    }

    SessionStream stream;
    XMPP::Client client;
};
