/*
 * Checks the XMPP stream parser from the byte level up to the stanzas and messages read from its
 * elements. Helpers in the unnamed namespace build stream text, push it through appendData in
 * chunks of a chosen size and turn the events from readNext into strings, so that runs with
 * different chunking can be compared as plain lists. After an append, readNext is called until it
 * returns a null event, which means that more bytes are needed. Limits, announced replies and the
 * permission to drop are set before the first bytes go in. Other tests compare what is read
 * straight from a ParsedElement with what its built DOM tree gives.
 */
#include "streamtranscript.h"

#include "url.h"

#include <message.h>
#include <stanza.h>
#include <streamparser.h>
#include <testregistry.h>
#include <xmlprint.h>

#include <QtCore/QByteArrayList>
#include <QtCore/QRegularExpression>
#include <QtCore/QTextStream>
#include <QtTest/QTest>
#include <QtXml/QDomElement>

#include <limits>

using XMPP::StreamParser;

namespace {

// One event as one line: type number, namespace, local name and, for an element, its XML. Element
// events leave namespace and name empty, so such a line starts with "2", three spaces and the tag;
// answersToOurRequestsMayBeLarge relies on that prefix. Types 0 and 1 are the opening and the
// closing of the stream.
QString describe(const StreamParser::Event &e)
{
    QString out = QString::number(e.type()) + QLatin1Char(' ') + e.namespaceURI() + QLatin1Char(' ') + e.localName();
    if (e.type() == StreamParser::Event::Element) {
        // The text stream appends to out, so the XML lands behind the names already written.
        QTextStream ts(&out);
        ts << ' ';
        e.element().save(ts, 0);
    }
    return out;
}

// Reads until the null event, which says only that nothing complete is left for now. It can
// therefore be called again after each append, and the lists joined in order give the events of
// the whole input.
QStringList drain(StreamParser &p)
{
    QStringList out;
    for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext())
        out += describe(e);
    return out;
}

// An opening tag without its end tag, 85 bytes long. It makes jabber:client the default namespace,
// so unprefixed stanzas after it belong there. Tests that need a message without a header cut
// these 85 bytes off messageStream(1).
const QByteArray streamHeader = "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";

// A stream of numbered messages, 491 bytes each, with non-ASCII text so that bytes and
// characters differ.
QByteArray messageStream(int count)
{
    // One header, then count messages and no closing tag, so the parser yields count + 1 events:
    // the opening and one element per message.
    QByteArray out = streamHeader;
    for (int i = 0; i < count; ++i) {
        // The id is padded to six digits, which keeps the length fixed up to 999999. Message 7
        // gets the id 000007.
        QByteArray m = "<message from='a@b.example/c' id='" + QByteArray::number(i).rightJustified(6, '0')
            + "'><body>Gr\xc3\xbc\xc3\x9f \xf0\x9f\x98\x80 ";
        // Fills the message up to 491 bytes: the part before the filler takes 60 bytes and the two
        // end tags take 17, which leaves 414 times x. A change to the opening part shifts only the
        // filler, as long as that part stays below 474 bytes.
        m += QByteArray(491 - m.size() - 17, 'x') + "</body></message>";
        out += m;
    }
    return out;
}

// Feeds data in chunks of the given size (0: whole), reading after each; stops at an
// error, which ends the list as "limit" or "error".
QStringList parseInChunks(StreamParser &p, const QByteArray &data, int chunk)
{
    QStringList out;
    // A chunk of 0 becomes one step over all data. For empty data the step is 0 too, but then the
    // loop is not entered, so it cannot spin.
    const int step = chunk > 0 ? chunk : int(data.size());
    for (int i = 0; i < data.size(); i += step) {
        p.appendData(data.mid(i, step));
        // Reading after each append, rather than once at the end, is what shows events that come
        // too early or get lost at a chunk border.
        for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext()) {
            if (e.type() == StreamParser::Event::Error) {
                out += e.isLimitExceeded() ? QStringLiteral("limit") : QStringLiteral("error");
                return out;
            }
            out += describe(e);
        }
    }
    return out;
}

// An iq with a roster payload of roughly payloadBytes bytes. One item is exactly 25 bytes long, so
// 20000 gives 800 items and 1000 gives 40; a remainder is rounded down. The tags around the items
// come on top, which matters for sizes close to a limit. If the item text changes, the divisor
// must change with it.
QByteArray iq(const QByteArray &type, const QByteArray &id, int payloadBytes)
{
    return "<iq type='" + type + "' id='" + id + "'><query xmlns='jabber:iq:roster'>"
        + QByteArray("<item jid='x@y.example'/>").repeated(payloadBytes / 25) + "</query></iq>";
}

// The single element of a stream carrying xml, fed in chunks of the given size (0:
// whole); null when the parser reports an error.
QDomElement parseElement(const QByteArray &xml, int chunk, bool *failed)
{
    // The parser is local, so the element handed back has to outlive it. Without an error and
    // without an element the result is null as well, which is why failure is reported through the
    // flag. That flag does not tell a passed limit from malformed markup.
    StreamParser p;
    const QByteArray data = streamHeader + xml;
    const int step = chunk > 0 ? chunk : int(data.size());
    QDomElement out;
    *failed = false;
    for (int i = 0; i < data.size(); i += step) {
        p.appendData(data.mid(i, step));
        for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext()) {
            if (e.type() == StreamParser::Event::Error) {
                *failed = true;
                return QDomElement();
            }
            if (e.type() == StreamParser::Event::Element)
                out = e.element();
        }
    }
    return out;
}

// A roster answer of count items with white space between them, as servers may
// indent, and an error element after the items for an error answer.
QByteArray rosterAnswer(const QByteArray &type, const QByteArray &id, int count)
{
    // The line break after the query tag and after each item makes white-space text around the
    // items: 300 items stand between 301 text nodes, 601 children in all. Tests that count the
    // children left in the payload depend on this layout.
    QByteArray out = "<iq type='" + type + "' id='" + id + "'><query xmlns='jabber:iq:roster' ver='7'>\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "  <item jid='c" + n + "@example.net' name='C\xc3\xbc " + n + "' subscription='both'><group>G"
            + QByteArray::number(i % 3) + "</group></item>\n";
    }
    out += "</query>";
    // The error element follows the query, so the first child of an error answer is still the
    // payload, whose children partsInChunks counts.
    if (type == "error")
        out += "<error type='cancel'><item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>";
    return out + "</iq>";
}

// What a stream brings, part by part: "part <index> <jid> <group>", "element <name>
// <id> <child elements of its first child>", "limit" or "error".
QStringList partsInChunks(StreamParser &p, const QByteArray &data, int chunk)
{
    // Works on a parser set up by the caller and leaves it as it is afterwards, so a test can feed
    // half an answer, call reset and go on with the same parser.
    QStringList out;
    const int step = chunk > 0 ? chunk : int(data.size());
    for (int i = 0; i < data.size(); i += step) {
        p.appendData(data.mid(i, step));
        for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext()) {
            const QDomElement el = e.element();
            switch (e.type()) {
            case StreamParser::Event::ReplyPart:
                // The reply id and the index go in one after the other, the jid and the group text
                // together in one call. A percent sign in the jid could thus not be taken for the
                // place of the group.
                out += QStringLiteral("part %1 %2 %3 %4")
                           .arg(e.replyId())
                           .arg(e.partIndex())
                           .arg(el.attribute(QStringLiteral("jid")), el.firstChildElement().text());
                // A part must have been taken out of the answer's tree. If it still has a parent,
                // an extra line enters the list and the comparison with expectedParts fails.
                if (!el.parentNode().isNull())
                    out += QStringLiteral("part still in the answer");
                break;
            case StreamParser::Event::Element:
                // For a stanza without children the first child is a null element, whose child
                // list is empty, so the count is 0, as with the messages before and after an
                // answer.
                out += QStringLiteral("element %1 %2 %3")
                           .arg(el.tagName(), el.attribute(QStringLiteral("id")))
                           .arg(el.firstChildElement().childNodes().count());
                break;
            case StreamParser::Event::Error:
                out += e.isLimitExceeded() ? QStringLiteral("limit") : QStringLiteral("error");
                return out;
            default:
                break;
            }
        }
    }
    return out;
}

