/*
 * Checks the stanza layer from small lookups to whole elements: the tables that map error names to
 * numbers, Stanza::Error and Stanza, the text printed for a stream, the XML building and reading
 * helpers, and the legacy delay stamps. Most slots parse a literal element, pass it to the code
 * and compare fields or the element written back. Stanzas and errors hold DOM nodes that belong to
 * a document, so several slots check which document that is and whether it outlives its first
 * owner.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "jid.h"
#include "protocol.h"
#include "stanza.h"
#include "xmlhelpers.h"
#include "xmlprint.h"

#include <QtTest/QTest>

using namespace XMPP;

// Namespace of the condition and text elements inside an error, as opposed to that of the error
// element itself.
static const QString stanzasNS = QStringLiteral("urn:ietf:params:xml:ns:xmpp-stanzas");

class StanzaTest : public QObject {
    Q_OBJECT

private slots:
    // A number has meaning only within its own table: "not-authorized" is 11 for stanza and stream
    // errors but 9 for SASL. Changing the order of a table changes these values.
    void conditionTablesMapNamesAndValues()
    {
        // Starts at a value that no lookup here yields, so the first comparison fails if the
        // result is not stored.
        int v = -1;
        QVERIFY(stanzaErrorConditions.valueForName(u"not-authorized", &v));
        QCOMPARE(v, 11);
        QVERIFY(saslConditions.valueForName(u"not-authorized", &v));
        QCOMPARE(v, 9);
        QVERIFY(streamConditions.valueForName(u"not-authorized", &v));
        QCOMPARE(v, 11);
        QVERIFY(streamConditions.valueForName(u"conflict", &v));
        QCOMPARE(v, 2);
        QVERIFY(stanzaErrorConditions.valueForName(u"conflict", &v));
        QCOMPARE(v, 2);

        // Lookup is exact: other case or an empty name finds nothing.
        QVERIFY(!stanzaErrorConditions.valueForName(u"Not-Authorized", &v));
        QVERIFY(!stanzaErrorTypes.valueForName(u"", &v));
        // Stanza conditions leave 0 without a name, while 0 names the first entry in the SASL and
        // stream tables.
        QVERIFY(stanzaErrorConditions.nameForValue(0).isNull());
        QCOMPARE(saslConditions.nameForValue(0), QStringLiteral("aborted"));
        QCOMPARE(streamConditions.nameForValue(0), QStringLiteral("bad-format"));
        QCOMPARE(streamConditions.nameForValue(23), QStringLiteral("unsupported-version"));
        QCOMPARE(stanzaErrorTypes.nameForValue(5), QStringLiteral("wait"));
        // 23 is the last named stream value, and the one after it gives a null string instead of
        // reading beyond the table.
        QVERIFY(streamConditions.nameForValue(24).isNull());
    }

    void errorReadsAndWritesBack_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("condition");
        // The code attribute as it was read, or 0 if there was none. The last two columns hold
        // what toXml writes, which may include a code the input never had.
        QTest::addColumn<int>("explicitCode");
        QTest::addColumn<QString>("writtenType");
        QTest::addColumn<QString>("writtenCode");

        // The input has no code; 400 is derived from the condition when the error is written,
        // while explicitCode stays 0.
        QTest::newRow("type and condition") << "<error xmlns='jabber:client' type='modify'><bad-request "
                                               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
                                            << 3 << 1 << 0 << "modify"
                                            << "400";
        // Old peers send just a number. Type 1 and condition 7 are both looked up from 404.
        QTest::newRow("legacy code only") << "<error xmlns='jabber:client' code='404'/>" << 1 << 7 << 404 << "cancel"
                                          << "404";
        // Conditions 6, 18 and 21 in this table are all written with code 500, so the number alone
        // is ambiguous. Reading has to settle on one of them, type 5 with condition 6.
        QTest::newRow("legacy code shared by several rows")
            << "<error xmlns='jabber:client' code='500'/>" << 5 << 6 << 500 << "wait"
            << "500";
        // The type alone is enough to accept an error. The condition becomes 21, and the type from
        // the input is kept.
        QTest::newRow("type without condition")
            << "<error xmlns='jabber:client' type='cancel'/>" << 1 << 21 << 0 << "cancel"
            << "500";
        // An explicit condition wins over what its code would suggest: this is written as 500 but
        // stays condition 18.
        QTest::newRow("wait with resource-constraint")
            << "<error xmlns='jabber:client' type='wait'><resource-constraint "
               "xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
            << 5 << 18 << 0 << "wait"
            << "500";
        // An unknown name does not end the search. The next sibling, forbidden, is found and gives
        // condition 4 and code 403.
        QTest::newRow("unknown condition name ignored")
            << "<error xmlns='jabber:client' type='auth'><no-such xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
               "<forbidden xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error>"
            << 4 << 4 << 0 << "auth"
            << "403";
    }

    void errorReadsAndWritesBack()
    {
        QFETCH(QString, xml);
        QFETCH(int, type);
        QFETCH(int, condition);
        QFETCH(int, explicitCode);
        QFETCH(QString, writtenType);
        QFETCH(QString, writtenCode);
        QDomDocument doc;
        const QDomElement e = parseXml(doc, xml);

        Stanza::Error err;
        QVERIFY(err.fromXml(e, QStringLiteral("jabber:client")));
        QCOMPARE(err.type, type);
        QCOMPARE(err.condition, condition);
        QCOMPARE(err.explicitCode, explicitCode);

        QDomDocument out;
        const QDomElement w = err.toXml(out, QStringLiteral("jabber:client"));
        QCOMPARE(w.attribute(QStringLiteral("type")), writtenType);
        QCOMPARE(w.attribute(QStringLiteral("code")), writtenCode);
        // The condition element comes first and takes its name from the table, even where the
        // input had just a code or a type and no condition element.
        const QDomElement cond = w.firstChildElement();
        QCOMPARE(cond.namespaceURI(), stanzasNS);
        QCOMPARE(cond.tagName(), stanzaErrorConditions.nameForValue(err.condition));
    }

    void errorRejectsUnknownTypeAndCode_data()
    {
        QTest::addColumn<QString>("xml");
        // The message has to match in full. It contains the type attribute as received, so it ends
        // right after the equals sign when there is none.
        QTest::addColumn<QString>("warning");
        QTest::newRow("unknown code") << "<error xmlns='jabber:client' code='999'/>"
                                      << "unexpected error type=";
        QTest::newRow("nothing") << "<error xmlns='jabber:client'/>"
                                 << "unexpected error type=";
        // Type names are compared with case, and there is no code to fall back on.
        QTest::newRow("unknown type, no code") << "<error xmlns='jabber:client' type='Cancel'/>"
                                               << "unexpected error type=Cancel";
        // "4o4" holds a letter and does not count as a code, so the unknown type has no fallback
        // either.
        QTest::newRow("code not a number") << "<error xmlns='jabber:client' type='x' code='4o4'/>"
                                           << "unexpected error type=x";
    }

    void errorRejectsUnknownTypeAndCode()
    {
        QFETCH(QString, xml);
        QFETCH(QString, warning);
        QDomDocument doc;
        const QDomElement e = parseXml(doc, xml);
        Stanza::Error err;
        // Has to come before the call. It keeps the expected warning out of the log and also fails
        // the test if that warning never appears.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(warning));
        QVERIFY(!err.fromXml(e, QStringLiteral("jabber:client")));
        QCOMPARE(err.condition, int(Stanza::Error::UndefinedCondition));
    }

    void errorKeepsTrimmedTextAndAppSpec()
    {
        QDomDocument doc;
        // The application element stands before the text here, and the text has white space at
        // both ends; neither is kept that way.
        const QDomElement e = parseXml(doc,
            QStringLiteral("<error xmlns='jabber:client' type='cancel' by='room@muc.example'>"
                           "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/>"
                           "<app xmlns='urn:example:app'/>"
                           "<text xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'>  Nick taken \n</text></error>"));
        Stanza::Error err;
        QVERIFY(err.fromXml(e, QStringLiteral("jabber:client")));
        QCOMPARE(err.text, QStringLiteral("Nick taken"));
        QCOMPARE(err.by, QStringLiteral("room@muc.example"));
        QCOMPARE(err.appSpec.tagName(), QStringLiteral("app"));
        // The readable form is the condition's name and a full stop, its description, and then the
        // sender's text, each on a line of its own.
        QCOMPARE(err.toString(),
            QStringLiteral("Conflict.\nAccess cannot be granted because an existing resource or session exists "
                           "with the same name or address.\nNick taken"));

        QDomDocument out;
        const QDomElement w = err.toXml(out, QStringLiteral("jabber:client"));
        QCOMPARE(w.attribute(QStringLiteral("by")), QStringLiteral("room@muc.example"));
        // Writing uses a fixed order of condition, text and application element, whatever the
        // order of the input was.
        const QDomElement cond = w.firstChildElement();
        const QDomElement text = cond.nextSiblingElement();
        const QDomElement app = text.nextSiblingElement();
        QCOMPARE(cond.tagName(), QStringLiteral("conflict"));
        QCOMPARE(text.tagName(), QStringLiteral("text"));
        QCOMPARE(text.text(), QStringLiteral("Nick taken"));
        QCOMPARE(app.namespaceURI(), QStringLiteral("urn:example:app"));
    }

    void errorOutsideTablesWritesEmptyElement()
    {
        // 99 is not in the table, so name and description are empty. That leaves the full stop and
        // one line break, and a text adds another line break before itself.
        Stanza::Error err(Stanza::Error::Cancel, 99);
        QCOMPARE(err.toString(), QStringLiteral(".\n"));
        err.text = QStringLiteral("why");
        QCOMPARE(err.toString(), QStringLiteral(".\n\nwhy"));
        QCOMPARE(err.code(), 0);

        QDomDocument out;
        // Without a known condition toXml writes a bare element. Neither the valid type nor the
        // text set above gets through, so a caller has to choose a condition from the table.
        const QDomElement w = err.toXml(out, QStringLiteral("jabber:client"));
        QCOMPARE(w.tagName(), QStringLiteral("error"));
        QVERIFY(!w.hasAttributes());
        QVERIFY(!w.hasChildNodes());
    }

    void stanzaIsBuiltInTheStreamDocument()
    {
        QDomDocument doc;
        // An unnamed kind the type can still hold falls back to a message.
        const auto unnamed = Stanza::Kind(Stanza::IQ + 1);
        Stanza s(doc, clientNS, unnamed, Jid(QStringLiteral("a@b/c")), QStringLiteral("chat"), QStringLiteral("id1"));
        QVERIFY(!s.isNull());
        QCOMPARE(s.kind(), int(Stanza::Message));
        QCOMPARE(s.element().namespaceURI(), QStringLiteral("jabber:client"));
        QCOMPARE(s.to().full(), QStringLiteral("a@b/c"));
        QCOMPARE(s.type(), QStringLiteral("chat"));
        QCOMPARE(s.id(), QStringLiteral("id1"));
        // QDomDocument compares by identity, not by content. This shows that the element was
        // created in the document passed in, so it can be appended there without an import.
        QVERIFY(s.element().ownerDocument() == doc);
        QVERIFY(s.doc() == doc);
        QCOMPARE(s.baseNS(), clientNS);

        // The control character makes the address invalid. The attribute is then left out, not
        // written empty or in part, and the same goes for the type that was not given.
        const Stanza bad(doc, clientNS, Stanza::IQ, Jid(QStringLiteral("a@b/c@@\x01")));
        QVERIFY(!bad.element().hasAttribute(QStringLiteral("to")));
        QVERIFY(!bad.element().hasAttribute(QStringLiteral("type")));
    }

    void wrappingChecksNamespaceAndKind()
    {
        QDomDocument doc;
        // The tag would fit, but the namespace differs from the one the stream uses. In the next
        // two elements the namespace fits and the tag is not a stanza name, once merely because of
        // its case.
        QVERIFY(Stanza(parseXml(doc, QStringLiteral("<message xmlns='jabber:server'/>")), clientNS).isNull());
        QVERIFY(Stanza(parseXml(doc, QStringLiteral("<Message xmlns='jabber:client'/>")), clientNS).isNull());
        QVERIFY(Stanza(parseXml(doc, QStringLiteral("<query xmlns='jabber:client'/>")), clientNS).isNull());
        // Wrapping a null element is allowed and gives a null stanza, so a failed lookup can be
        // passed straight in.
        QVERIFY(Stanza(QDomElement(), clientNS).isNull());
        const Stanza s(
            parseXml(doc, QStringLiteral("<presence xmlns='jabber:client' xml:lang='de' from='x@y'/>")), clientNS);
        QVERIFY(!s.isNull());
        QCOMPARE(s.kind(), int(Stanza::Presence));
        QCOMPARE(s.lang(), QStringLiteral("de"));
        QCOMPARE(s.from().full(), QStringLiteral("x@y"));
        // A missing address reads as an empty Jid.
        QVERIFY(s.to().isEmpty());

        QCOMPARE(Stanza::kind(QStringLiteral("iq")), int(Stanza::IQ));
        // Names are matched with case and an unknown one gives -1.
        QCOMPARE(Stanza::kind(QStringLiteral("IQ")), -1);
        // The fallback for an unknown number is "iq" here, while the constructor turns an unknown
        // kind into a message.
        QCOMPARE(Stanza::kindToTagName(42), QStringLiteral("iq"));
    }

    void setErrorReplacesOrAppends()
    {
        QDomDocument doc;
        Stanza s(doc, clientNS, Stanza::IQ, Jid(), QStringLiteral("error"));
        // A stanza of type error without an error child still answers error(), with the undefined
        // condition.
        QCOMPARE(s.error().condition, int(Stanza::Error::UndefinedCondition));

        s.setError(Stanza::Error(Stanza::Error::Cancel, Stanza::Error::ItemNotFound));
        QCOMPARE(s.error().condition, int(Stanza::Error::ItemNotFound));
        // The second call must replace the element of the first. Appending another would leave
        // two, and a count of 1 rules that out.
        s.setError(Stanza::Error(Stanza::Error::Auth, Stanza::Error::Forbidden));
        QCOMPARE(s.element().elementsByTagName(QStringLiteral("error")).count(), 1);
        QCOMPARE(s.error().condition, int(Stanza::Error::Forbidden));
        QCOMPARE(s.error().type, int(Stanza::Error::Auth));
    }

    void detachedStanzasShareOneDocument()
    {
        QDomDocument doc;
        Stanza a(parseXml(doc, QStringLiteral("<message xmlns='jabber:client' id='1'/>")), clientNS);
        QDomDocument doc2;
        Stanza b(parseXml(doc2, QStringLiteral("<iq xmlns='jabber:client' id='2'/>")), clientNS);
        // Given a null pointer, the call makes a new document and moves the stanza into it. The
        // second stanza is handed that document, joins it, and returns the same pointer.
        QSharedPointer<QDomDocument> shared = a.detachedDocument({});
        QCOMPARE(b.detachedDocument(shared), shared);
        // Drops the documents the stanzas were parsed into. What follows shows that neither stanza
        // depends on them any longer.
        doc = QDomDocument();
        doc2 = QDomDocument();
        // Element and doc() must both have moved. If doc() still named the old document, new
        // children would be created in the wrong one.
        QVERIFY(a.element().ownerDocument() == *shared);
        QVERIFY(a.doc() == *shared);
        QCOMPARE(a.id(), QStringLiteral("1"));
        QCOMPARE(b.id(), QStringLiteral("2"));
    }

    void toStringOmitsTheStreamNamespace()
    {
        QDomDocument doc;
        const Stanza s(parseXml(doc,
                           QStringLiteral("<message xmlns='jabber:client' to='a@b'><body>hi</body>"
                                          "<x xmlns='jabber:x:oob'><url>u</url></x></message>")),
            clientNS);
        const QString text = s.toString();
        // The namespace of the stream is understood from the context, so it is not declared on the
        // stanza, while the nested x keeps its own.
        QVERIFY2(text.startsWith(QStringLiteral("<message to=\"a@b\">")), qPrintable(text));
        QVERIFY(text.contains(QStringLiteral("<body>hi</body>")));
        QVERIFY(text.contains(QStringLiteral("<x xmlns=\"jabber:x:oob\">")));
        QVERIFY(text.contains(QStringLiteral("<url>u</url>")));
        QVERIFY(!text.contains(QStringLiteral("jabber:client")));
        QVERIFY(xmlToString(s.element(), true).endsWith(QLatin1Char('>')));
    }

    // The text of an element as a client stream writes it. In the source, "{hhhh}" in a
    // text or attribute value stands for that UTF-16 unit (which XML itself could not
    // carry) and "|" splits a text into neighbouring text nodes.
    void printedAsTheStreamWritesIt_data()
    {
        QTest::addColumn<QString>("xml");
        // When set, the line break after the outermost element is left off; breaks inside it stay.
        QTest::addColumn<bool>("clip");
        QTest::addColumn<QString>("expected");
        // The root's client namespace is taken as known and not declared. x declares its change, y
        // inherits that silently, and z has to declare the client namespace again because its
        // parent has another.
        QTest::newRow("namespace declared where it changes")
            << "<message xmlns='jabber:client'><body>x</body><x xmlns='urn:x'><y/><z xmlns='jabber:client'/></x>"
               "</message>"
            << false
            << "<message>\n<body>x</body>\n<x xmlns=\"urn:x\">\n<y/>\n<z xmlns=\"jabber:client\"/>\n</x>\n</message>\n";
        QTest::newRow("clipped") << "<iq xmlns='jabber:client'><query xmlns='jabber:iq:roster'/></iq>" << true
                                 << "<iq>\n<query xmlns=\"jabber:iq:roster\"/>\n</iq>";
        // The stream prefix is declared on the stream's opening tag, so it is not repeated here.
        QTest::newRow("stream prefix")
            << "<stream:error xmlns:stream='http://etherx.jabber.org/streams'>"
               "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/></stream:error>"
            << false << "<stream:error>\n<conflict xmlns=\"urn:ietf:params:xml:ns:xmpp-streams\"/>\n</stream:error>\n";
        // Any other prefix has to be declared. The child uses the same one and does not declare it
        // again.
        QTest::newRow("other prefix") << "<p:q xmlns:p='urn:p'><p:r>t</p:r></p:q>" << false
                                      << "<p:q xmlns:p=\"urn:p\">\n<p:r>t</p:r>\n</p:q>\n";
        // Line breaks go only where they cannot alter text. None is put after b because "c"
        // follows directly; after i no text follows, so one is added.
        QTest::newRow("text between elements")
            << "<body>a<b/>c<i>d</i></body>" << false << "<body>a<b/>c<i>d</i>\n</body>\n";
        // A double quote is escaped inside an attribute, since it would end the value, but not in
        // text. The single quote stays plain in both.
        QTest::newRow("markup characters")
            << "<body a='&lt;&amp;&gt;&quot;&apos;'>&lt;&amp;&gt;\"' ]]&gt;</body>" << false
            << "<body a=\"&lt;&amp;&gt;&quot;'\">&lt;&amp;&gt;\"' ]]&gt;</body>\n";
        // XML parsers turn a raw tab or line break in an attribute into a space, so there all
        // three are written as references. In text only the carriage return needs this, because it
        // would be read back as a line feed.
        QTest::newRow("white space") << "<body a='{0009}{000a}{000d}'>a{000d}b{000a}c{0009}</body>" << false
                                     << "<body a=\"&#x9;&#xa;&#xd;\">a&#xd;b\nc\t</body>\n";
        // Control characters, fffe and lone halves of a surrogate pair cannot occur in XML and are
        // removed, while the characters around them stay: the four letters of the text close up to
        // "abcd".
        QTest::newRow("forbidden characters dropped") << "<body a='x{0001}y{dc00}'>a{0001}b{fffe}c{dc00}d{d83d}</body>"
                                                      << false << "<body a=\"xy\">abcd</body>\n";
        // Neighbouring text nodes must be treated as one run. Seen alone, each half of the pair
        // would be dropped as in the row above. The expected literal is broken before "b" because
        // b is a hex digit and would be read as part of the \x80 escape.
        QTest::newRow("pair split between texts") << "<body a='{d83d}{de00}'>a{d83d}|{de00}b</body>" << false
                                                  << QString::fromUtf8("<body a=\"\xf0\x9f\x98\x80\">a\xf0\x9f\x98\x80"
                                                                       "b</body>\n");
        // The xml prefix is reserved and needs no declaration.
        QTest::newRow("xml prefix kept") << "<message xml:lang='en'/>" << false << "<message xml:lang=\"en\"/>\n";
        // A CDATA section is printed as one again, not as escaped text.
        QTest::newRow("character data") << "<body><![CDATA[a<b]]></body>" << false << "<body><![CDATA[a<b]]></body>\n";
    }

    void printedAsTheStreamWritesIt()
    {
        QFETCH(QString, xml);
        QFETCH(bool, clip);
        QFETCH(QString, expected);
        QDomDocument doc;
        QVERIFY(doc.setContent(xml, true));
        // Replaces each six-character placeholder by the one unit its four hex digits name:
        // "{0009}" becomes a tab. The search goes on one place further, behind the new unit, so
        // nothing is decoded twice.
        const auto decode = [](QString text) {
            for (qsizetype at = text.indexOf(QLatin1Char('{')); at >= 0; at = text.indexOf(QLatin1Char('{'), at + 1))
                text.replace(at, 6, QChar(text.mid(at + 1, 4).toUShort(nullptr, 16)));
            return text;
        };
        // The placeholders are decoded in the finished tree because the parser would refuse some
        // of these characters and normalise others. A list of pending elements takes the place of
        // recursion; the order of visits does not matter.
        QList<QDomElement> pending { doc.documentElement() };
        while (!pending.isEmpty()) {
            QDomElement e = pending.takeLast();
            const QDomNamedNodeMap attributes = e.attributes();
            for (int i = 0; i < attributes.count(); ++i) {
                QDomAttr a = attributes.item(i).toAttr();
                a.setValue(decode(a.value()));
            }
            // CDATA nodes are neither elements nor plain text nodes and are left alone. The loop
            // also reaches the text nodes inserted below, but they are already split and decoded,
            // so a second pass leaves them as they are.
            for (QDomNode n = e.firstChild(); !n.isNull(); n = n.nextSibling()) {
                if (n.isElement()) {
                    pending.append(n.toElement());
                } else if (n.nodeType() == QDomNode::TextNode) {
                    // Splitting comes before decoding, so that a pair can be divided:
                    // "a{d83d}|{de00}b" gives one node that ends in the first half and another
                    // that starts with the second.
                    const QStringList parts = n.nodeValue().split(QLatin1Char('|'));
                    n.setNodeValue(decode(parts.first()));
                    // Every part goes directly after n, so they are inserted from the last to the
                    // first. For a|b|c, c goes in first and b then lands before it, which restores
                    // the order.
                    for (qsizetype i = parts.size() - 1; i > 0; --i)
                        e.insertAfter(doc.createTextNode(decode(parts.at(i))), n);
                }
            }
        }
        QCOMPARE(xmlToString(doc.documentElement(), clip), expected);
    }

    void xmlBuildersMakeElementsWithoutNamespace()
    {
        QDomDocument doc;
        // Empty arguments must leave no attributes behind, not even empty ones.
        const QDomElement bare = createIQ(doc, QString(), Jid(), QString());
        QCOMPARE(bare.tagName(), QStringLiteral("iq"));
        QVERIFY(!bare.hasAttributes());
        QVERIFY(bare.namespaceURI().isEmpty());

        const QDomElement iq = createIQ(doc, QStringLiteral("get"), Jid(QStringLiteral("a@b")), QStringLiteral("7"));
        QCOMPARE(iq.attribute(QStringLiteral("to")), QStringLiteral("a@b"));

        // The cast selects the overload for numbers; the next line uses the one for bool, which
        // writes a word and not 1.
        QCOMPARE(textTag(doc, QStringLiteral("n"), qint64(-42)).text(), QStringLiteral("-42"));
        QCOMPARE(textTag(doc, QStringLiteral("b"), true).text(), QStringLiteral("true"));
        // Bytes are written in Base64: the two bytes of "ab" give three characters and one of
        // padding.
        QCOMPARE(textTagNS(doc, QStringLiteral("urn:x"), QStringLiteral("d"), QByteArray("ab")).text(),
            QStringLiteral("YWI="));
    }

    void xmlReadersFollowTheirRules()
    {
        QDomDocument doc;
        const QDomElement e = parseXml(doc,
            QStringLiteral(
                "<r a='True' b='1' c='true'><x><y>one</y>two</x><q xmlns='urn:q'/>tail<query xmlns='urn:query'/>"
                "<flag>true</flag></r>"));

        // The variable starts as true, so the result shows that "True" actively sets it to false.
        // Only the exact word "true" counts, and "1" fails in the same way.
        bool v = true;
        readBoolAttribute(e, QStringLiteral("a"), &v);
        QVERIFY(!v);
        v = true;
        readBoolAttribute(e, QStringLiteral("b"), &v);
        QVERIFY(!v);
        readBoolAttribute(e, QStringLiteral("c"), &v);
        QVERIFY(v);
        // A missing attribute must not switch the value on.
        v = false;
        readBoolAttribute(e, QStringLiteral("missing"), &v);
        QVERIFY(!v);
        readBoolEntry(e, QStringLiteral("flag"), &v);
        QVERIFY(v);

        // Takes the element's own text, even though it stands behind two child elements; text
        // inside children does not count.
        QCOMPARE(tagContent(e), QStringLiteral("tail"));
        QCOMPARE(tagContent(e.firstChildElement(QStringLiteral("q"))), QString());
        // In contrast to tagContent, this includes the text of nested elements, "one" from y
        // followed by "two".
        QCOMPARE(subTagText(e, QStringLiteral("x")), QStringLiteral("onetwo"));
        // A missing child gives a null string, so a caller can tell it from an empty one.
        QVERIFY(subTagText(e, QStringLiteral("none")).isNull());
        QVERIFY(hasSubTag(e, QStringLiteral("q")));
        // The child must be named query; the q element before it has a namespace too but is passed
        // over.
        QCOMPARE(queryNS(e), QStringLiteral("urn:query"));
        QCOMPARE(childElementsByTagNameNS(e, QStringLiteral("urn:q"), QStringLiteral("q")).size(), 1);
        // y lies inside x and is not a direct child, so it is not found.
        QCOMPARE(childElementsByTagNameNS(e, QString(), QStringLiteral("y")).size(), 0);

        // There is no error child to read, and both variables have to keep their starting values.
        // Callers can therefore set defaults beforehand.
        int code = 77;
        QString str = QStringLiteral("keep");
        getErrorFromElement(e, QStringLiteral("jabber:client"), &code, &str);
        QCOMPARE(code, 77);
        QCOMPARE(str, QStringLiteral("keep"));
    }

    void legacyDelayStamps_data()
    {
        QTest::addColumn<QString>("stamp");
        QTest::addColumn<QDateTime>("expected");
        // The digits are taken as local time, without conversion. 2024 has a 29 February; in the
        // next row 2023 does not, and the result is an invalid QDateTime.
        QTest::newRow("leap day") << "20240229T13:14:15"
                                  << QDateTime(QDate(2024, 2, 29), QTime(13, 14, 15), Qt::LocalTime);
        QTest::newRow("not a leap year") << "20230229T13:14:15" << QDateTime();
        QTest::newRow("month 13") << "20231301T13:14:15" << QDateTime();
        // Out-of-range values are refused, not carried over: hour 24 does not become midnight of
        // the next day.
        QTest::newRow("hour 24") << "20230101T24:00:00" << QDateTime();
        // A stamp has exactly 17 characters. These last two rows are one short and one too long.
        QTest::newRow("16 characters") << "20230101T1:00:00" << QDateTime();
        QTest::newRow("18 characters") << "20230101T01:00:000" << QDateTime();
    }

    void legacyDelayStamps()
    {
        QFETCH(QString, stamp);
        QFETCH(QDateTime, expected);
        QCOMPARE(parseDelayStamp(stamp), expected);
    }

    void legacyStampIsPadded()
    {
        // All the fields below their full width need padding, the year included: 987 becomes 0987.
        // Without it the stamp would fall short of the 17 characters that the parser requires.
        const QDateTime t(QDate(987, 1, 2), QTime(3, 4, 5));
        QCOMPARE(formatDelayStamp(t), QStringLiteral("09870102T03:04:05"));
    }

    void clientNamespaceIsMadeExplicit()
    {
        QDomDocument doc;
        // createElement, unlike createElementNS, gives an element without a namespace, and such a
        // tree does not match code that looks for the client namespace.
        QDomElement msg = doc.createElement(QStringLiteral("message"));
        msg.setAttribute(QStringLiteral("to"), QStringLiteral("a@b"));
        QDomElement body = doc.createElement(QStringLiteral("body"));
        body.appendChild(doc.createTextNode(QStringLiteral("hi")));
        msg.appendChild(body);
        QDomElement x = doc.createElement(QStringLiteral("x"));
        // Here xmlns is an ordinary attribute; the DOM does not treat it as the namespace of x.
        x.setAttribute(QStringLiteral("xmlns"), QStringLiteral("jabber:x:oob"));
        x.appendChild(doc.createElement(QStringLiteral("url")));
        msg.appendChild(x);

        const QDomElement out = correctClientNamespace(msg);
        QCOMPARE(out.namespaceURI(), QStringLiteral("jabber:client"));
        QCOMPARE(out.attribute(QStringLiteral("to")), QStringLiteral("a@b"));
        QCOMPARE(out.firstChildElement(QStringLiteral("body")).namespaceURI(), QStringLiteral("jabber:client"));
        QCOMPARE(out.firstChildElement(QStringLiteral("body")).text(), QStringLiteral("hi"));
        // The attribute has become the real namespace of x and must be gone. Left in place, it
        // could be printed as a second declaration beside the real one.
        const QDomElement ox = out.firstChildElement(QStringLiteral("x"));
        QCOMPARE(ox.namespaceURI(), QStringLiteral("jabber:x:oob"));
        QVERIFY(!ox.hasAttribute(QStringLiteral("xmlns")));
        // url has no attribute of its own and inherits from x, not from the message.
        QCOMPARE(ox.firstChildElement().namespaceURI(), QStringLiteral("jabber:x:oob"));
        // The result is a separate tree, and the caller's element is unchanged.
        QVERIFY(msg.namespaceURI().isEmpty());
    }
};

KIVORA_TEST(StanzaTest)
#include "tst_stanza.moc"
