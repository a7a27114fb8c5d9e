/*
 * Checks roster items, subscription names, group lists, the roster container and the resource
 * list. Items are filled by fromXml from small XML elements or through setters, and then
 * inspected. The refusing slot starts from a filled item to show that a failed read changes
 * nothing. The container slots separate what is copied, as roster items are, from what is changed
 * in place, as a resource found in its list is.
 */
#include "testregistry.h"
#include "xmltestutil.h"

#include "resourcelist.h"
#include "roster.h"

#include <QtTest/QTest>

using namespace XMPP;

namespace {

// Records whether reading an item went through the overridable address setter.
class WatchedItem : public RosterItem {
public:
    // Sets the flag and still passes the address on, so the item behaves like a plain RosterItem
    // whichever way it is filled.
    void setJid(const Jid &jid) override
    {
        setterCalled = true;
        RosterItem::setJid(jid);
    }
    bool setterCalled = false;
};

} // namespace

class RosterTest : public QObject {
    Q_OBJECT

private slots:
    void readsRosterItem()
    {
        QDomDocument doc;
        WatchedItem item;
        // Set before the read on purpose: fromXml must leave the push flag as it is, which is
        // checked below.
        item.setIsPush(true);
        QVERIFY(item.fromXml(parseXml(doc,
            QStringLiteral("<item xmlns='jabber:iq:roster' jid='Romeo@Example.net' name='Romeo' subscription='both' "
                           "ask='subscribe'>"
                           "<group>Friends</group><group>Friends</group><group/><other>x</other></item>"))));
        // The address is normalised on reading: the mixed case of the attribute comes back in
        // lower case.
        QCOMPARE(item.jid().full(), QStringLiteral("romeo@example.net"));
        QCOMPARE(item.name(), QStringLiteral("Romeo"));
        QCOMPARE(item.subscription().type(), int(Subscription::Both));
        QCOMPARE(item.ask(), QStringLiteral("subscribe"));
        // Groups are taken as the element lists them. The repeated name stays twice, the empty
        // group becomes an empty string, and the unknown element adds nothing.
        QCOMPARE(item.groups(), QStringList({ QStringLiteral("Friends"), QStringLiteral("Friends"), QString() }));
        QVERIFY(item.isPush());
        // Reading stores the address without the virtual setter, so a subclass cannot count on its
        // setJid override to notice a read.
        QVERIFY(!item.setterCalled);

        // One call removes one entry. Friends was listed twice, so one is left.
        QVERIFY(item.removeGroup(QStringLiteral("Friends")));
        QCOMPARE(item.groups().count(QStringLiteral("Friends")), 1);
    }

    void rejectsBadItems_data()
    {
        // Apart from the fault that gives it its name, each row is acceptable, so no other rule
        // can cause the refusal. Tag and subscription names are compared with case.
        QTest::addColumn<QString>("xml");
        QTest::newRow("capital tag") << "<Item jid='a@b.example'/>";
        QTest::newRow("no jid") << "<item name='x'/>";
        QTest::newRow("invalid jid") << "<item jid='a b@b.example'/>";
        QTest::newRow("capital subscription") << "<item jid='a@b.example' subscription='Both'/>";
        QTest::newRow("unknown subscription") << "<item jid='a@b.example' subscription='pending'/>";
    }

    void rejectsBadItems()
    {
        QFETCH(QString, xml);

        // The old values differ from anything in the rows. A read has to be all or nothing: the
        // row with subscription "Both" carries a valid address, yet the item must keep its old
        // one. Storing fields while still checking later ones would break this.
        RosterItem item(Jid(QStringLiteral("old@b.example")));
        item.setName(QStringLiteral("Old"));
        item.setGroups({ QStringLiteral("G") });
        QDomDocument doc;
        QVERIFY(!item.fromXml(parseXml(doc, xml)));
        QCOMPARE(item.jid().full(), QStringLiteral("old@b.example"));
        QCOMPARE(item.name(), QStringLiteral("Old"));
        QCOMPARE(item.groups(), QStringList({ QStringLiteral("G") }));
    }

    void subscriptionNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("type");