QStringList expectedParts(const QString &id, int count)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out += QStringLiteral("part %1 %2 c%2@example.net G%3").arg(id).arg(i).arg(i % 3);
    return out;
}

// The single element of a stream carrying xml, as the parser hands it on.
XMPP::ParsedElement parseOne(const QByteArray &xml)
{
    // The parser ends with this function while the ParsedElement lives on, so what it holds must
    // not depend on the parser. The element is returned before anything asks for its tree, which
    // callers rely on when they check isBuilt. Without an element in the input the result is null.
    StreamParser p;
    p.appendData(streamHeader + xml);
    for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext()) {
        if (e.type() == StreamParser::Event::Element)
            return e.parsedElement();
    }
    return XMPP::ParsedElement();
}

// The text with the attributes of each start tag in sorted order: the tree keeps them in
// an order of its own.
QString withSortedAttributes(const QString &text)
{
    // Matches start tags and self-closing tags only: the name may not hold a slash or an
    // exclamation mark, so end tags, comments and CDATA are passed over. Group 2 is the run of
    // attributes, group 3 the slash, if there is one. Values must be in double quotes and may hold
    // a greater-than sign.
    static const QRegularExpression tag(QStringLiteral("<([^\\s/>!]+)((?:\\s[^\\s=/>]+=\"[^\"]*\")*)(/?)>"));
    static const QRegularExpression attribute(QStringLiteral("\\s[^\\s=/>]+=\"[^\"]*\""));
    QString out;
    qsizetype at = 0;
    for (QRegularExpressionMatchIterator it = tag.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        // Copies the text between the previous tag and this one unchanged, so only the order
        // inside tags can differ from the input.
        out += text.mid(at, m.capturedStart() - at);
        QStringList attributes;
        for (QRegularExpressionMatchIterator a = attribute.globalMatch(m.captured(2)); a.hasNext();)
            attributes += a.next().captured();
        attributes.sort();
        // Every captured attribute starts with its own white space, so they are joined without a
        // separator. A tag x with c="1" b="2" becomes x b="2" c="1".
        out += QLatin1Char('<') + m.captured(1) + attributes.join(QString()) + m.captured(3) + QLatin1Char('>');
        at = m.capturedEnd();
    }
    return out + text.mid(at);
}

// QString compares a null string equal to an empty one, so without this mark a missing body and an
// empty body would look the same in the comparison.
QString nullOr(const QString &s)
{
    return s.isNull() ? QStringLiteral("<null>") : s;
}

// Everything a reader of a received message may look at, null and empty told apart.
QString describe(const XMPP::Message &m)
{
    // Collects the fields in a fixed order and joins them with a bar, so one string comparison
    // covers them all. The XML the message writes back comes last and catches differences the
    // fields above do not show. A new field of Message that is read from a stanza has to be added
    // here to be compared.
    QStringList out;
    out << m.to().full() << m.from().full() << nullOr(m.id()) << nullOr(m.lang()) << QString::number(m.type());
    const QMap<QString, QString> subjects = m.subjectMap();
    for (auto it = subjects.cbegin(); it != subjects.cend(); ++it)
        out << QStringLiteral("subject[%1]=%2").arg(it.key(), nullOr(it.value()));
    out << nullOr(m.body()) << nullOr(m.body(QStringLiteral("de"))) << nullOr(m.thread());
    out << QString::number(m.spooled()) << QString::number(m.isPureSubject());
    // A message without delay is stamped when read: only delays are compared.
    if (m.spooled())
        out << m.timeStamp().toString(Qt::ISODateWithMs) << QString::number(m.timeStamp().timeSpec());
    out << QString::number(m.chatState()) << QString::number(m.messageReceipt()) << nullOr(m.messageReceiptId());
    out << QString::number(int(m.processingHints())) << nullOr(m.replaceId()) << nullOr(m.originId())
        << nullOr(m.stanzaId()) << m.stanzaIdBy().full();
    out << nullOr(m.xsigned()) << nullOr(m.xencrypted()) << nullOr(m.nick()) << nullOr(m.invite())
        << QString::number(m.hasMUCUser()) << QString::number(m.urlList().size()) << QString::number(m.containsEvents())
        << nullOr(m.retraction()) << QString::number(m.error().condition);
    // The document only serves to create nodes for toStanza; its result is turned into text at
    // once, while the document still exists.
    QDomDocument doc;
    out << m.toStanza(doc, QStringLiteral("jabber:client")).toString();
    return out.join(QLatin1Char('|'));
}

} // namespace

// Qt Test runs each private slot as a test and calls the slot of the same name ending in _data
// first, to get the rows. The column names and types there must match the QFETCH lines of the
// test. A failed check returns from the slot, so later checks in it do not run.
class TestStreamParser : public QObject {
    Q_OBJECT
private slots:
    // What the console shows of a stanza only read is what it showed of its tree; the
    // tree is built only where the direct writer cannot write it.
    void readStanzaPrintsAsItsTree_data()
    {
        // The column "direct" says whether the stanza can be printed without building its tree. It
        // is false only for the row with a prefixed attribute.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("direct");
        QTest::newRow("chat") << QByteArray(
            "<message from='bob@example.org/phone' to='alice@example.org/desk' type='chat' id='m1' xml:lang='en'>"
            "<body>Hello &amp; welcome</body><active xmlns='http://jabber.org/protocol/chatstates'/>"
            "<delay xmlns='urn:xmpp:delay' from='example.org' stamp='2026-03-29T10:00:00.000Z'/>"
            "<stanza-id xmlns='urn:xmpp:sid:0' by='alice@example.org' id='s1'/></message>")
                              << true;
        QTest::newRow("carbon") << QByteArray(
            "<message from='alice@example.org' to='alice@example.org/desk' type='chat'>"
            "<received xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
            "<message xmlns='jabber:client' from='bob@example.org/a' to='alice@example.org/phone' type='chat'>"
            "<body>copy</body></message></forwarded></received></message>")
                                << true;
        // The character references in the value stand for tab, line feed and carriage return,
        // which must survive printing instead of turning into spaces; the body holds the same
        // kinds of characters raw.
        QTest::newRow("markup and white space") << QByteArray(
            "<message id='a&quot;&lt;b&gt;&#9;&#10;&#13;c'><body>a &lt; b &gt; c &amp; \"d' \n\te\r</body>"
            "<subject/></message>") << true;
        QTest::newRow("mixed content and pairs") << QByteArray(
            "<message><html xmlns='http://jabber.org/protocol/xhtml-im'><body xmlns='http://www.w3.org/1999/xhtml'>"
            "a <b>bold</b> c<br/>\xf0\x9f\x98\x80</body></html></message>")
                                                 << true;
        QTest::newRow("namespaced attribute")
            << QByteArray("<message><x xmlns='urn:example:x' xmlns:p='urn:example:p' p:a='1'/></message>") << false;
    }

