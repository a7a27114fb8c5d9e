/*
 * Checks the room records MUCItem and MUCDestroy on their own, without a surrounding message. Most
 * tests parse a small element, look at the values read and write the record into a second document
 * to see which attributes and children come out. Others cover equality and the type names under
 * which Qt's meta-type system finds the item types. A recurring theme is the difference between a
 * value that was given, even as "none", and one that is unknown or absent.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "mucdestroy.h"
#include "mucitem.h"

#include <QtTest/QTest>

using namespace XMPP;

class MucRecordsTest : public QObject {
    Q_OBJECT

private slots:
    // Affiliation and role travel as int columns and are compared through int casts, so a row must
    // cast its enum values as well.
    void readsItem_data()
    {
        QTest::addColumn<QString>("attributes");
        QTest::addColumn<int>("affiliation");
        QTest::addColumn<int>("role");

        QTest::newRow("owner moderator") << "affiliation='owner' role='moderator'" << int(MUCItem::Owner)
                                         << int(MUCItem::Moderator);
        QTest::newRow("explicit none") << "affiliation='none' role='none'" << int(MUCItem::NoAffiliation)
                                       << int(MUCItem::NoRole);
        // Names are matched with their letter case. "Owner" and "Visitor" therefore give the same
        // result as missing attributes, not the values they resemble.
        QTest::newRow("capital letter is not a name")
            << "affiliation='Owner' role='Visitor'" << int(MUCItem::UnknownAffiliation) << int(MUCItem::UnknownRole);
        QTest::newRow("absent") << "" << int(MUCItem::UnknownAffiliation) << int(MUCItem::UnknownRole);
    }

    void readsItem()
    {
        QFETCH(QString, attributes);
        QFETCH(int, affiliation);
        QFETCH(int, role);

        QDomDocument doc;
        const MUCItem item(parseXml(
            doc, QStringLiteral("<item nick='thirdwitch' jid='hag66@shakespeare.lit/pda' %1/>").arg(attributes)));
        QCOMPARE(item.nick(), QStringLiteral("thirdwitch"));
        QCOMPARE(item.jid().full(), QStringLiteral("hag66@shakespeare.lit/pda"));
        QCOMPARE(int(item.affiliation()), affiliation);
        QCOMPARE(int(item.role()), role);

        // Unknown values stay unwritten; "none" is an explicit value and is written.
        QDomDocument out;
        const QDomElement e = item.toXml(out);
        // The expectation follows from the row: "explicit none" needs both attributes in the
        // output, while "absent" and the capitalised row need both left out.
        QCOMPARE(e.hasAttribute(QStringLiteral("affiliation")), affiliation != MUCItem::UnknownAffiliation);
        QCOMPARE(e.hasAttribute(QStringLiteral("role")), role != MUCItem::UnknownRole);
        if (affiliation == MUCItem::NoAffiliation)
            QCOMPARE(e.attribute(QStringLiteral("affiliation")), QStringLiteral("none"));
    }

    // fromXml works on an item that already has values. Neither "Admin" nor "boss" is a known
    // name, so Member and Participant stay instead of being reset to unknown.
    void unknownNameKeepsEarlierValue()
    {
        MUCItem item(MUCItem::Participant, MUCItem::Member);
        QDomDocument doc;
        item.fromXml(parseXml(doc, QStringLiteral("<item affiliation='Admin' role='boss'/>")));
        QCOMPARE(item.affiliation(), MUCItem::Member);
        QCOMPARE(item.role(), MUCItem::Participant);
    }

    void actorIsReadButNeverWritten()
    {
        QDomDocument doc;
        const MUCItem item(parseXml(doc,
            QStringLiteral("<item affiliation='outcast'><actor nick='mod'/>"
                           "<reason>first</reason><reason>second</reason></item>")));
        // The actor element has a nick but no jid, so the two parts must be readable
        // independently. Of two reasons the later one wins.
        QVERIFY(!item.actor().isValid());
        QCOMPARE(item.actorNick(), QStringLiteral("mod"));
        QCOMPARE(item.reason(), QStringLiteral("second"));

        QDomDocument out;
        const QDomElement e = item.toXml(out);
        // toXml puts the element in no namespace; a caller that needs one has to supply it.
        QVERIFY(e.namespaceURI().isEmpty());
        QVERIFY(e.firstChildElement(QStringLiteral("actor")).isNull());
        QCOMPARE(e.firstChildElement(QStringLiteral("reason")).text(), QStringLiteral("second"));
        QVERIFY(!e.hasAttribute(QStringLiteral("jid")));
        QVERIFY(!e.hasAttribute(QStringLiteral("nick")));
    }

    // A root element in other letter case is ignored as a whole. A fresh item stays at its
    // defaults, and an existing destroy record keeps its reason without taking over the jid.
    void readersIgnoreOtherLetterCase()
    {
        QDomDocument doc;
        const MUCItem item(parseXml(doc, QStringLiteral("<Item nick='x' affiliation='owner'/>")));
        QVERIFY(item.nick().isEmpty());
        QCOMPARE(item.affiliation(), MUCItem::UnknownAffiliation);

        MUCDestroy destroy;
        destroy.setReason(QStringLiteral("kept"));
        destroy.fromXml(parseXml(doc, QStringLiteral("<Destroy jid='r@c.example'><reason>x</reason></Destroy>")));
        QCOMPARE(destroy.reason(), QStringLiteral("kept"));
        QVERIFY(destroy.jid().isEmpty());
    }

    void itemEquality_data()
    {
        QTest::addColumn<QString>("jidA");
        QTest::addColumn<QString>("jidB");
        QTest::addColumn<QString>("actorNickB");
        QTest::addColumn<bool>("equal");

        QTest::newRow("same") << "a@b.example/r"
                              << "a@b.example/r"
                              << "" << true;
        // Two invalid addresses count as equal, while the next row shows that a valid and an
        // invalid one do not.
        QTest::newRow("both invalid") << ""
                                      << ""
                                      << "" << true;
        QTest::newRow("valid and invalid") << "a@b.example"
                                           << ""
                                           << "" << false;
        QTest::newRow("resource differs") << "a@b.example/r"
                                          << "a@b.example/s"
                                          << "" << false;
        QTest::newRow("only actor nick differs") << "a@b.example"
                                                 << "a@b.example"
                                                 << "other" << false;
    }

    void itemEquality()
    {
        QFETCH(QString, jidA);
        QFETCH(QString, jidB);
        QFETCH(QString, actorNickB);
        QFETCH(bool, equal);

        MUCItem a(MUCItem::Visitor, MUCItem::Member);
        a.setJid(Jid(jidA));
        MUCItem b(MUCItem::Visitor, MUCItem::Member);
        b.setJid(Jid(jidB));
        // In most rows this sets an empty nick on b while a has none set; the two must still
        // compare equal.
        b.setActorNick(actorNickB);
        QCOMPARE(a == b, equal);
        // Comparing lists goes through the element comparison, so the result has to be the same as
        // for the single items.
        QCOMPARE(QList<MUCItem>({ a }) == QList<MUCItem>({ b }), equal);
    }

    void itemListsTravelByTheirNames()
    {
        // QMetaType::fromName finds only names registered before the call, so an item is created
        // ahead of the lookups.
        MUCItem();
        QVERIFY(QMetaType::fromName("QList<MUCItem>").isValid());
        QVERIFY(QMetaType::fromName("XMPP::MUCItem::Affiliation").isValid());
        // The name without the namespace must lead to the same type as the C++ enum, not merely to
        // some valid type.
        QCOMPARE(QMetaType::fromName("MUCItem::Affiliation"), QMetaType::fromType<MUCItem::Affiliation>());
    }

    void destroyNotice()
    {
        QDomDocument doc;
        const MUCDestroy plain(parseXml(doc, QStringLiteral("<destroy/>")));
        QVERIFY(plain.jid().isEmpty());
        QDomDocument out;
        // Without a jid and a reason the element is still written, but bare: no empty jid
        // attribute and no empty reason child.
        const QDomElement empty = plain.toXml(out);
        QCOMPARE(empty.tagName(), QStringLiteral("destroy"));
        QVERIFY(!empty.hasAttribute(QStringLiteral("jid")));
        QVERIFY(!empty.hasChildNodes());

        const MUCDestroy full(parseXml(doc,
            QStringLiteral("<destroy jid='coven@chat.shakespeare.lit'><reason>one</reason><reason>Macbeth doth "
                           "come.</reason></destroy>")));
        // As with MUCItem, the last of several reasons replaces the earlier ones, and only that
        // one is written back.
        QCOMPARE(full.reason(), QStringLiteral("Macbeth doth come."));
        const QDomElement e = full.toXml(out);
        QCOMPARE(e.attribute(QStringLiteral("jid")), QStringLiteral("coven@chat.shakespeare.lit"));
        QCOMPARE(e.firstChildElement(QStringLiteral("reason")).text(), QStringLiteral("Macbeth doth come."));
    }
};

KIVORA_TEST(MucRecordsTest)

#include "tst_muc.moc"