        QTest::newRow("remove") << "remove" << true << int(Subscription::Remove);
        QTest::newRow("from") << "from" << true << int(Subscription::From);
        // An empty name is accepted and means None, the same as the explicit word.
        QTest::newRow("empty") << "" << true << int(Subscription::None);
        QTest::newRow("none") << "none" << true << int(Subscription::None);
        // A refused name leaves the value alone, so the Both that the slot starts with is expected
        // back.
        QTest::newRow("other keeps old") << "To" << false << int(Subscription::Both);
    }

    void subscriptionNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, accepted);
        QFETCH(int, type);

        Subscription s(Subscription::Both);
        QCOMPARE(s.fromString(name), accepted);
        QCOMPARE(s.type(), type);
        // The empty name is left out because it does not survive the trip: None is written as
        // "none".
        if (accepted && !name.isEmpty())
            QCOMPARE(s.toString(), name);
    }

    void subscriptionOutsideTableIsNone()
    {
        // 7 has no name in the table. toString must fall back to "none" and not read past the end.
        QCOMPARE(Subscription(Subscription::SubType(7)).toString(), QStringLiteral("none"));
        QDomDocument doc;
        RosterItem item;
        // A missing subscription attribute is no error and reads as None.
        QVERIFY(item.fromXml(parseXml(doc, QStringLiteral("<item jid='a@b.example'/>"))));
        QCOMPARE(item.subscription().type(), int(Subscription::None));
    }

    void groupsAreExactNames()
    {
        RosterItem item;
        QVERIFY(item.addGroup(QStringLiteral("Work")));
        QVERIFY(item.addGroup(QStringLiteral("Home")));
        // addGroup refuses a name already in the list, unlike fromXml, which keeps repeated
        // groups. The order of adding is kept.
        QVERIFY(!item.addGroup(QStringLiteral("Work")));
        QCOMPARE(item.groups(), QStringList({ QStringLiteral("Work"), QStringLiteral("Home") }));
        // Case makes a different group, so "work" is added beside "Work", and "WORK" below matches
        // neither of them.
        QVERIFY(item.addGroup(QStringLiteral("work")));
        QVERIFY(item.inGroup(QStringLiteral("work")));
        QVERIFY(!item.removeGroup(QStringLiteral("WORK")));
    }

    void rosterKeepsCopies()
    {
        Roster roster;
        RosterItem item(Jid(QStringLiteral("a@b.example")));
        // The roster takes a copy; renaming the local item afterwards must not reach it.
        roster.append(item);
        item.setName(QStringLiteral("changed"));
        QVERIFY(roster.first().name().isEmpty());
        // Copies of a roster are independent as well: writing through first() of the copy leaves
        // the original unchanged.
        Roster copy = roster;
        copy.first().setName(QStringLiteral("copy"));
        QVERIFY(roster.first().name().isEmpty());
    }

    void resourcesAreFoundByExactName()
    {
        ResourceList list;
        list.append(Resource(QStringLiteral("Home"), Status(QStringLiteral("away"), QString(), 5)));
        // Two entries share this name, with priorities 1 and 2, to show that find returns the
        // earlier one.
        list.append(Resource(QStringLiteral("home"), Status(QString(), QString(), 1)));
        list.append(Resource(QStringLiteral("home"), Status(QString(), QString(), 2)));

        QCOMPARE(list.find(QStringLiteral("HOME")), list.end());
        const auto it = list.find(QStringLiteral("home"));
        QVERIFY(it != list.end());
        QCOMPARE(it->priority(), 1);
        // The iterator refers to the stored entry, not to a copy. The change shows up at index 1,
        // where the first "home" sits.
        it->setStatus(Status(Status::DND));
        QCOMPARE(list.at(1).status().type(), Status::DND);

        // The const reference selects the const find, which has to follow the same exact-name
        // rule.
        const ResourceList &constList = list;
        QCOMPARE(constList.find(QStringLiteral("Home"))->status().show(), QStringLiteral("away"));
        QCOMPARE(Resource().status().type(), Status::Online);
    }

    // A queued signal needs its argument types known to Qt's meta-type system. An item and a
    // resource are built first, so the names have to resolve once such objects exist.
    void typesTravelInQueuedSignals()
    {
        RosterItem item;
        Resource resource;
        QVERIFY(QMetaType::fromName("XMPP::RosterItem").isValid());
        QVERIFY(QMetaType::fromName("XMPP::Resource").isValid());
    }
};

KIVORA_TEST(RosterTest)

#include "tst_roster.moc"