    void readStanzaPrintsAsItsTree()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, direct);
        // The same text is parsed twice because asking for element() builds the tree. With a
        // single ParsedElement the reference side would build it, and isBuilt could no longer show
        // how the first print was done.
        const XMPP::ParsedElement read = parseOne(xml);
        const XMPP::ParsedElement tree = parseOne(xml);
        QVERIFY(!read.isNull() && !tree.isNull());
        for (const bool clip : { false, true }) {
            const QString printed = XMPP::xmlToString(read, clip);
            // Checked right after the print and before the comparison. A row that is not direct
            // has its tree from the first pass on, so the second pass finds it already built.
            QCOMPARE(read.isBuilt(), !direct);
            QCOMPARE(withSortedAttributes(printed), withSortedAttributes(XMPP::xmlToString(tree.element(), clip)));
        }
    }

    void byteByByteEqualsWholeChunks()
    {
        const QByteArray data = serverTranscript();

        // The run over the whole input in one append is the reference for the two runs below.
        StreamParser whole;
        whole.appendData(data);
        const QStringList expected = drain(whole);

        // One byte at a time puts a chunk border at every position, also inside tags, entities and
        // multi-byte characters. Draining after each byte checks that nothing is given out half
        // read.
        StreamParser bytes;
        QStringList got;
        for (int i = 0; i < data.size(); ++i) {
            bytes.appendData(data.mid(i, 1));
            got += drain(bytes);
        }
        QCOMPARE(got, expected);

        // Seven bytes per step shift the borders against the markup, so a read can end one token
        // and begin the next.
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
        // The list holds elements only, without the opening of the stream: features is at 0, and
        // message at 3 comes after iq and enabled.
        QCOMPARE(elements.at(0).localName(), QStringLiteral("features"));
        QCOMPARE(elements.at(0).namespaceURI(), QStringLiteral("http://etherx.jabber.org/streams"));
        // The features tag belongs to the streams namespace, yet its node carries no prefix; code
        // that compares tag names sees plain "features".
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

    void similarNamesStayApart()
    {
        // Names of one length with the same first and last letters, alternating.
        StreamParser p;
        // The names differ only in the middle letter and appear both as tags and as attributes.
        // Any lookup that stops at length, first and last letter would hand back the wrong one.
        p.appendData(streamHeader);
        p.appendData("<axb ayb='1' azb='2'><ayb axb='3'/><azb/><axb/></axb>");
        QDomElement e;
        for (StreamParser::Event ev = p.readNext(); !ev.isNull(); ev = p.readNext())
            if (ev.type() == StreamParser::Event::Element)
                e = ev.element();
        QCOMPARE(e.tagName(), QStringLiteral("axb"));
        QCOMPARE(e.attribute(QStringLiteral("ayb")), QStringLiteral("1"));
        QCOMPARE(e.attribute(QStringLiteral("azb")), QStringLiteral("2"));
        // The name axb is used for the element itself and for an attribute of its child, but not
        // for an attribute here, so finding it would mean that names got mixed up.
        QVERIFY(!e.hasAttribute(QStringLiteral("axb")));
        QDomElement c = e.firstChildElement();
        QCOMPARE(c.tagName(), QStringLiteral("ayb"));
        QCOMPARE(c.attribute(QStringLiteral("axb")), QStringLiteral("3"));
        QCOMPARE(c.nextSiblingElement().tagName(), QStringLiteral("azb"));
        QCOMPARE(c.nextSiblingElement().nextSiblingElement().tagName(), QStringLiteral("axb"));
    }

    void partialTagWaitsForClosingBracket()
    {
        StreamParser p;
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'");
        // Without the closing bracket the tag is not complete, since more attributes could follow.
        // The parser reports nothing yet and must keep what it has, so that the single byte
        // appended next completes the tag.
        QVERIFY(p.readNext().isNull());
        p.appendData(">");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        // A default-made event has type -1, which none of the real types uses; the opening of the
        // stream is 0.
        QCOMPARE(StreamParser::Event().type(), -1);
    }

    void bytesAfterLastTagStayUnparsed()
    {
        StreamParser p;
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams' xmlns='jabber:client'>");
        // After proceed the peer goes on with TLS, so the bytes behind this tag are no XML and
        // belong to the next layer. The parser must neither treat them as text of the stream nor
        // lose them. The g after the last escape is no hexadecimal digit and therefore ends it.
        p.appendData("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>\x16\x03\x01garbage");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::Element));
        // Asked for only after both events are taken, so that what remains is exactly what follows
        // the last tag.
        QCOMPARE(p.unparsedData(), QByteArray("\x16\x03\x01garbage"));
    }

    void selfClosingRootOpensAndCloses()
    {
        StreamParser p;
        // One tag gives two events, so code that waits for the closing of the stream gets it here
        // as well.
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
        // The error has to be told apart from a passed limit: an end tag that does not match is
        // bad markup, however small the input.
        QVERIFY(!e.isLimitExceeded());
    }

    void overLongElementEndsWithLimitError_data()
    {
        QTest::addColumn<QByteArray>("tail");
        // In this row a tag follows the long text; in the next one no bracket ever arrives. The
        // limit has to hold in both, so it cannot wait for a tag to end before counting.
        QTest::newRow("long text inside an element") << QByteArray(4096, 'x') + "<b/>";
        QTest::newRow("no closing bracket at all") << QByteArray(4096, 'y');
    }

    void overLongElementEndsWithLimitError()
    {
        QFETCH(QByteArray, tail);
        StreamParser p;
        // 4096 bytes of tail are four times the limit of 1024. They come in 16 appends without a
        // read in between, so the excess is there before readNext is called again.
        p.setLimits(1024, 1024);
        p.appendData("<stream:stream xmlns:stream='http://etherx.jabber.org/streams'><message>");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        for (int i = 0; i < tail.size(); i += 256)
            p.appendData(tail.mid(i, 256));
        StreamParser::Event e = p.readNext();
        QCOMPARE(e.type(), int(StreamParser::Event::Error));
        QVERIFY(e.isLimitExceeded());
        // The kept bytes are given up with the error, so a failed parser does not hold on to the
        // input that made it fail.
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
        // Each repeat is a text node and an element, two nodes. With the message that makes most +
        // 1, one too many, as long as the default limit is even, since the division rounds down.
        QTest::newRow("text runs between elements") << QByteArray("x<a/>") << most / 2 << true;
        // Attributes count as nodes too: an element with three of them is four nodes. The row
        // passes the limit by one only while the default is a multiple of 4.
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
            // The accepted row must also be complete, with none of its children left out at the
            // limit.
            QCOMPARE(e.element().childNodes().count(), count);
        }
    }

    void chunkingDoesNotChangeTheMessages_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::newRow("1 byte") << 1;
        QTest::newRow("7 bytes") << 7;
        QTest::newRow("64 KiB") << 64 * 1024;
        QTest::newRow("1 MiB") << 1024 * 1024;
        QTest::newRow("whole") << 0;
    }

    void chunkingDoesNotChangeTheMessages()
    {
        QFETCH(int, chunk);
        // Reads far larger than the element limit, ending in the middle of a stanza,
        // count only that stanza's bytes toward it.
        const int count = chunk == 1 ? 300 : 3000;
        const QByteArray data = messageStream(count);
        StreamParser whole;
        // 16 KiB for one element is far above the 491 bytes of a message and far below a read of
        // 64 KiB or 1 MiB.
        whole.setLimits(16 * 1024, 16 * 1024 * 1024);
        const QStringList expected = parseInChunks(whole, data, 0);
        QCOMPARE(expected.size(), 1 + count);
        // Checks the reference before it is used: the last element must have the id of the last
        // message, 002999 for 3000 messages.
        QVERIFY(expected.last().contains(QStringLiteral("id=\"%1\"").arg(count - 1, 6, 10, QLatin1Char('0'))));

        StreamParser p;
        p.setLimits(16 * 1024, 16 * 1024 * 1024);
        QCOMPARE(parseInChunks(p, data, chunk), expected);
    }

    void longStreamInLargeReadsIsNotCut()
    {
        // The default limits and reads of a fast connection: 20 MiB of small stanzas.
        const QByteArray data = messageStream(43000);
        StreamParser p;
        int messages = 0;
        // 43000 messages are 21113085 bytes with the header, so this makes 21 reads. The 7 extra
        // bytes move the end of each read to another place inside a stanza.
        const int chunk = 1024 * 1024 + 7;
        for (int i = 0; i < data.size(); i += chunk) {
            p.appendData(data.mid(i, chunk));
            for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext()) {
                QVERIFY(e.type() != StreamParser::Event::Error);
                messages += e.type() == StreamParser::Event::Element;
            }
        }
        QCOMPARE(messages, 43000);
    }

    void readArrivingWhileTheLastOneIsReadIsNotCut()
    {
        // Elements are built as they are read: complete stanzas of one read still waiting
        // when the next read arrives are no unfinished bytes.
        const QByteArray data = messageStream(3000);
        StreamParser p;
        // The second limit of 8 KiB is smaller than a single read of 30723 bytes, so counting
        // everything not yet read toward it would end the stream.
        p.setLimits(64 * 1024, 8 * 1024);
        int messages = 0;
        // QVERIFY returns only from this lambda, not from the test. The failure is recorded all
        // the same, and the loop below goes on.
        const auto read = [&](int most) {
            for (int k = 0; k < most; ++k) {
                const StreamParser::Event e = p.readNext();
                if (e.isNull())
                    return;
                QVERIFY(e.type() != StreamParser::Event::Error);
                messages += e.type() == StreamParser::Event::Element;
            }
        };
        const int chunk = 30 * 1024 + 3;
        for (int i = 0; i < data.size(); i += 2 * chunk) {
            p.appendData(data.mid(i, chunk));
            // Ten events of the first read are the opening and 9 messages. Of the 62 complete
            // messages in it 53 are still waiting, about 26000 bytes, when the next read is
            // appended. That is the case this test is for.
            read(10);
            p.appendData(data.mid(i + chunk, chunk));
            // Takes all that is left, so each round starts with at most the beginning of one
            // stanza held over.
            read(std::numeric_limits<int>::max());
        }
        QCOMPARE(messages, 3000);
    }

    void elementOverTheLimitIsRefusedWhateverTheChunking_data()
    {
        QTest::addColumn<int>("chunk");
        QTest::addColumn<QByteArray>("body");
        // 3-byte characters: within the limit counted as characters, beyond it in bytes.
        const QByteArray euros = QByteArray("\xe2\x82\xac").repeated(2000);
        const QByteArray plain(8000, 'x');
        for (int chunk : { 1, 7, 4096, 64 * 1024, 0 }) {
            QTest::addRow("plain text in chunks of %d", chunk) << chunk << plain;
            QTest::addRow("multi-byte text in chunks of %d", chunk) << chunk << euros;
        }
    }

    void elementOverTheLimitIsRefusedWhateverTheChunking()
    {
        QFETCH(int, chunk);
        QFETCH(QByteArray, body);
        // A normal message follows the large one. It must not show up in the result, since the
        // limit error ends the stream instead of skipping the element.
        const QByteArray data = messageStream(20) + "<message><body>" + body + "</body></message>"
            + messageStream(1).mid(streamHeader.size());
        StreamParser p;
        p.setLimits(4096, 64 * 1024);
        const QStringList got = parseInChunks(p, data, chunk);
        // The stream header and the 20 messages before it, then the error.
        QCOMPARE(got.size(), 22);
        QCOMPARE(got.last(), QStringLiteral("limit"));
    }

    void answersToOurRequestsMayBeLarge_data()
    {
        QTest::addColumn<QByteArrayList>("requested");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("refused");

        const QByteArrayList asked { "r1" };
        QTest::newRow("result to a request") << asked << iq("result", "r1", 20000) << false;
        QTest::newRow("error to a request") << asked << iq("error", "r1", 20000) << false;
        QTest::newRow("small unasked result") << QByteArrayList() << iq("result", "r2", 1000) << false;
        QTest::newRow("unasked result") << QByteArrayList() << iq("result", "r2", 20000) << true;
        QTest::newRow("result to another id") << asked << iq("result", "r2", 20000) << true;
        // A set with the awaited id is a request of the other side, not an answer, so it stays
        // under the limit for ordinary elements.
        QTest::newRow("request with the same id") << asked << iq("set", "r1", 20000) << true;
        QTest::newRow("message with the same id")
            << asked << "<message id='r1'><body>" + QByteArray(20000, 'x') + "</body></message>" << true;
        // The first answer, with only 4 items, uses up the request. The second has the same id but
        // is unasked by then, and 20000 bytes exceed the 4096 for ordinary elements.
        QTest::newRow("second answer to one request")
            << asked << iq("result", "r1", 100) + iq("result", "r1", 20000) << true;
        // 80000 bytes are more than the 64 KiB the test sets for replies, so being asked for lifts
        // the element limit but does not remove every limit.
        QTest::newRow("answer beyond the reply limit") << asked << iq("result", "r1", 80000) << true;
        // Past the node limit of unasked stanzas, two nodes an item.
        QTest::newRow("answer of many nodes") << asked << iq("result", "r1", 55000 * 25) << false;
    }

    void answersToOurRequestsMayBeLarge()
    {
        QFETCH(QByteArrayList, requested);
        QFETCH(QByteArray, xml);
        QFETCH(bool, refused);
        StreamParser p;
        p.setLimits(4096, 4096);
        // Only the row with 55000 items is larger than 1 MiB, at 1375000 bytes, and gets 8 MiB. It
        // can then be stopped only by the count of nodes, while the others are measured against 64
        // KiB.
        p.setReplyLimits(xml.size() > 1024 * 1024 ? 8 * 1024 * 1024 : 64 * 1024, StreamParser::DefaultMaxReplyNodes);
        for (const QByteArray &id : requested)
            p.expectReply(QString::fromLatin1(id));
        // The requests outlive a restart of the stream.
        p.reset();
        const QStringList got = parseInChunks(p, streamHeader + xml, 1000);
        QVERIFY(!got.isEmpty());
        QCOMPARE(got.last() == QLatin1String("limit"), refused);
        if (!refused)
            QVERIFY(got.last().startsWith(QLatin1String("2   <iq ")));
    }

    // An answer asked for with limits of its own is held to them, not to the reply
    // limits: past them it is dropped and read past, and the parse goes on; the limits
    // go with that answer only, and outlive a restart of the stream.
    void answerWithLimitsOfItsOwnIsDroppedPastThem_data()
    {
        QTest::addColumn<int>("maxBytes");
        QTest::addColumn<int>("maxNodes");
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("expected");
        QTest::newRow("within them") << 4096 << 1000 << iq("result", "r1", 2000) << "element r1";
        // 6000 bytes pass the 4096 given for this answer, yet not the 8192 the test sets for
        // ordinary elements. A drop here therefore comes from the answer's own limit.
        QTest::newRow("past its bytes") << 4096 << 100000 << iq("result", "r1", 6000) << "dropped r1";
        // 2000 bytes are 80 items of two nodes each, an element and its jid, so 160 nodes against
        // 100 allowed.
        QTest::newRow("past its nodes") << 65536 << 100 << iq("result", "r1", 2000) << "dropped r1";
        QTest::newRow("an error past them") << 4096 << 100000 << iq("error", "r1", 6000) << "dropped r1";
        // The answer to r2 is larger than both r1's limit and the element limit. It passes because
        // r2 was announced with the general reply limits.
        QTest::newRow("another answer") << 4096 << 100 << iq("result", "r2", 20000) << "element r2";
    }

    void answerWithLimitsOfItsOwnIsDroppedPastThem()
    {
        QFETCH(int, maxBytes);
        QFETCH(int, maxNodes);
        QFETCH(QByteArray, xml);
        QFETCH(QString, expected);
        const QByteArray data = streamHeader + xml + "<message id='next'><body>ok</body></message>";
        for (int chunk : { 7, 1000, 0 }) {
            StreamParser p;
            p.setLimits(8192, 64 * 1024);
            p.setDropElementsOverLimits(true);
            p.expectReplyWithin(QStringLiteral("r1"), maxBytes, maxNodes);
            p.expectReply(QStringLiteral("r2"));
            p.reset();
            QStringList got;
            const int step = chunk > 0 ? chunk : int(data.size());
            for (int i = 0; i < data.size(); i += step) {
                p.appendData(data.mid(i, step));
                for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext()) {
                    // A dropped element still has the attributes of its tag, so the id tells which
                    // request went unanswered.
                    const QString id = e.element().attribute(QStringLiteral("id"));
                    if (e.type() == StreamParser::Event::Dropped)
                        got += QStringLiteral("dropped ") + id;
                    else if (e.type() == StreamParser::Event::Element)
                        got += QStringLiteral("element ") + id;
                    else if (e.type() == StreamParser::Event::Error)
                        got += QStringLiteral("error");
                }
            }
            // The message behind the answer must arrive whole, which shows that skipping ended at
            // the right end tag. The extra parentheses keep the comma in the braces from splitting
            // the macro's arguments.
            QCOMPARE(got, (QStringList { expected, QStringLiteral("element next") }));
        }
    }

    // An answer announced to come in parts hands out its payload's children one by one,
    // in order, whatever the chunking; an error, an answer to another request and the
    // stanzas around it stay whole.
    void answerInPartsComesItemByItem_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("childrenLeft");
        // The children left in the payload count the white space between the items.
        QTest::newRow("result") << rosterAnswer("result", "r1", 300) << 300 << 0;
        // Announced in parts, but an error: no part comes out, and the payload keeps its 300 items
        // and 301 pieces of white space.
        QTest::newRow("error") << rosterAnswer("error", "r1", 300) << 0 << 601;
        QTest::newRow("answer to another request") << rosterAnswer("result", "r2", 300) << 0 << 601;
        // Even without items the final element arrives, so the receiver learns that the answer has
        // ended. The line break in the payload is not kept when the answer is read in parts.
        QTest::newRow("empty result") << rosterAnswer("result", "r1", 0) << 0 << 0;
    }

    void answerInPartsComesItemByItem()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, parts);
        QFETCH(int, childrenLeft);
        const QByteArray data = streamHeader + "<message id='before'/>" + answer + "<message id='after'/>";
        QStringList expected { QStringLiteral("element message before 0") };
        expected += expectedParts(QStringLiteral("r1"), parts);
        // The iq follows its parts, never precedes them: it closes the series, and its payload is
        // empty if the children were handed out.
        expected += QStringLiteral("element iq %1 %2").arg(answer.contains("id='r1'") ? "r1" : "r2").arg(childrenLeft);
        expected += QStringLiteral("element message after 0");
        for (const int chunk : { 1, 7, 4096, 0 }) {
            StreamParser p;
            p.expectReplyInParts(QStringLiteral("r1"));
            QCOMPARE(partsInChunks(p, data, chunk), expected);
        }
    }

    // Parts leave the answer: its tree stays small however many items it brings, while
    // the same answer held whole passes the node limit.
    void answerInPartsIsNeverHeldWhole_data()
    {
        QTest::addColumn<bool>("inParts");
        QTest::newRow("in parts") << true;
        QTest::newRow("whole") << false;
    }

    void answerInPartsIsNeverHeldWhole()
    {
        QFETCH(bool, inParts);
        StreamParser p;
        // 1000 nodes are fewer than the 5000 items alone, so the answer fits only if each part is
        // taken off the count once it is handed out.
        p.setReplyLimits(StreamParser::DefaultMaxReplyBytes, 1000);
        if (inParts)
            p.expectReplyInParts(QStringLiteral("r1"));
        else
            p.expectReply(QStringLiteral("r1"));
        const QStringList got = partsInChunks(p, streamHeader + rosterAnswer("result", "r1", 5000), 64 * 1024);
        if (inParts)
            QCOMPARE(got, expectedParts(QStringLiteral("r1"), 5000) << QStringLiteral("element iq r1 0"));
        else
            QCOMPARE(got, QStringList { QStringLiteral("limit") });
    }

    // A stream reset in the middle of an answer (a connection lost under a managed
    // session): the resumed session brings the answer again, which is still awaited,
    // with its reply limits, and its parts start over.
    void answerCutShortComesAgainFromItsFirstPart()
    {
        StreamParser p;
        p.setLimits(4096, 64 * 1024);
        p.expectReplyInParts(QStringLiteral("r1"));
        const QByteArray answer = rosterAnswer("result", "r1", 1000);
        const QStringList first = partsInChunks(p, streamHeader + answer.left(answer.size() / 2), 1000);
        // Makes sure the cut falls in the middle of the parts; with an empty first half the
        // comparison below would prove nothing.
        QVERIFY(first.size() > 100);
        QCOMPARE(first, expectedParts(QStringLiteral("r1"), int(first.size())));
        // Drops the half-read answer but not the request for it. The second run must start at
        // index 0 again, so a receiver has to replace the parts it got before the reset rather
        // than add to them.
        p.reset();
        QCOMPARE(partsInChunks(p, streamHeader + answer, 1000),
            expectedParts(QStringLiteral("r1"), 1000) << QStringLiteral("element iq r1 0"));
        // Answered: a second answer with that id is unasked and over the element limit.
        p.reset();
        QCOMPARE(partsInChunks(p, streamHeader + answer, 1000), QStringList { QStringLiteral("limit") });
    }

    void remembersABoundedNumberOfRequests()
    {
        StreamParser p;
        p.setLimits(4096, 1024 * 1024);
        // The loop includes its upper bound and so announces one request more than the parser
        // remembers. The oldest, "0", is given up for the newest.
        for (int i = 0; i <= StreamParser::MaxAwaitedReplies; ++i)
            p.expectReply(QString::number(i));
        // Both answers are larger than the 4096 bytes for ordinary elements, so only a request
        // still remembered lets one through: "1" passes, "0" ends with the limit.
        p.appendData(streamHeader + iq("result", "1", 20000) + iq("result", "0", 20000));
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::Element));
        const StreamParser::Event e = p.readNext();
        QCOMPARE(e.type(), int(StreamParser::Event::Error));
        QVERIFY(e.isLimitExceeded());
    }

    void readsWhatXmlAllows_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("attribute");
        QTest::addColumn<QString>("text");
        QTest::newRow("entities") << QByteArray(
            "<m a='x&lt;&#65;&#x42;&quot;&apos;&amp;'>1 &amp; 2 &gt; &lt;3&#x1F600;</m>")
                                  << QStringLiteral("x<AB\"'&") << QString::fromUtf8("1 & 2 > <3\xf0\x9f\x98\x80");
        // In a value a raw tab or line break becomes a space, and carriage return with line feed
        // becomes just one, while the reference to character 10 stays a line feed. In text both
        // forms of carriage return become a line feed and the tab is kept.
        QTest::newRow("white space in values") << QByteArray("<m a=\"x\ty\nz\r\nw&#10;v\">a\r\nb\rc\td</m>")
                                               << QStringLiteral("x y z w\nv") << QStringLiteral("a\nb\nc\td");
        // The section ends at the first "]]" followed by a greater-than sign, so of the four
        // brackets two are content. The entity inside is not resolved. The empty value compares
        // equal to the null QString expected.
        QTest::newRow("cdata") << QByteArray("<m a=''>x<![CDATA[<b>&amp;]]]]>y</m>") << QString()
                               << QStringLiteral("x<b>&amp;]]y");
        QTest::newRow("comments and instructions skipped")
            << QByteArray("<m a='1'><!-- a - comment -->x<?pi data?>y<!---->z</m>") << QStringLiteral("1")
            << QStringLiteral("xyz");
        // The text of the element includes that of its descendants, in document order, which turns
        // the pieces into acdef.
        QTest::newRow("mixed content") << QByteArray("<m a='&gt;'>a<b>c<i>d</i></b>e<br/>f</m>") << QStringLiteral(">")
                                       << QStringLiteral("acdef");
        QTest::newRow("spaces inside tags")
            << QByteArray("<m \n a = \"2\"\t>t</m \n>") << QStringLiteral("2") << QStringLiteral("t");
        QTest::newRow("non-ASCII names and values")
            << QByteArray("<m a='Gr\xc3\xbc\xc3\x9f'><n\xc3\xa4me>\xe2\x82\xac</n\xc3\xa4me></m>")
            << QString::fromUtf8("Gr\xc3\xbc\xc3\x9f") << QString::fromUtf8("\xe2\x82\xac");
        // Only the stream's first bytes can be a byte order mark.
        QTest::newRow("U+FEFF in names, values and text")
            << QByteArray("<m a='\xef\xbb\xbfv'><\xef\xbb\xbf xmlns='urn:x'/>\xef\xbb\xbf\xef\xbb\xbft</m>")
            << QString(QChar(0xFEFF)) + QLatin1Char('v') << QString(2, QChar(0xFEFF)) + QLatin1Char('t');
        // The first two greater-than signs stand inside quotes and the third ends the tag. The
        // text then begins with the fourth. A search for the end of the tag has to keep track of
        // quotes.
        QTest::newRow("greater-than in values and text")
            << QByteArray("<m a='>>'>> ]] ></m>") << QStringLiteral(">>") << QStringLiteral("> ]] >");
    }

    void readsWhatXmlAllows()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, attribute);
        QFETCH(QString, text);
        // Steps of 1, 3 and 7 bytes cut through entities, CDATA marks, the carriage return and
        // line feed pair and multi-byte characters. State carried over a border must give the same
        // text as one read.
        for (int chunk : { 1, 3, 7, 0 }) {
            bool failed = false;
            const QDomElement e = parseElement(xml, chunk, &failed);
            QVERIFY2(!failed, qPrintable(QStringLiteral("chunk %1").arg(chunk)));
            QCOMPARE(e.tagName(), QStringLiteral("m"));
            QCOMPARE(e.attribute(QStringLiteral("a")), attribute);
            QCOMPARE(e.text(), text);
        }
    }

    void refusesWhatXmlForbids_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("undeclared entity") << QByteArray("<m>&nbsp;</m>");
        QTest::newRow("entity without end") << QByteArray("<m>a & b</m>");
        QTest::newRow("undeclared entity in a value") << QByteArray("<m a='&foo;'/>");
        QTest::newRow("character reference to nothing") << QByteArray("<m>&#0;</m>");
        QTest::newRow("character reference past Unicode") << QByteArray("<m>&#x110000;</m>");
        QTest::newRow("undeclared prefix") << QByteArray("<p:m/>");
        QTest::newRow("undeclared attribute prefix") << QByteArray("<m p:a='1'/>");
        QTest::newRow("attribute twice") << QByteArray("<m a='1' a='2'/>");
        // The prefixes differ, but both are bound to the same namespace, so the two attributes
        // have one name. This can be seen only after the declarations of the tag are resolved.
        QTest::newRow("attribute twice by namespace")
            << QByteArray("<m xmlns:p='urn:x' xmlns:q='urn:x' p:a='1' q:a='2'/>");
        QTest::newRow("less-than in a value") << QByteArray("<m a='<'/>");
        QTest::newRow("control character") << QByteArray("<m>a\x01b</m>");
        QTest::newRow("control character in a value") << QByteArray("<m a='\x02'/>");
        QTest::newRow("not a character") << QByteArray("<m>\xef\xbf\xbe</m>");
        QTest::newRow("document type") << QByteArray("<!DOCTYPE m [<!ENTITY e 'x'>]><m>&e;</m>");
        QTest::newRow("cdata end in text") << QByteArray("<m>a]]>b</m>");
        QTest::newRow("no space between attributes") << QByteArray("<m a='1'b='2'/>");
        QTest::newRow("unquoted value") << QByteArray("<m a=1/>");
        QTest::newRow("double hyphen in a comment") << QByteArray("<m><!-- a -- b --></m>");
        QTest::newRow("XML declaration inside") << QByteArray("<m><?xml version='1.0'?></m>");
        QTest::newRow("name starting with a digit") << QByteArray("<1m/>");
        QTest::newRow("end tag of another element") << QByteArray("<m><n></m></n>");
        QTest::newRow("stray end tag") << QByteArray("</m>");
        QTest::newRow("empty prefix binding") << QByteArray("<p:m xmlns:p=''/>");
        QTest::newRow("two colons in an attribute name") << QByteArray("<m xmlns:x='urn:x' x:a:='1'/>");
        QTest::newRow("two colons in an element name") << QByteArray("<x:m:n xmlns:x='urn:x'/>");
        QTest::newRow("quoted value without a name") << QByteArray("<m a='1' \"2\"/>");
        QTest::newRow("less-than inside a tag") << QByteArray("<m <n/>");
        // The names a0 to a4999 are all different, so the refusal comes from the number of
        // attributes and not from a repeated one.
        QByteArray many = "<m";
        for (int i = 0; i < 5000; ++i)
            many += " a" + QByteArray::number(i) + "=''";
        QTest::newRow("thousands of attributes") << many + "/>";
        QByteArray prefixes = "<m";
        for (int i = 0; i < 600; ++i)
            prefixes += " xmlns:p" + QByteArray::number(i) + "='urn:x'";
        QTest::newRow("hundreds of prefixes") << prefixes + "/>";
    }

    void refusesWhatXmlForbids()
    {
        QFETCH(QByteArray, xml);
        for (int chunk : { 1, 7, 0 }) {
            bool failed = false;
            // Closed twice over, so that a tag left open is no reason to wait.
            parseElement(xml + "</stream:stream></stream:stream>", chunk, &failed);
            // Names the chunk size in the message, since the row name alone does not tell which of
            // the three runs let the markup through.
            QVERIFY2(failed, qPrintable(QStringLiteral("chunk %1").arg(chunk)));
        }
    }

    void namespacesResolveAsDeclared()
    {
        bool failed = false;
        // The prefix y is used before it is declared within the same tag, so prefixes can be
        // resolved only once the whole tag has been read.
        const QDomElement a = parseElement("<x:a xmlns:x='urn:x' xmlns='urn:d' xml:lang='en'><b/>"
                                           "<x:c y:z='1' xmlns:y='urn:y' w='2'/><e xmlns=''/></x:a>",
            0, &failed);
        QVERIFY(!failed);
        QCOMPARE(a.namespaceURI(), QStringLiteral("urn:x"));
        QCOMPARE(a.localName(), QStringLiteral("a"));
        QCOMPARE(a.attributeNS(QStringLiteral("http://www.w3.org/XML/1998/namespace"), QStringLiteral("lang")),
            QStringLiteral("en"));
        // Declarations are not attributes.
        QVERIFY(!a.hasAttribute(QStringLiteral("xmlns")));
        QVERIFY(!a.hasAttribute(QStringLiteral("xmlns:x")));
        const QDomElement b = a.firstChildElement();
        // Without a prefix, the child takes the default namespace of its parent rather than the
        // parent's own, which came from the prefix x.
        QCOMPARE(b.namespaceURI(), QStringLiteral("urn:d"));
        QDomElement c = b.nextSiblingElement();
        QCOMPARE(c.namespaceURI(), QStringLiteral("urn:x"));
        QCOMPARE(c.localName(), QStringLiteral("c"));
        QCOMPARE(c.attributeNS(QStringLiteral("urn:y"), QStringLiteral("z")), QStringLiteral("1"));
        QCOMPARE(c.attributeNodeNS(QStringLiteral("urn:y"), QStringLiteral("z")).prefix(), QStringLiteral("y"));
        QCOMPARE(c.attribute(QStringLiteral("w")), QStringLiteral("2"));
        // The default namespace holds for elements and not for attributes: w has none, although c
        // stands within urn:d.
        QVERIFY(c.attributeNode(QStringLiteral("w")).namespaceURI().isEmpty());
        // An empty xmlns takes the default namespace away again for this element.
        QVERIFY(c.nextSiblingElement().namespaceURI().isEmpty());
    }

    void streamHeaderKeepsItsAttributes()
    {
        StreamParser p;
        // The XML declaration and the line break before the root give no event of their own, so
        // the first readNext already returns the opening.
        p.appendData("<?xml version='1.0'?>\n<stream:stream xmlns='jabber:client' "
                     "xmlns:stream='http://etherx.jabber.org/streams' from='example.net' id='s&amp;1' "
                     "version='1.0' xml:lang='de'>");
        const StreamParser::Event e = p.readNext();
        QCOMPARE(e.type(), int(StreamParser::Event::DocumentOpen));
        QCOMPARE(e.localName(), QStringLiteral("stream"));
        QCOMPARE(e.namespaceURI(), QStringLiteral("http://etherx.jabber.org/streams"));
        const QXmlStreamAttributes attrs = e.attributes();
        QCOMPARE(attrs.value(QLatin1String("from")), QLatin1String("example.net"));
        QCOMPARE(attrs.value(QLatin1String("id")), QLatin1String("s&1"));
        QCOMPARE(attrs.value(QLatin1String("version")), QLatin1String("1.0"));
        QCOMPARE(attrs.value(QLatin1String("http://www.w3.org/XML/1998/namespace"), QLatin1String("lang")),
            QLatin1String("de"));
        // from, id, version and xml:lang; the two namespace declarations are not counted.
        QCOMPARE(attrs.size(), 4);
    }

    // Allowed to drop, the parser skips an element past a limit and reads on: the
    // element comes as its bare tag, the next one whole, whatever the chunking.
    void elementPastALimitIsDroppedWhenAllowed_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QStringList>("expected");

        const int depth = StreamParser::DefaultMaxDepth;
        // The last number is how many attributes the bare tag kept, here only the id.
        const QStringList dropped { QStringLiteral("dropped message bad 1"), QStringLiteral("element next") };
        // The message itself is one level, so this many children inside one another reach one
        // level beyond the limit.
        QTest::newRow("one level too deep") << "<message id='bad'>" + QByteArray("<a>").repeated(depth)
                + QByteArray("</a>").repeated(depth)
                + "</message>" << dropped;
        // Message and depth - 1 children fill the allowed levels, and the self-closing b goes one
        // further. The slash in its value must not pass for the end of the tag, and d, back near
        // the top, still belongs to the dropped element.
        QTest::newRow("too deep, self-closing at the bottom") << "<message id='bad'>"
                + QByteArray("<a>").repeated(depth - 1) + "<b x='/'/><c/>" + QByteArray("</a>").repeated(depth - 1)
                + "<d>text</d></message>" << dropped;
        // While skipping, the tag-like text in CDATA must not be taken for an opening tag, or the
        // levels would no longer add up and the skip would run past the end of the message.
        QTest::newRow("far too deep, markup inside") << "<message id='bad'>"
                + QByteArray("<p:a xmlns:p='urn:x' v='&lt;'>t<!-- c --><![CDATA[<x>]]>").repeated(1500)
                + QByteArray("</p:a>").repeated(1500)
                + "</message>" << dropped;
        QTest::newRow("too many nodes") << "<message id='bad'>"
                + QByteArray("<a/>").repeated(StreamParser::DefaultMaxElementNodes)
                + "</message>" << dropped;
        // 1100 pieces of 1024 bytes are 1126400 bytes, more than the 1 MiB set in the test. The
        // many greater-than signs in the text end no tag.
        QTest::newRow("too many bytes") << "<message id='bad'><body>"
                + QByteArray(QByteArray(1023, 'x') + '>').repeated(1100)
                + "</body></message>" << dropped;
        QByteArray many = "<message id='bad' type='chat'";
        for (int i = 0; i < 5000; ++i)
            many += " a" + QByteArray::number(i) + "=''";
        // The tag has 5002 attributes, of which 4096 are kept. The id and the type come first and
        // are therefore among them.
        QTest::newRow("too many attributes on the stanza")
            << many + "><body/></message>"
            << QStringList { QStringLiteral("dropped message bad 4096"), QStringLiteral("element next") };
        QByteArray prefixes = "<message id='bad'><x";
        for (int i = 0; i < 600; ++i)
            prefixes += " xmlns:p" + QByteArray::number(i) + "='urn:x'";
        // Uses the last of 600 prefixes, on an attribute and on a child. Skipping must go on past
        // the limit for prefixes without calling this one undeclared.
        QTest::newRow("too many prefixes inside") << prefixes + " p599:a='1'><p599:y/></x></message>" << dropped;
        QTest::newRow("too deep at the start of an iq") << QByteArray("<iq type='get' id='bad' from='m@example.net/x'>")
                + QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth)
                + "</iq>" << QStringList { QStringLiteral("dropped iq bad 3"), QStringLiteral("element next") };
    }

    void elementPastALimitIsDroppedWhenAllowed()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QStringList, expected);
        const QByteArray data = streamHeader + xml + "<message id='next'><body>ok</body></message>";
        for (int chunk : { 1, 7, 4096, 0 }) {
            // Byte by byte only inputs up to 100 KiB are read; the larger ones run with the other
            // three chunk sizes.
            if (chunk == 1 && data.size() > 100 * 1024)
                continue;
            StreamParser p;
            p.setLimits(1024 * 1024, 1024 * 1024);
            p.setDropElementsOverLimits(true);
            QStringList got;
            const int step = chunk > 0 ? chunk : int(data.size());
            for (int i = 0; i < data.size(); i += step) {
                p.appendData(data.mid(i, step));
                for (StreamParser::Event e = p.readNext(); !e.isNull(); e = p.readNext()) {
                    const QDomElement el = e.element();
                    if (e.type() == StreamParser::Event::Dropped) {
                        QVERIFY(e.isLimitExceeded());
                        // The dropped element comes without children, so nothing of its content
                        // stays in memory.
                        QVERIFY(!el.hasChildNodes());
                        got += QStringLiteral("dropped %1 %2 %3")
                                   .arg(el.tagName(), el.attribute(QStringLiteral("id")))
                                   .arg(el.attributes().count());
                    } else if (e.type() == StreamParser::Event::Element) {
                        // The text of the following message must be exactly its own, with nothing
                        // left over from the skipped element.
                        QCOMPARE(el.text(), QStringLiteral("ok"));
                        got += QStringLiteral("element ") + el.attribute(QStringLiteral("id"));
                    } else if (e.type() == StreamParser::Event::Error) {
                        got += e.isLimitExceeded() ? QStringLiteral("limit") : QStringLiteral("error");
                        break;
                    }
                }
                // The break in the inner loop ends only the reading of this chunk. The last entry
                // tells here that an error came, and no further bytes are appended.
                if (got.endsWith(QStringLiteral("limit")) || got.endsWith(QStringLiteral("error")))
                    break;
            }
            QVERIFY2(
                got == expected, qPrintable(QStringLiteral("chunk %1: ").arg(chunk) + got.join(QLatin1String(", "))));
        }
    }

    // Skipping is bounded too: by what it holds for open tags, by the bytes of the
    // element, and by the markup, which must stay well-formed.
    void skippingStopsAtItsOwnLimits_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("expected");
        const QByteArray levels = QByteArray("<a>").repeated(20000);
        QTest::newRow("nesting that never ends") << "<message>" + levels << QStringLiteral("limit");
        QTest::newRow("deep nesting that ends")
            << "<message>" + levels + QByteArray("</a>").repeated(20000) + "</message>" << QStringLiteral("limit");
        // One byte more than SkipFactor times the element limit of 8 KiB. If the limit in the test
        // changes, the 8 * 1024 in this row must follow.
        QTest::newRow("bytes beyond the skipping limit")
            << "<message><body>" + QByteArray(StreamParser::SkipFactor * 8 * 1024 + 1, 'x') + "</body></message>"
            << QStringLiteral("limit");
        // 300 levels are only about 900 bytes, so the depth starts the skipping here and not the
        // size. The wrong end tag must still be found, as an error and not as a limit.
        QTest::newRow("mismatched end tag while skipping")
            << "<message>" + QByteArray("<a>").repeated(300) + "</b>" << QStringLiteral("error");
        QTest::newRow("stream element past the limit") << "<stream:features>" + QByteArray("<a>").repeated(300)
                + QByteArray("</a>").repeated(300)
                + "</stream:features>" << QStringLiteral("dropped");
    }

    void skippingStopsAtItsOwnLimits()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, expected);
        for (int chunk : { 1000, 0 }) {
            StreamParser p;
            p.setLimits(8 * 1024, 8 * 1024);
            p.setDropElementsOverLimits(true);
            const QByteArray data = streamHeader + xml;
            QString got;
            const int step = chunk > 0 ? chunk : int(data.size());
            // Stops at the first result, so what the parser does after an error or a drop plays no
            // part here.
            for (int i = 0; i < data.size() && got.isEmpty(); i += step) {
                p.appendData(data.mid(i, step));
                for (StreamParser::Event e = p.readNext(); !e.isNull() && got.isEmpty(); e = p.readNext()) {
                    if (e.type() == StreamParser::Event::Error)
                        got = e.isLimitExceeded() ? QStringLiteral("limit") : QStringLiteral("error");
                    else if (e.type() == StreamParser::Event::Dropped)
                        got = QStringLiteral("dropped");
                }
            }
            QCOMPARE(got, expected);
        }
    }

    void contentAfterTheStreamEndsIsAnError()
    {
        StreamParser p;
        // White space may follow the end of the stream, but an element may not. The closing is
        // still reported first, so a receiver sees a proper end before the error.
        p.appendData(streamHeader + "</stream:stream> \n<m/>");
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentOpen));
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::DocumentClose));
        QCOMPARE(p.readNext().type(), int(StreamParser::Event::Error));
    }

    // A message is read straight from what the parser kept when its children are the
    // common ones; whichever way it is read, the result is the same.
    void messagesReadTheSameWithoutTheirTree_data()
    {
        // The column "withoutTree" is true when the parser's own record is enough to read the
        // message. A change to the set of children that are read directly has to be matched in
        // these rows.
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("withoutTree");
        const QByteArray chat = "<message from='bob@example.org/phone' to='alice@example.org/kivora' type='chat' "
                                "id='m1' xml:lang='en'>";
        QTest::newRow("chat with delay and archive id") << QByteArray(chat
            + "<body>Hello &amp; welcome</body><active xmlns='http://jabber.org/protocol/chatstates'/>"
              "<delay xmlns='urn:xmpp:delay' from='example.org' stamp='2026-03-29T10:11:12.345Z'/>"
              "<stanza-id xmlns='urn:xmpp:sid:0' by='alice@example.org' id='s1'/></message>")
                                                        << true;
        QTest::newRow("bodies in several languages") << QByteArray(chat
            + "<body>plain</body><body xml:lang='de'>deutsch</body><body xml:lang='qqq'>x</body>"
              "<subject xml:lang='de'>Betreff</subject><subject/></message>")
                                                     << true;
        QTest::newRow("body starting with U+FEFF")
            << QByteArray(chat + "<body>\xef\xbb\xbfhi</body></message>") << true;
        QTest::newRow("subject alone") << QByteArray("<message type='groupchat'><subject></subject></message>") << true;
        QTest::newRow("text in pieces") << QByteArray(
            "<message>\n  <body>a<![CDATA[<b>]]>&#x1F600;\r\nb<!-- c -->d</body>\n  "
            "<thread>t1</thread><thread>t2</thread></message>")
                                        << true;
        QTest::newRow("receipts, hints, correction") << QByteArray(chat
            + "<request xmlns='urn:xmpp:receipts'/><received xmlns='urn:xmpp:receipts'/>"
              "<received xmlns='urn:xmpp:receipts' id='r2'/><no-store xmlns='urn:xmpp:hints'/>"
              "<no-copy xmlns='urn:xmpp:hints'/><replace xmlns='urn:xmpp:message-correct:0' id='old'/>"
              "<replace xmlns='urn:xmpp:message-correct:0' id='older'/>"
              "<origin-id xmlns='urn:xmpp:sid:0' id='o1'/><origin-id xmlns='urn:xmpp:sid:0'/></message>")
                                                     << true;
        QTest::newRow("chat states, strongest kept")
            << QByteArray("<message><composing xmlns='http://jabber.org/protocol/chatstates'/>"
                          "<gone xmlns='http://jabber.org/protocol/chatstates'/>"
                          "<active xmlns='http://jabber.org/protocol/chatstates'/></message>")
            << true;
        QTest::newRow("legacy delay") << QByteArray(
            "<message><x xmlns='jabber:x:delay' stamp='20260329T10:11:12'/></message>")
                                      << true;
        QTest::newRow("delay before legacy delay")
            << QByteArray("<message><x xmlns='jabber:x:delay' stamp='20260329T10:11:12'/>"
                          "<delay xmlns='urn:xmpp:delay' stamp='2026-03-29T08:00:00+02:00'/>"
                          "<delay xmlns='urn:xmpp:delay' stamp='2027-01-01T00:00:00Z'/></message>")
            << true;
        QTest::newRow("bad stamp and bad addresses")
            << QByteArray("<message to='@@' from='a@b/c'><delay xmlns='urn:xmpp:delay' stamp='yesterday'/>"
                          "<stanza-id xmlns='urn:xmpp:sid:0' by='x@@y' id='s'/></message>")
            << true;
        QTest::newRow("no attributes, no children") << QByteArray("<message/>") << true;
        QTest::newRow("unknown type") << QByteArray("<message type='shout'><body>x</body></message>") << true;
        QTest::newRow("body in another namespace")
            << QByteArray("<message><body xmlns='urn:example:other'>x</body></message>") << false;
        QTest::newRow("element inside a body")
            << QByteArray("<message><body>a<b xmlns='urn:example:other'>b</b></body></message>") << false;
        QTest::newRow("error") << QByteArray("<message type='error'><body>x</body><error type='cancel'>"
                                             "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                                             "</error></message>")
                               << false;
        QTest::newRow("room user data") << QByteArray(
            "<message from='room@conference.example.org' type='groupchat'>"
            "<x xmlns='http://jabber.org/protocol/muc#user'><status code='104'/></x></message>")
                                        << false;
        QTest::newRow("prefixed attribute")
            << QByteArray("<message xmlns:k='urn:example:k' k:to='x@y' from='a@b'><body>x</body></message>") << false;
        QTest::newRow("prefixed attribute on a child")
            << QByteArray("<message xmlns:k='urn:example:k'><body k:a='1'>x</body></message>") << false;
        QTest::newRow("carbon") << QByteArray(
            "<message from='alice@example.org' to='alice@example.org/kivora'>"
            "<sent xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
            "<message xmlns='jabber:client' to='bob@example.org' type='chat'><body>x</body></message>"
            "</forwarded></sent></message>")
                                << false;
    }

    void messagesReadTheSameWithoutTheirTree()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, withoutTree);
        const QString clientNS = QStringLiteral("jabber:client");
        for (const bool offset : { false, true }) {
            const XMPP::ParsedElement parsed = parseOne(xml);
            QVERIFY(!parsed.isNull());
            // The tree must not exist before the message is read, or the check after fromStanza
            // would say nothing.
            QVERIFY(!parsed.isBuilt());
            XMPP::Message read;
            // Both ways of reading get the same offset flag and the same last argument, so only
            // the source of the data differs.
            QVERIFY(read.fromStanza(XMPP::Stanza(parsed, clientNS), offset, 3));
            // Must come before element() is called below, which builds the tree in any case.
            QCOMPARE(!parsed.isBuilt(), withoutTree);

            const QDomElement tree = parsed.element();
            XMPP::Message fromTree;
            QVERIFY(fromTree.fromStanza(XMPP::Stanza(tree, clientNS), offset, 3));
            QCOMPARE(describe(read), describe(fromTree));
        }
    }

    // A stanza reads its addresses and attributes from what the parser kept, until its
    // tree is asked for; changes go to the tree.
    void stanzaBuildsItsTreeOnlyWhenAskedFor()
    {
        // The order of this test matters: everything that can be read without the tree comes
        // first, then the check that none was built, then the change.
        const XMPP::ParsedElement parsed
            = parseOne("<message from='bob@example.org/phone' to='alice@example.org' type='chat' id='m1' "
                       "xml:lang='de'><body>x</body></message>");
        XMPP::Stanza s(parsed, QStringLiteral("jabber:client"));
        QVERIFY(!s.isNull());
        QCOMPARE(s.kind(), int(XMPP::Stanza::Message));
        QCOMPARE(s.from().full(), QStringLiteral("bob@example.org/phone"));
        QCOMPARE(s.to().full(), QStringLiteral("alice@example.org"));
        QCOMPARE(s.id(), QStringLiteral("m1"));
        QCOMPARE(s.type(), QStringLiteral("chat"));
        QCOMPARE(s.lang(), QStringLiteral("de"));
        QVERIFY(!parsed.isBuilt());

        // Copied before the change. The copy and the ParsedElement share their data with s, so
        // both the built tree and the new sender show up in them; a copy of a Stanza is no
        // snapshot.
        const XMPP::Stanza copy = s;
        s.setFrom(XMPP::Jid(QStringLiteral("carol@example.org")));
        QVERIFY(parsed.isBuilt());
        QCOMPARE(copy.from().full(), QStringLiteral("carol@example.org"));
        // The tree built for the change holds the whole stanza with its body, not only the
        // attribute that was set.
        QCOMPARE(copy.element().firstChildElement().text(), QStringLiteral("x"));
        QVERIFY(s.toString().contains(QLatin1String("from=\"carol@example.org\"")));

        // Not a stanza of the stream's namespace, or no stanza at all.
        QVERIFY(
            XMPP::Stanza(parseOne("<message xmlns='urn:example:other'/>"), QStringLiteral("jabber:client")).isNull());
        QVERIFY(XMPP::Stanza(XMPP::ParsedElement(), QStringLiteral("jabber:client")).isNull());
    }
};

// The class with Q_OBJECT is defined in a source file, so the code moc generates for it has to be
// included after the class; without it the meta-object would be missing at link time.
KIVORA_TEST(TestStreamParser)
#include "tst_streamparser.moc"
