/*
 * Checks small payload records and the XHTML cleaner apart from any complete message. The record
 * tests parse an element, examine the fields and write the record again, with attention to absent
 * against empty attributes, unknown words and foreign namespaces. Where toXml takes a Stanza, the
 * test builds an empty one around its output document. The XHTML tests share the helper cleaned,
 * which parses a body and runs HTMLElement::stripScripts on it before the tree is inspected.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "address.h"
#include "htmlelement.h"
#include "httpauthrequest.h"
#include "mucinvite.h"
#include "rosterexchangeitem.h"
#include "thumbnail.h"
#include "url.h"

#include <QtTest/QTest>

using namespace XMPP;

class PayloadRecordsTest : public QObject {
    Q_OBJECT

    static QDomElement cleaned(QDomDocument &doc, const QString &bodyXml)
    {
        // QDomElement is a handle to a shared node, so the changes made by stripScripts are
        // visible through body and no result needs to be passed back. The tree belongs to the
        // caller's doc.
        QDomElement body = parseXml(doc, bodyXml);
        HTMLElement::stripScripts(body);
        return body;
    }

private slots:
    void addressReadsItsAttributes()
    {
        QDomDocument doc;
        Address a;
        // "TRUE" does not count as delivered; the writing check below shows the lower-case form
        // that is used.
        a.fromXml(parseXml(doc, QStringLiteral("<address type='to' delivered='TRUE' jid='a@b' desc='d'/>")));
        QCOMPARE(a.type(), Address::To);
        QVERIFY(!a.delivered());
        QCOMPARE(a.jid().full(), QStringLiteral("a@b"));

        // With no type attribute the earlier type stays, so fromXml updates an address and does
        // not reset it first.
        Address keep(Address::Bcc);
        keep.fromXml(parseXml(doc, QStringLiteral("<address jid='c@d'/>")));
        QCOMPARE(keep.type(), Address::Bcc);

        QDomDocument out;
        Stanza s(out, clientNS, Stanza::Message, Jid());
        Address w(Address::OriginalTo, Jid(QStringLiteral("x@y")));
        w.setDelivered(true);
        const QDomElement e = w.toXml(s);
        QCOMPARE(e.namespaceURI(), QStringLiteral("http://jabber.org/protocol/address"));
        // OriginalTo has a short wire word that cannot be derived from the enum name, so it is
        // pinned here.
        QCOMPARE(e.attribute(QStringLiteral("type")), QStringLiteral("oto"));
        QCOMPARE(e.attribute(QStringLiteral("delivered")), QStringLiteral("true"));
        QVERIFY(!e.hasAttribute(QStringLiteral("uri")));
        // An address without a type leaves the attribute out instead of writing an empty word.
        QVERIFY(!Address().toXml(s).hasAttribute(QStringLiteral("type")));
    }

    void httpAuthRequestKeepsAnEmptyId()
    {
        QDomDocument doc;
        HTTPAuthRequest r(parseXml(doc, QStringLiteral("<confirm id='' method='GET' url='https://x'/>")));
        // An id that is present but empty differs from no id at all. hasId() keeps that
        // difference, and writing has to preserve it.
        QVERIFY(r.hasId());
        QVERIFY(r.id().isEmpty());

        QDomDocument out;
        const QDomElement w = r.toXml(out);
        QVERIFY(w.hasAttribute(QStringLiteral("id")));
        QCOMPARE(w.attribute(QStringLiteral("method")), QStringLiteral("GET"));

        HTTPAuthRequest noUrl(QStringLiteral("POST"));
        const QDomElement w2 = noUrl.toXml(out);
        // The url attribute is written even when no URL was given, whereas a missing id is left
        // out.
        QVERIFY(w2.hasAttribute(QStringLiteral("url")));
        QVERIFY(!w2.hasAttribute(QStringLiteral("id")));
        // A request without any content yields a null element, so nothing can be appended by
        // mistake.
        QVERIFY(HTTPAuthRequest().toXml(out).isNull());

        HTTPAuthRequest other;
        // A different tag name makes fromXml return false, and the method attribute of that
        // element must not leak into the object.
        QVERIFY(!other.fromXml(parseXml(doc, QStringLiteral("<confirmation method='GET'/>"))));
        QVERIFY(other.method().isEmpty());

        QCOMPARE(HTTPAuthRequest::denyError.type, int(Stanza::Error::Auth));
        QCOMPARE(HTTPAuthRequest::denyError.condition, int(Stanza::Error::NotAuthorized));
    }

    void roomInvitationReadsItsChildren()
    {
        QDomDocument doc;
        MUCInvite i;
        i.fromXml(parseXml(doc,
            QStringLiteral(
                "<invite from='a@b'><reason>one</reason><continue>ignored</continue><reason>two</reason></invite>")));
        // A later reason replaces the earlier one. For "continue" only the presence counts; its
        // text is not kept.
        QCOMPARE(i.reason(), QStringLiteral("two"));
        QVERIFY(i.cont());
        QCOMPARE(i.from().full(), QStringLiteral("a@b"));
        QVERIFY(i.to().isEmpty());

        QDomDocument out;
        const QDomElement w = i.toXml(out);
        // The invitation is written without a namespace of its own, so the code that embeds it has
        // to provide one.
        QVERIFY(w.namespaceURI().isEmpty());
        QVERIFY(!w.hasAttribute(QStringLiteral("to")));
        QCOMPARE(w.firstChildElement(QStringLiteral("reason")).text(), QStringLiteral("two"));
        QVERIFY(!w.firstChildElement(QStringLiteral("continue")).isNull());

        // A decline follows the same rule for repeated reasons as an invitation.
        MUCDecline dcl;
        dcl.fromXml(parseXml(doc, QStringLiteral("<decline to='r@m'><reason>a</reason><reason>b</reason></decline>")));
        QCOMPARE(dcl.reason(), QStringLiteral("b"));
        QCOMPARE(dcl.to().full(), QStringLiteral("r@m"));
    }

    void rosterExchangeItemActions_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("written");
        QTest::newRow("add") << "add" << int(RosterExchangeItem::Add) << "add";
        // An unknown action falls back to Add. The original word is lost: "rename" comes in and
        // "add" goes out.
        QTest::newRow("unknown") << "rename" << int(RosterExchangeItem::Add) << "add";
        QTest::newRow("delete") << "delete" << int(RosterExchangeItem::Delete) << "delete";
        QTest::newRow("modify") << "modify" << int(RosterExchangeItem::Modify) << "modify";
    }

    void rosterExchangeItemActions()
    {
        QFETCH(QString, action);
        QFETCH(int, expected);
        QFETCH(QString, written);
        QDomDocument doc;
        const RosterExchangeItem item(parseXml(doc,
            QStringLiteral("<item action='%1' jid='a@b' name='A'><group>G1</group><group>G2</group></item>")
                .arg(action)));
        QCOMPARE(int(item.action()), expected);
        // Both groups must be read in document order, and the count below makes sure that neither
        // is lost when writing.
        QCOMPARE(item.groups(), QStringList({ QStringLiteral("G1"), QStringLiteral("G2") }));

        QDomDocument out;
        Stanza s(out, clientNS, Stanza::Message, Jid());
        const QDomElement e = item.toXml(s);
        QCOMPARE(e.attribute(QStringLiteral("action")), written);
        QCOMPARE(e.elementsByTagName(QStringLiteral("group")).count(), 2);
    }

    // Unlike most optional attributes here, jid is written even when empty. The separate
    // hasAttribute check is needed because attribute() returns an empty string for a missing
    // attribute too.
    void rosterExchangeItemWithoutJidWritesEmptyJid()
    {
        QDomDocument out;
        Stanza s(out, clientNS, Stanza::Message, Jid());
        const RosterExchangeItem item;
        QVERIFY(item.isNull());
        const QDomElement e = item.toXml(s);
        QVERIFY(e.hasAttribute(QStringLiteral("jid")));
        QVERIFY(e.attribute(QStringLiteral("jid")).isEmpty());
    }

    void urlCopiesOwnTheirTexts()
    {
        Url a(QStringLiteral("http://a"), QStringLiteral("A"));
        Url b = a;
        // Changing the copy must leave the source alone, while the description, which was not
        // touched, is still the copied one.
        b.setUrl(QStringLiteral("http://b"));
        QCOMPARE(a.url(), QStringLiteral("http://a"));
        QCOMPARE(b.desc(), QStringLiteral("A"));
    }

    void thumbnailReadsOnlyItsNamespace()
    {
        QDomDocument doc;
        // The element name and attributes fit, but the namespace does not, so nothing is taken
        // over: the URI stays invalid and the width 0.
        const Thumbnail other(parseXml(doc, QStringLiteral("<thumbnail xmlns='urn:other' uri='cid:x' width='5'/>")));
        QVERIFY(!other.uri.isValid());
        QCOMPARE(other.width, 0u);

        const Thumbnail t(parseXml(doc,
            QStringLiteral("<thumbnail xmlns='urn:xmpp:thumbs:1' uri='cid:sha1+ab@bob.xmpp.org' mime-type='image/png' "
                           "width='x' height='90'/>")));
        QCOMPARE(t.uri.toString(), QStringLiteral("cid:sha1+ab@bob.xmpp.org"));
        // A width that is not a number reads as 0 without affecting the other attributes; the
        // height still becomes 90.
        QCOMPARE(t.width, 0u);
        QCOMPARE(t.height, 90u);

        QDomDocument out;
        const QDomElement w = t.toXml(&out);
        // With width 0 and height 90 neither attribute is written, so a usable height alone does
        // not reach the output.
        QVERIFY(!w.hasAttribute(QStringLiteral("width")));
        QVERIFY(!w.hasAttribute(QStringLiteral("height")));
        // Read from the older attribute, written as the thumbnail format names it.
        QCOMPARE(w.attribute(QStringLiteral("media-type")), QStringLiteral("image/png"));
        QVERIFY(!w.hasAttribute(QStringLiteral("mime-type")));
        const Thumbnail current(parseXml(doc,
            QStringLiteral(
                "<thumbnail xmlns='urn:xmpp:thumbs:1' uri='cid:sha1+ab@bob.xmpp.org' media-type='image/jpeg' "
                "mime-type='image/png'/>")));
        // When both attributes are present the current media-type wins, even though mime-type
        // comes later in the element.
        QCOMPARE(current.mimeType, QStringLiteral("image/jpeg"));
    }

    void xhtmlKeepsHarmlessMarkup()
    {
        QDomDocument doc;
        const QDomElement body = cleaned(doc,
            QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'><script>alert(1)</script>"
                           "<a onclick='evil()' href='http://example.org/'>link</a>"
                           "<p>para<iframe src='http://x'/></p>"
                           "<span style='color: red; font-weight: bold'>styled</span><br/>"
                           "<img src='https://example.org/i.png' alt='i'/></body>"));

        QVERIFY(body.elementsByTagName(QStringLiteral("script")).isEmpty());
        QVERIFY(body.elementsByTagName(QStringLiteral("iframe")).isEmpty());
        const QDomElement a = body.firstChildElement(QStringLiteral("a"));
        // One attribute left means that onclick is gone and href is the sole survivor; the link
        // itself and its text remain.
        QCOMPARE(a.attributes().count(), 1);
        QCOMPARE(a.attribute(QStringLiteral("href")), QStringLiteral("http://example.org/"));
        QCOMPARE(a.text(), QStringLiteral("link"));
        // The iframe is removed from inside the paragraph without taking the text around it along.
        QCOMPARE(body.firstChildElement(QStringLiteral("p")).text(), QStringLiteral("para"));
        QCOMPARE(body.firstChildElement(QStringLiteral("span")).attribute(QStringLiteral("style")),
            QStringLiteral("color: red; font-weight: bold"));
        QVERIFY(!body.firstChildElement(QStringLiteral("br")).isNull());
        QCOMPARE(body.firstChildElement(QStringLiteral("img")).attribute(QStringLiteral("src")),
            QStringLiteral("https://example.org/i.png"));
    }

    // Elements that are not allowed disappear together with their text, so expectedText holds only
    // what stands outside them. For attribute rows the element's text stays and the third column
    // names the attributes expected to be gone.
    void xhtmlDropsWhatIsNotAllowed_data()
    {
        QTest::addColumn<QString>("inner");
        QTest::addColumn<QString>("expectedText");
        QTest::addColumn<QStringList>("absentAttributes");

        QTest::newRow("upper-case element") << "<SCRIPT>x</SCRIPT><p>ok</p>"
                                            << "ok" << QStringList();
        QTest::newRow("unknown element") << "<object data='x'>fallback</object><em>ok</em>"
                                         << "ok" << QStringList();
        // The inner "a" would be an allowed name in XHTML, but it goes with its svg parent, and
        // its text "s" with it.
        QTest::newRow("svg in its own namespace")
            << "<svg xmlns='http://www.w3.org/2000/svg'><a href='http://x'>s</a></svg><b>ok</b>"
            << "ok" << QStringList();
        QTest::newRow("upper-case handler") << "<p ONCLICK='x()' onMouseOver='y()'>ok</p>"
                                            << "ok" << QStringList { "ONCLICK", "onMouseOver" };
        QTest::newRow("javascript link") << "<a href='javascript:alert(1)'>ok</a>"
                                         << "ok" << QStringList { "href" };
        // Mixed case, a leading blank and a tab inside the word are variations of the scheme in
        // the row before, and the expected result is the same.
        QTest::newRow("mixed-case scheme with spaces") << "<a href=' JaVa\tScript:alert(1)'>ok</a>"
                                                       << "ok" << QStringList { "href" };
        QTest::newRow("data image") << "<img src='data:image/png;base64,AAAA'/>ok"
                                    << "ok" << QStringList { "src" };
        // A relative address has no scheme at all, so it cannot match one of the allowed ones.
        QTest::newRow("relative link") << "<a href='/local'>ok</a>"
                                       << "ok" << QStringList { "href" };
        QTest::newRow("unknown attribute") << "<p class='x' id='y'>ok</p>"
                                           << "ok" << QStringList { "class", "id" };
        QTest::newRow("style with url") << "<p style='background-color: url(http://t/x)'>ok</p>"
                                        << "ok" << QStringList { "style" };
        QTest::newRow("unlisted style property") << "<p style='position: fixed'>ok</p>"
                                                 << "ok" << QStringList { "style" };
    }

    void xhtmlDropsWhatIsNotAllowed()
    {
        QFETCH(QString, inner);
        QFETCH(QString, expectedText);
        QFETCH(QStringList, absentAttributes);

        QDomDocument doc;
        const QDomElement body = cleaned(
            doc, QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml' onload='x()'>%1</body>").arg(inner));
        // The text of the whole body is compared exactly, so any leftover such as "fallback" next
        // to "ok" fails the row.
        QCOMPARE(body.text(), expectedText);
        // The handler sits on the body itself, which shows that cleaning covers the element passed
        // in and not just its descendants.
        QVERIFY(!body.hasAttribute(QStringLiteral("onload")));
        const QDomNodeList all = body.elementsByTagName(QStringLiteral("*"));
        for (int i = 0; i < all.count(); ++i) {
            for (const QString &name : absentAttributes)
                QVERIFY2(!all.item(i).toElement().hasAttribute(name), qPrintable(name));
        }
    }

    void xhtmlAllowsTheKnownSchemes_data()
    {
        QTest::addColumn<QString>("href");
        QTest::newRow("http") << "http://a";
        QTest::newRow("https upper case") << "HTTPS://a";
        QTest::newRow("xmpp") << "xmpp:a@b?message";
        QTest::newRow("mailto") << "mailto:a@b";
    }

    void xhtmlAllowsTheKnownSchemes()
    {
        QFETCH(QString, href);
        QDomDocument doc;
        const QDomElement body = cleaned(
            doc, QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'><a href='%1'>x</a></body>").arg(href));
        QCOMPARE(body.firstChildElement().attribute(QStringLiteral("href")), href);
    }

    void htmlElementPrintsUnderAnotherRoot()
    {
        QDomDocument doc;
        const HTMLElement h(
            parseXml(doc, QStringLiteral("<body xmlns='http://www.w3.org/1999/xhtml'><p>hi</p></body>")));
        // Replacing the document drops the one the body was parsed into. The element must keep its
        // content regardless, so the text and the printed form are checked only after this step.
        doc = QDomDocument();
        QCOMPARE(h.text(), QStringLiteral("hi"));
        const QString s = h.toString(QStringLiteral("span"));
        QVERIFY2(s.startsWith(QStringLiteral("<span")), qPrintable(s));
        // Only the root is renamed; the paragraph inside must print plainly, without a namespace
        // declaration of its own.
        QVERIFY(s.contains(QStringLiteral("<p>hi</p>")));
        const HTMLElement copy = h;
        // Comparing QDom elements tests for the same node, not for equal content. A copied
        // HTMLElement therefore shares its body with the source, unlike the Url copies above.
        QVERIFY(copy.body() == h.body());
    }
};

KIVORA_TEST(PayloadRecordsTest)
#include "tst_payloadrecords.moc"
