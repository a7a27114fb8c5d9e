/*
 * Checks how Message reads its service extensions from a stanza and writes them back. XML text
 * passes through readServiceMessage into a Message, and written turns a Message into an element
 * again, so a test can compare both directions. Two tests use a stored stanza: one inspects the
 * values read from it, the other compares the written result with an expected document. The
 * table-driven tests wrap small fragments in a message and look for elements that must appear or
 * must stay out. The slots share just the helpers and the room-user namespace; documents are local
 * to a slot.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "bobdata.h"
#include "httpauthrequest.h"
#include "ibbdata.h"
#include "message.h"
#include "mucinvite.h"
#include "pubsubitem.h"
#include "reference.h"
#include "xdata.h"

#include <QtTest/QTest>

using namespace XMPP;

namespace {

// A stanza that fromStanza refuses becomes a default Message, so a caller can tell failure by
// isNull() instead of working on a half-filled object. The caller supplies the document because
// parsed elements kept by the message belong to it.
Message readServiceMessage(QDomDocument &doc, const QString &xml)
{
    Message m;
    if (!m.fromStanza(Stanza(parseXml(doc, xml), clientNS)))
        return Message();
    return m;
}

// The fragment is inserted as raw XML, so it must be well formed and already escaped. A child
// without its own xmlns falls into jabber:client. An empty string gives a message with no
// children, which httpAuthRequest uses.
QString wrap(const QString &children)
{
    return QStringLiteral("<message xmlns='jabber:client' to='a@b.example' id='m1'>") + children
        + QStringLiteral("</message>");
}

// The stanza is built in a document that ends with this function, while the result comes back
// through the caller's wire. Callers therefore declare wire first and keep it alive as long as
// they use the element.
QDomElement written(QDomDocument &wire, const Message &m)
{
    QDomDocument doc;
    return overTheWire(wire, m.toStanza(doc, clientNS).element());
}

const QString mucUserNS = QStringLiteral("http://jabber.org/protocol/muc#user");

} // namespace

// Qt Test runs the private slots as tests and pairs a slot with the one of the same name plus
// "_data", calling the test once per row. Renaming one of a pair without the other breaks that
// link.
class MessageServiceExtensionsTest : public QObject {
    Q_OBJECT

private slots:
    void readsEveryServiceExtension()
    {
        QDomDocument doc;
        const Message m = readServiceMessage(doc, testDataFile(QStringLiteral("message-service.xml")));
        QVERIFY(!m.isNull());

        QCOMPARE(m.bobDataList().count(), 1);
        QCOMPARE(m.bobDataList().first().data(), QByteArray("hello"));
        QVERIFY(m.bobDataList().first().matchesHash());

        // Addresses are found among all descendants of the first "addresses".
        QCOMPARE(m.addresses().count(), 2);
        // A failed QCOMPARE leaves the slot, so the count check above also protects at(0) and
        // at(1) from an index past the end of the list.
        QCOMPARE(m.addresses().at(0).type(), Address::To);
        QCOMPARE(m.addresses().at(1).jid().full(), QStringLiteral("jer@jabber.org/Home"));

        // A nested item is read, one without an address dropped.
        QCOMPARE(m.rosterExchangeItems().count(), 2);
        QCOMPARE(m.rosterExchangeItems().at(1).jid().full(), QStringLiteral("guildenstern@denmark.lit"));
        QCOMPARE(m.rosterExchangeItems().at(1).action(), RosterExchangeItem::Delete);

        // A null element returns an empty attribute, so the match with "s1" also proves that the
        // element was found.
        QCOMPARE(m.sxe().attribute(QStringLiteral("session")), QStringLiteral("s1"));

        QVERIFY(m.hasMUCUser());
        // List comparison covers count and order. The 0 is a kept entry like the others, so a
        // reader that skipped it would yield two codes and fail here.
        QCOMPARE(m.mucStatusCodes(), QList<int>({ 110, 201, 0 }));
        QCOMPARE(m.mucInvites().count(), 1);
        QCOMPARE(m.mucInvites().first().from().full(), QStringLiteral("crone1@shakespeare.lit/desktop"));
        QCOMPARE(m.mucDecline().from().full(), QStringLiteral("hecate@shakespeare.lit"));
        QCOMPARE(m.mucDecline().reason(), QStringLiteral("Sorry"));
        QCOMPARE(m.mucPassword(), QStringLiteral("cauldronburn"));

        // The form inside "captcha" wins over one directly in the message.
        const XData form = m.getForm();
        QCOMPARE(form.registrationFormType(), QStringLiteral("urn:xmpp:captcha"));
        QCOMPARE(form.fields().count(), 4);

        QCOMPARE(m.ibbData().sid, QStringLiteral("i781hf64"));
        QCOMPARE(m.ibbData().seq, quint16(7));
        QCOMPARE(m.ibbData().data, QByteArray("quick"));

        // A later "items" replaces the node; an item without payload gives nothing,
        // one with two payloads gives two items with the same id.
        QCOMPARE(m.pubsubNode(), QStringLiteral("urn:xmpp:avatar:metadata"));
        const QList<PubSubItem> items = m.pubsubItems();
        // The three entries are one for "first-node" and two for "two". As the last two share an
        // id, their payload tag names are what tells them apart and fixes their order.
        QCOMPARE(items.count(), 3);
        QCOMPARE(items.at(0).id(), QStringLiteral("first-node"));
        QCOMPARE(items.at(1).id(), QStringLiteral("two"));
        QCOMPARE(items.at(1).payload().tagName(), QStringLiteral("first"));
        QCOMPARE(items.at(2).id(), QStringLiteral("two"));
        QCOMPARE(items.at(2).payload().tagName(), QStringLiteral("second"));
        QCOMPARE(m.pubsubRetractions().count(), 1);
        QCOMPARE(m.pubsubRetractions().first().id(), QStringLiteral("gone"));

        // The rejected reference is not kept.
        QCOMPARE(m.references().count(), 1);
    }

    void writesServiceExtensionsInOrder()
    {
        QDomDocument doc;
        const Message m = readServiceMessage(doc, testDataFile(QStringLiteral("message-service.xml")));
        QDomDocument wire;
        const QDomElement out = written(wire, m);

        QDomDocument expectedDoc;
        // The second argument turns on namespace processing; without it the expected elements
        // would carry no namespace URI to compare with those of the written message.
        expectedDoc.setContent(testDataFile(QStringLiteral("message-service-expected.xml")), true);
        // Splitting into lines makes a mismatch point at the first differing line instead of
        // printing two whole documents.
        QCOMPARE(canonicalXml(out).split(QLatin1Char('\n')),
            canonicalXml(expectedDoc.documentElement()).split(QLatin1Char('\n')));
    }

    // An empty writtenChildren means that no "x" element may be written at all, not that an empty
    // one is expected. The first row also fixes the order: the invitation comes before the
    // password.
    void roomUserElementNeedsInvitations_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QStringList>("writtenChildren");

        QTest::newRow("invites and password") << QStringLiteral(
            "<x xmlns='http://jabber.org/protocol/muc#user'><invite to='c@d.example'/>"
            "<password>pw</password></x>") << QStringList { QStringLiteral("invite"), QStringLiteral("password") };
        // Neither a password nor a status code is enough to get the element written. Both are
        // present here, yet with no invite or decline nothing goes out.
        QTest::newRow("password without invitations") << QStringLiteral(
            "<x xmlns='http://jabber.org/protocol/muc#user'><password>pw</password><status code='110'/></x>")
                                                      << QStringList();
        QTest::newRow("decline") << QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'>"
                                                   "<decline to='c@d.example'><reason>busy</reason></decline></x>")
                                 << QStringList { QStringLiteral("decline") };
        // Reading still counts an empty element: hasMUCUser() must be true although there is
        // nothing to write back.
        QTest::newRow("empty element") << QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'/>")
                                       << QStringList();
    }

    void roomUserElementNeedsInvitations()
    {
        QFETCH(QString, input);
        QFETCH(QStringList, writtenChildren);

        QDomDocument doc;
        const Message m = readServiceMessage(doc, wrap(input));
        QVERIFY(m.hasMUCUser());

        QDomDocument wire;
        const QDomElement out = written(wire, m);
        const QDomElement x = out.firstChildElement(QStringLiteral("x"));
        // The checks below need an existing "x", so rows that expect none end here.
        if (writtenChildren.isEmpty()) {
            QVERIFY(x.isNull());
            return;
        }
        QCOMPARE(x.namespaceURI(), mucUserNS);
        QStringList names;
        // Children are collected in document order, so the final comparison catches a missing,
        // extra or misplaced child. The namespace is checked one by one because a child could
        // carry the right name in the wrong namespace.
        for (QDomElement c = x.firstChildElement(); !c.isNull(); c = c.nextSiblingElement()) {
            QCOMPARE(c.namespaceURI(), mucUserNS);
            names += c.localName();
        }
        QCOMPARE(names, writtenChildren);
    }

    // The table above compares child names only; this case covers the content of a decline.
    void writtenDeclineCarriesAddressesAndReason()
    {
        QDomDocument doc;
        const Message m = readServiceMessage(doc,
            wrap(QStringLiteral("<x xmlns='http://jabber.org/protocol/muc#user'>"
                                "<decline to='c@d.example' from='e@f.example'><reason>busy</reason></decline></x>")));
        QDomDocument wire;
        // Chaining is harmless when a step finds nothing: a null element returns null children and
        // empty attributes, so a missing "x" or "decline" shows up as a failed comparison.
        const QDomElement decline
            = written(wire, m).firstChildElement(QStringLiteral("x")).firstChildElement(QStringLiteral("decline"));
        QCOMPARE(decline.attribute(QStringLiteral("to")), QStringLiteral("c@d.example"));
        QCOMPARE(decline.attribute(QStringLiteral("from")), QStringLiteral("e@f.example"));
        QCOMPARE(decline.firstChildElement(QStringLiteral("reason")).text(), QStringLiteral("busy"));
    }

    // An empty typeWord means that no form may be written. An empty wrapper means that "captcha"
    // must be absent and a form, if expected, sits directly under the message.
    void formWriting_data()
    {
        QTest::addColumn<QString>("form");
        QTest::addColumn<QString>("wrapper");
        QTest::addColumn<QString>("typeWord");

        QTest::newRow("result without fields is not written")
            << QStringLiteral("<x xmlns='jabber:x:data' type='result'/>") << QString() << QString();
        // This differs from the row before only in the type: a cancel form says something even
        // without fields, a result without fields does not.
        QTest::newRow("cancel without fields is written")
            << QStringLiteral("<x xmlns='jabber:x:data' type='cancel'/>") << QString() << QStringLiteral("cancel");
        QTest::newRow("captcha form keeps its wrapper") << QStringLiteral(
            "<captcha xmlns='urn:xmpp:captcha'><x xmlns='jabber:x:data' type='form'>"
            "<field type='hidden' var='FORM_TYPE'><value>urn:xmpp:captcha</value></field></x></captcha>")
                                                        << QStringLiteral("captcha") << QStringLiteral("form");
        // Only the FORM_TYPE value differs from the row before. With urn:example the form is still
        // written, but directly under the message.
        QTest::newRow("other form inside captcha loses the wrapper")
            << QStringLiteral("<captcha xmlns='urn:xmpp:captcha'><x xmlns='jabber:x:data' type='form'>"
                              "<field type='hidden' var='FORM_TYPE'><value>urn:example</value></field></x></captcha>")
            << QString() << QStringLiteral("form");
    }

    void formWriting()
    {
        QFETCH(QString, form);
        QFETCH(QString, wrapper);
        QFETCH(QString, typeWord);

        QDomDocument doc;
        const Message m = readServiceMessage(doc, wrap(form));
        QDomDocument wire;
        const QDomElement out = written(wire, m);

        // Moving parent to the wrapper lets the same form checks serve both layouts. If the
        // wrapper is missing, parent is null, its namespace is empty and the comparison fails.
        QDomElement parent = out;
        if (!wrapper.isEmpty()) {
            parent = out.firstChildElement(wrapper);
            QCOMPARE(parent.namespaceURI(), QStringLiteral("urn:xmpp:captcha"));
        } else {
            QVERIFY(out.firstChildElement(QStringLiteral("captcha")).isNull());
        }
        const QDomElement x = parent.firstChildElement(QStringLiteral("x"));
        if (typeWord.isEmpty()) {
            QVERIFY(x.isNull());
            return;
        }
        QCOMPARE(x.namespaceURI(), QStringLiteral("jabber:x:data"));
        QCOMPARE(x.attribute(QStringLiteral("type")), typeWord);
    }

    // The title and the field label are set on purpose, so their absence from the output shows
    // that writing a submitted form leaves them out.
    void submittedFormIsWrittenShort()
    {
        Message m(Jid(QStringLiteral("a@b.example")));
        XData form(XData::Submit);
        form.setTitle(QStringLiteral("Title"));
        XData::Field f;
        f.setType(XData::Field::TextSingle);
        f.setVar(QStringLiteral("name"));
        f.setLabel(QStringLiteral("Label"));
        f.setValue({ QStringLiteral("v") });
        form.setFields({ f });
        m.setForm(form);

        QDomDocument wire;
        const QDomElement x = written(wire, m).firstChildElement(QStringLiteral("x"));
        QVERIFY(x.firstChildElement(QStringLiteral("title")).isNull());
        QVERIFY(!x.firstChildElement(QStringLiteral("field")).hasAttribute(QStringLiteral("label")));
    }

    void httpAuthRequest()
    {
        QDomDocument doc;
        QDomDocument wire;

        // A message that never got a request must not produce an empty "confirm" element.
        const Message without = readServiceMessage(doc, wrap(QString()));
        QVERIFY(written(wire, without).firstChildElement(QStringLiteral("confirm")).isNull());

        Message m(Jid(QStringLiteral("a@b.example")));
        m.setHttpAuthRequest(HTTPAuthRequest(QStringLiteral("POST"), QStringLiteral("https://x.example/")));
        const QDomElement confirm = written(wire, m).firstChildElement(QStringLiteral("confirm"));
        QCOMPARE(confirm.namespaceURI(), QStringLiteral("http://jabber.org/protocol/http-auth"));
        // The two-argument constructor sets no id, and an unset id leaves the attribute out
        // instead of writing it empty.
        QVERIFY(!confirm.hasAttribute(QStringLiteral("id")));
        QCOMPARE(confirm.attribute(QStringLiteral("method")), QStringLiteral("POST"));
    }
};

// The class with Q_OBJECT lives in this source file, so its moc output is included below, after
// the definition it depends on.
KIVORA_TEST(MessageServiceExtensionsTest)

#include "tst_messageservice.moc"
