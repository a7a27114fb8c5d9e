#include "streamtranscript.h"

#include <streamparser.h>
#include <testregistry.h>

#include <QtCore/QTextStream>
#include <QtTest/QTest>
#include <QtXml/QDomElement>

using XMPP::StreamParser;

namespace {

QString describe(const StreamParser::Event &e)
{
    QString out = QString::number(e.type()) + QLatin1Char(' ') + e.namespaceURI() + QLatin1Char(' ') + e.localName();
    if (e.type() == StreamParser::Event::Element) {
        QTextStream ts(&out);
        ts << ' ';
        e.element().save(ts, 0);
    }
    return out;
}

QStringList drain(StreamParser &p)
{
    QStringList out;
    for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext())
        out += describe(e);
    return out;
}

} // namespace

class TestStreamParser : public QObject {
    Q_OBJECT
private slots:
    void byteByByteEqualsWholeChunks()
    {
        const QByteArray data = serverTranscript();

        StreamParser whole;
        whole.appendData(data);
        const QStringList expected = drain(whole);

        StreamParser bytes;
        QStringList got;
        for (int i = 0; i < data.size(); ++i) {
            bytes.appendData(data.mid(i, 1));
            got += drain(bytes);
        }
        QCOMPARE(got, expected);

        StreamParser odd;
        QStringList gotOdd;
        for (int i = 0; i < data.size(); i += 7) {
            odd.appendData(data.mid(i, 7));
            gotOdd += drain(odd);
        }
        QCOMPARE(gotOdd, expected);

        // open, features, iq, enabled, message, presence, r, iq, a, close
        QCOMPARE(expected.size(), 10);
        QVERIFY(expected.first().startsWith(QLatin1String("0 http://etherx.jabber.org/streams stream")));
        QVERIFY(expected.last().startsWith(QLatin1String("1 http://etherx.jabber.org/streams stream")));
    }

    void featuresKeepNamespaceWithoutPrefixAndLangKeepsXmlPrefix()
    {
        StreamParser p;
        p.appendData(serverTranscript());
        QList<QDomElement> elements;
        for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext())
            if (e.type() == StreamParser::Event::Element)
                elements += e.element();
        QCOMPARE(elements.at(0).localName(), QStringLiteral("features"));
        QCOMPARE(elements.at(0).namespaceURI(), QStringLiteral("http://etherx.jabber.org/streams"));
        QVERIFY(elements.at(0).prefix().isEmpty());

        QDomElement message = elements.at(3);
        QCOMPARE(message.namespaceURI(), QStringLiteral("jabber:client"));
        const QDomAttr lang
            = message.attributeNodeNS(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang"));
        QCOMPARE(lang.value(), QStringLiteral("de"));
        QCOMPARE(lang.prefix(), QStringLiteral("xml"));
        QCOMPARE(message.firstChildElement().text(),
            QString::fromUtf8("Gr\xc3\xbc\xc3\x9f dich & <tsch\xc3\xbcss> \xf0\x9f\x98\x80"));
    }

    void partialTagWaitsForClosingBracket()
    {
        StreamParser p;
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'");
        QVERIFY(p.readNext().isNull());
        p.appendData(">");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        QCOMPARE(StreamParser::Event().type(), -1);
    }

    void bytesAfterLastTagStayUnparsed()
    {
        StreamParser p;
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>");
        p.appendData("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>\x16\x03\x01garbage");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::Element));
        QCOMPARE(p.unparsedData(), QByteArray("\x16\x03\x01garbage"));
    }

    void selfClosingRootOpensAndCloses()
    {
        StreamParser p;
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'/>");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentClose));
    }

    void malformedMarkupGivesError()
    {
        StreamParser p;
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'><a></b>");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        const StreamParser::Event e = p.readNext();
        QCOMPARE(e.type(), int(StreamParser::Event::Error));
        QVERIFY(!e.isLimitExceeded());
    }

    void overLongElementEndsWithLimitError_data()
    {
        QTest::addColumn<QByteArray>("tail");
        QTest::newRow("long text inside an element") << QByteArray(4096, 'x') + "<b/>";
        QTest::newRow("no closing bracket at all") << QByteArray(4096, 'y');
    }

    void overLongElementEndsWithLimitError()
    {
        QFETCH(QByteArray, tail);
        StreamParser p;
        p.setLimits(1024, 1024);
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'><message>");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        for (int i = 0; i < tail.size(); i += 256)
            p.appendData(tail.mid(i, 256));
        StreamParser::Event e = p.readNext();
        QCOMPARE(e.type(), int(StreamParser::Event::Error));
        QVERIFY(e.isLimitExceeded());
        QVERIFY(p.unparsedData().isEmpty());
        // Once failed, further bytes are not kept.
        p.appendData(QByteArray(4096, 'z'));
        QVERIFY(p.unparsedData().isEmpty());
    }

    void stanzaOfTooManyNodesEndsWithLimitError_data()
    {
        QTest::addColumn<QByteArray>("node");
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("refused");
        const int most = StreamParser::DefaultMaxElementNodes;
        // The message element itself is one node.
        QTest::newRow("empty elements at the limit") << QByteArray("<a/>") << most - 1 << false;
        QTest::newRow("empty elements past the limit") << QByteArray("<a/>") << most << true;
        QTest::newRow("text runs between elements") << QByteArray("x<a/>") << most / 2 << true;
        QTest::newRow("attributes") << QByteArray("<a b='' c='' d=''/>") << most / 4 << true;
    }

    void stanzaOfTooManyNodesEndsWithLimitError()
    {
        QFETCH(QByteArray, node);
        QFETCH(int, count);
        QFETCH(bool, refused);
        StreamParser p;
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'><message>");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        p.appendData(node.repeated(count) + "</message>");
        const StreamParser::Event e = p.readNext();
        if (refused) {
            QCOMPARE(e.type(), int(StreamParser::Event::Error));
            QVERIFY(e.isLimitExceeded());
        } else {
            QCOMPARE(e.type(), int(StreamParser::Event::Element));
            QCOMPARE(e.element().childNodes().count(), count);
        }
    }
};

KIVORA_TEST(TestStreamParser)
#include "tst_streamparser.moc"
