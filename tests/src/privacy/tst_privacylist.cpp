/*
 * Checks privacy rules and lists without a server, by building them in memory or from short XML
 * texts and comparing fields, display text and XML. The small helpers turn a rule or list into
 * plain strings and numbers, so a failed comparison shows what differs. Most cases are tables: a
 * _data slot fills the rows and the slot of the same name runs once for each row, fetching columns
 * by name and type. Expected warnings have to be announced before the call that prints them.
 */
#include "testregistry.h"

#include "privacylist.h"
#include "privacylistitem.h"
#include "xmlcanonical.h"

#include <QtTest/QTest>
#include <QtXml/QDomDocument>

namespace {

// The caller supplies the document and keeps it alive while it uses the element, which belongs to
// that document's tree. Namespace processing is off, so tag names are compared as they are
// written.
QDomElement parse(QDomDocument &doc, const QString &xml)
{
    doc.setContent(xml);
    return doc.documentElement();
}

// Expected texts are passed through canonical() as well, so both sides of a comparison are in the
// same form.
QString written(const PrivacyListItem &item)
{
    QDomDocument doc;
    return canonical(item.toXml(doc));
}

// One character for each kind of stanza at a fixed place: message, presence-in, presence-out, iq,
// with '-' for a kind that is not covered. A rule for messages and queries gives "m--q".
// displayText() reads the same places back, so the order must stay the same in both.
QString flagsOf(const PrivacyListItem &item)
{
    return QString::fromLatin1("%1%2%3%4")
        .arg(item.message() ? 'm' : '-')
        .arg(item.presenceIn() ? 'i' : '-')
        .arg(item.presenceOut() ? 'o' : '-')
        .arg(item.iq() ? 'q' : '-');
}

// Used next to valuesOf(): the values show which rule stands where, the orders show how the places
// are numbered. A swap that carried the numbers along would show in this list only.
QList<unsigned int> ordersOf(const PrivacyList &list)
{
    QList<unsigned int> result;
    for (const PrivacyListItem &item : list.items())
        result.append(item.order());
    return result;
}

QStringList valuesOf(const PrivacyList &list)
{
    QStringList result;
    for (const PrivacyListItem &item : list.items())
        result.append(item.value());
    return result;
}

// Leaves the four stanza flags as the constructor sets them; a case that needs others sets them
// afterwards.
PrivacyListItem rule(PrivacyListItem::RuleType type, const QString &value, unsigned int order = 0,
    PrivacyListItem::RuleAction action = PrivacyListItem::Allow)
{
    PrivacyListItem item;
    item.setType(type);
    item.setValue(value);
    item.setOrder(order);
    item.setAction(action);
    return item;
}

// Gives rules for u0, u1 and so on. They are passed with order 0, and appending numbers them 100,
// 110, 120, the starting point of the editing table.
PrivacyList numbered(int count)
{
    PrivacyList list(QStringLiteral("x"));
    for (int i = 0; i < count; ++i)
        list.appendItem(rule(PrivacyListItem::ByJid, QStringLiteral("u%1@example.org").arg(i)));
    return list;
}

} // namespace

// Privacy rules and lists: their XML, their display text and the numbering of rules.
class PrivacyListTest : public QObject {
    Q_OBJECT

private slots:
    void readsAndWritesRules_data()
    {
        // Type and action are plain numbers here: 0 is fall-through, 1 jid, 2 group and 3
        // subscription; for the action 0 is allow and 1 is deny. Changing the values of those
        // enums breaks the rows of both tables that use them.
        QTest::addColumn<QString>("xml");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<uint>("order");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("rewritten");

        // A rule without child elements covers everything, so it reads as "mioq", and it is
        // written back without children. The order needs the suffix in 100u because the test data
        // must have exactly the column's type.
        QTest::newRow("jid deny, no children")
            << "<item type='jid' value='eve@example.org' action='deny' order='100'/>" << 1 << 1 << "mioq" << 100u
            << "eve@example.org" << QString()
            << "<item type=\"jid\" value=\"eve@example.org\" action=\"deny\" order=\"100\"/>";
        QTest::newRow("group with message and iq")
            << "<item type='group' value='Work' action='allow' order='5'><message/><iq/></item>" << 2 << 0 << "m--q"
            << 5u << "Work" << QString()
            << "<item type=\"group\" value=\"Work\" action=\"allow\" order=\"5\"><message/><iq/></item>";
        // The children count by their name, whatever namespace they declare, and the declaration
        // is not written back.
        QTest::newRow("children in any namespace")
            << "<item type='subscription' value='both' action='deny' order='7'><presence-in xmlns='urn:x'/>"
               "<presence-out/></item>"
            << 3 << 1 << "-io-" << 7u << "both" << QString()
            << "<item type=\"subscription\" value=\"both\" action=\"deny\" order=\"7\"><presence-in/>"
               "<presence-out/></item>";
        QTest::newRow("white space only covers everything")
            << "<item action='allow' order='1'>  \n </item>" << 0 << 0 << "mioq" << 1u << QString() << QString()
            << "<item action=\"allow\" order=\"1\"/>";
        // 4294967295 is the largest value of 32 bits and is still accepted. One more, in a row
        // below, is refused like text or a negative number: a warning, and order 0.
        QTest::newRow("max order") << "<item action='allow' order='4294967295'/>" << 0 << 0 << "mioq" << 4294967295u
                                   << QString() << QString() << "<item action=\"allow\" order=\"4294967295\"/>";
        QTest::newRow("order abc") << "<item action='allow' order='abc'/>" << 0 << 0 << "mioq" << 0u << QString()
                                   << "privacy: Invalid order value for item."
                                   << "<item action=\"allow\" order=\"0\"/>";
        QTest::newRow("order -1") << "<item action='allow' order='-1'/>" << 0 << 0 << "mioq" << 0u << QString()
                                  << "privacy: Invalid order value for item."
                                  << "<item action=\"allow\" order=\"0\"/>";
        QTest::newRow("order above 32 bits") << "<item action='allow' order='4294967296'/>" << 0 << 0 << "mioq" << 0u
                                             << QString() << "privacy: Invalid order value for item."
                                             << "<item action=\"allow\" order=\"0\"/>";
        QTest::newRow("order missing") << "<item action='deny'/>" << 0 << 1 << "mioq" << 0u << QString()
                                       << "privacy: Invalid order value for item."
                                       << "<item action=\"deny\" order=\"0\"/>";
        // The value is kept in the rule, so value() returns "x", but a fall-through rule is
        // written without it.
        QTest::newRow("fall-through with value")
            << "<item value='x' action='allow' order='3'/>" << 0 << 0 << "mioq" << 3u << "x"
            << "privacy: Value given for item of fallthrough type."
            << "<item action=\"allow\" order=\"3\"/>";
        QTest::newRow("bad jid") << "<item type='jid' value='' action='deny' order='3'/>" << 1 << 1 << "mioq" << 3u
                                 << QString() << "privacy: Invalid value for item of type 'jid'."
                                 << "<item type=\"jid\" value=\"\" action=\"deny\" order=\"3\"/>";
        QTest::newRow("empty group") << "<item type='group' action='deny' order='3'/>" << 2 << 1 << "mioq" << 3u
                                     << QString() << "privacy: Empty value for item of type 'group'."
                                     << "<item type=\"group\" value=\"\" action=\"deny\" order=\"3\"/>";
        // Subscription values are compared with case, so "Both" draws a warning. The rule still
        // keeps the value and writes it back unchanged.
        QTest::newRow("bad subscription")
            << "<item type='subscription' value='Both' action='deny' order='3'/>" << 3 << 1 << "mioq" << 3u << "Both"
            << "privacy: Invalid value for item of type 'subscription'."
            << "<item type=\"subscription\" value=\"Both\" action=\"deny\" order=\"3\"/>";
        // The type is compared with case too, but an unknown one turns into fall-through without a
        // warning.
        QTest::newRow("unknown type is fall-through")
            << "<item type='JID' action='allow' order='2'/>" << 0 << 0 << "mioq" << 2u << QString() << QString()
            << "<item action=\"allow\" order=\"2\"/>";
        // An unknown action becomes allow, with a warning.
        QTest::newRow("bad action") << "<item action='reject' order='2'/>" << 0 << 0 << "mioq" << 2u << QString()
                                    << "privacy: Invalid action given for item."
                                    << "<item action=\"allow\" order=\"2\"/>";
        // Nothing is read from an element with another name: the deny and the order 2 are ignored,
        // and the rule stays as a fall-through allow with order 0.
        QTest::newRow("wrong root") << "<rule action='deny' order='2'/>" << 0 << 0 << "mioq" << 0u << QString()
                                    << "privacy: Invalid root tag for privacy list item."
                                    << "<item action=\"allow\" order=\"0\"/>";
    }

    void readsAndWritesRules()
    {
        QFETCH(QString, xml);
        QFETCH(QString, warning);
        QDomDocument doc;
        const QDomElement element = parse(doc, xml);
        // Has to stand before the rule is built, as the warning comes from its constructor. An
        // announced message that does not appear also fails the row, so a lost warning is noticed.
        if (!warning.isEmpty())
            QTest::ignoreMessage(QtWarningMsg, warning.toLatin1().constData());
        // The pattern matches any warning that has text, so rows without an expected one fail if
        // something is printed. Announced messages are taken out before this check.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
        const PrivacyListItem item(element);
        QFETCH(int, type);
        QCOMPARE(int(item.type()), type);
        QFETCH(int, action);
        QCOMPARE(int(item.action()), action);
        QFETCH(QString, flags);
        QCOMPARE(flagsOf(item), flags);
        QFETCH(uint, order);
        QCOMPARE(item.order(), order);
        QFETCH(QString, value);
        QCOMPARE(item.value(), value);
        // Reading is only half of the check: the rule is written again and compared with its
        // normal form, in which invalid orders and actions have been replaced.
        QFETCH(QString, rewritten);
        QCOMPARE(written(item), canonical(rewritten));
    }

    // Without flags there are no child elements to write, and that is the same XML as a rule for
    // everything. The empty set of flags is therefore lost on the way: "----" comes back as
    // "mioq", which makes it a full block rule again.
    void ruleWithoutFlagsReadsBackCoveringEverything()
    {
        PrivacyListItem item = PrivacyListItem::blockItem(QStringLiteral("eve@example.org"));
        item.setMessage(false);
        item.setPresenceIn(false);
        item.setPresenceOut(false);
        item.setIq(false);
        QDomDocument doc;
        const PrivacyListItem back(item.toXml(doc));
        QCOMPARE(flagsOf(back), QStringLiteral("mioq"));
        QVERIFY(back.isBlockItem());
    }

    void displayText_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("action");
        QTest::addColumn<QString>("flags");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("text");

        QTest::newRow("allow all") << 0 << 0 << "mioq" << QString() << "Else Allow All";
        QTest::newRow("deny jid") << 1 << 1 << "mioq"
                                  << "eve@example.org"
                                  << "If JID is 'eve@example.org' then Deny All";
        QTest::newRow("group messages and queries") << 2 << 0 << "m--q"
                                                    << "Work"
                                                    << "If Group is 'Work' then Allow Messages,Queries";
        QTest::newRow("subscription presence") << 3 << 1 << "-io-"
                                               << "from"
                                               << "If Subscription is 'from' then Deny Presence-In,Presence-Out";
        // With no flags the list of kinds is empty, so the text ends in a space after "Deny". It
        // does not say "All", although the same rule would cover everything once written and read
        // back.
        QTest::newRow("no flags") << 1 << 1 << "----"
                                  << "a@example.org"
                                  << "If JID is 'a@example.org' then Deny ";
        // The value itself contains "%2". It has to appear unchanged, which fails if the text is
        // put together by replacing placeholders one after another.
        QTest::newRow("placeholder in value") << 1 << 0 << "mioq"
                                              << "%2@example.org"
                                              << "If JID is '%2@example.org' then Allow All";
    }

    void displayText()
    {
        QFETCH(QString, flags);
        QFETCH(int, type);
        QFETCH(QString, value);
        QFETCH(int, action);
        PrivacyListItem item = rule(PrivacyListItem::RuleType(type), value, 0, PrivacyListItem::RuleAction(action));
        // Each flag is set or cleared from its own place in the text, so "-io-" leaves both
        // presence kinds on and the other two off.
        item.setMessage(flags.at(0) == QLatin1Char('m'));
        item.setPresenceIn(flags.at(1) == QLatin1Char('i'));
        item.setPresenceOut(flags.at(2) == QLatin1Char('o'));
        item.setIq(flags.at(3) == QLatin1Char('q'));
        QFETCH(QString, text);
        QCOMPARE(item.text(), text);
    }

    void listReadsSortedAndAddsToHeldRules()
    {
        QDomDocument doc;
        // The rules are given as 20, then 10, with line breaks between them. They must come out
        // sorted by order, so the jid rule with 10 is first and the fall-through rule, which has
        // no value, second.
        PrivacyList list(parse(doc,
            QStringLiteral("<list name='x'>\n <item action='allow' order='20'/>\n"
                           " <item type='jid' value='eve@example.org' action='deny' order='10'/>\n</list>")));
        QCOMPARE(list.name(), QStringLiteral("x"));
        QCOMPARE(valuesOf(list), QStringList({ QStringLiteral("eve@example.org"), QString() }));

        QDomDocument second;
        // Reading into a list that already has rules replaces its name but adds to the rules: 15
        // is put between 10 and 20. Code that wants only the new rules has to start from an empty
        // list.
        list.fromXml(parse(second, QStringLiteral("<list name='y'><item action='deny' order='15'/></list>")));
        QCOMPARE(list.name(), QStringLiteral("y"));
        QCOMPARE(ordersOf(list), QList<unsigned int>({ 10, 15, 20 }));

        QDomDocument out;
        QCOMPARE(canonical(list.toXml(out)),
            canonical(QStringLiteral(
                "<list name=\"y\"><item type=\"jid\" value=\"eve@example.org\" action=\"deny\" order=\"10\"/>"
                "<item action=\"deny\" order=\"15\"/><item action=\"allow\" order=\"20\"/></list>")));
    }

    void listIgnoresForeignRootAndChildren()
    {
        QDomDocument doc;
        PrivacyList list(QStringLiteral("kept"), { rule(PrivacyListItem::Fallthrough, QString(), 100) });
        // A wrong root leaves the list as it was, with its old name and its one rule.
        QTest::ignoreMessage(QtWarningMsg, "privacy: Invalid root tag for privacy list.");
        list.fromXml(parse(doc, QStringLiteral("<lists name='other'/>")));
        QCOMPARE(list.name(), QStringLiteral("kept"));
        QCOMPARE(list.count(), 1);

        QDomDocument second;
        // The foreign child draws the rule's own warning and is then left out, so the list holds
        // one rule. Built alone from such an element, a rule would become an allow rule, which
        // must not slip into a list.
        QTest::ignoreMessage(QtWarningMsg, "privacy: Invalid root tag for privacy list item.");
        const PrivacyList read(
            parse(second, QStringLiteral("<list name='z'><rule/><item action='deny' order='1'/></list>")));
        QCOMPARE(read.count(), 1);
        QCOMPARE(int(read.item(0).action()), int(PrivacyListItem::Deny));
    }

    void editingKeepsOrdersAscending_data()
    {
        QTest::addColumn<QString>("step");
        QTest::addColumn<int>("index");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QList<unsigned int>>("orders");

        const QString u0 = QStringLiteral("u0@example.org"), u1 = QStringLiteral("u1@example.org"),
                      u2 = QStringLiteral("u2@example.org"), n = QStringLiteral("new@example.org");
        // The table starts from u0, u1, u2 with 100, 110, 120. The added rule brings the order
        // 999, which must not survive: in first place it gets 100 and the others follow in steps
        // of ten up to 130.
        QTest::newRow("insert first") << "insert" << 0 << true << QStringList { n, u0, u1, u2 }
                                      << QList<unsigned int> { 100, 110, 120, 130 };
        QTest::newRow("insert at end") << "insert" << 3 << true << QStringList { u0, u1, u2, n }
                                       << QList<unsigned int> { 100, 110, 120, 130 };
        QTest::newRow("append") << "append" << 0 << true << QStringList { u0, u1, u2, n }
                                << QList<unsigned int> { 100, 110, 120, 130 };
        // The new rule takes over the order of the one it replaces, 120 here, and not its own 999.
        QTest::newRow("replace keeps order")
            << "replace" << 2 << true << QStringList { u0, u1, n } << QList<unsigned int> { 100, 110, 120 };
        QTest::newRow("first up refused")
            << "up" << 0 << false << QStringList { u0, u1, u2 } << QList<unsigned int> { 100, 110, 120 };
        QTest::newRow("last down refused")
            << "down" << 2 << false << QStringList { u0, u1, u2 } << QList<unsigned int> { 100, 110, 120 };
        // The rules change places while the numbers stay with the places: u2 moves ahead of u1 and
        // takes 110, and u1 gets 120.
        QTest::newRow("up") << "up" << 2 << true << QStringList { u0, u2, u1 } << QList<unsigned int> { 100, 110, 120 };
        QTest::newRow("down") << "down" << 0 << true << QStringList { u1, u0, u2 }
                              << QList<unsigned int> { 100, 110, 120 };
        // Starts from 150, 150 and 160. Exchanging two equal numbers would not move anything, so
        // the expected result is a list numbered afresh from 100.
        QTest::newRow("up with equal orders")
            << "up-equal" << 1 << true << QStringList { u1, u0, u2 } << QList<unsigned int> { 100, 110, 120 };
        // The rules that are left keep their numbers; removing does not close the gap or start
        // again at 100.
        QTest::newRow("remove leaves gap")
            << "remove" << 0 << true << QStringList { u1, u2 } << QList<unsigned int> { 110, 120 };
    }

    void editingKeepsOrdersAscending()
    {
        QFETCH(QString, step);
        QFETCH(int, index);
        PrivacyList list = numbered(3);
        PrivacyListItem added = rule(PrivacyListItem::ByJid, QStringLiteral("new@example.org"), 999);
        // Stays true for the steps that are not moves, so their rows expect true as well. Only the
        // two move calls can turn it false, at either end of the list.
        bool moved = true;
        if (step == QLatin1String("insert")) {
            list.insertItem(index, added);
        } else if (step == QLatin1String("append")) {
            list.appendItem(added);
        } else if (step == QLatin1String("replace")) {
            list.replaceItem(index, added);
        } else if (step == QLatin1String("up")) {
            moved = list.moveItemUp(index);
        } else if (step == QLatin1String("down")) {
            moved = list.moveItemDown(index);
        } else if (step == QLatin1String("up-equal")) {
            // Works on copies of the rules and builds a new list from them. The third gets 160 so
            // that only the first two are tied.
            PrivacyListItem first = list.item(0), second = list.item(1);
            first.setOrder(150);
            second.setOrder(150);
            PrivacyListItem third = list.item(2);
            third.setOrder(160);
            list = PrivacyList(QStringLiteral("x"), { first, second, third });
            moved = list.moveItemUp(index);
        } else if (step == QLatin1String("remove")) {
            list.removeItem(index);
        }
        QFETCH(bool, result);
        QCOMPARE(moved, result);
        QFETCH(QStringList, values);
        QCOMPARE(valuesOf(list), values);
        QFETCH(QList<unsigned int>, orders);
        QCOMPARE(ordersOf(list), orders);
    }

    void onlyBlockItems_data()
    {
        QTest::addColumn<QString>("rules");
        QTest::addColumn<bool>("result");
        // Each letter stands for one rule, in order: b blocks a contact, a is a newly made rule
        // that allows everything, and any other letter gives an allow rule for a group.
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blocks then allow-all") << "bba" << true;
        // Rules apply in order, so a block after a rule that allows everything would never take
        // effect. The same two rules the other way round are accepted.
        QTest::newRow("allow-all then block") << "ab" << false;
        // A further allow-all rule after the first changes nothing, so it is tolerated.
        QTest::newRow("allow-all twice") << "baa" << true;
        QTest::newRow("other rule") << "bo" << false;
    }

    void onlyBlockItems()
    {
        QFETCH(QString, rules);
        PrivacyList list;
        for (const QChar c : rules) {
            // Appending numbers the rules as they come, so the letters' order is also the order in
            // the list.
            if (c == QLatin1Char('b'))
                list.appendItem(PrivacyListItem::blockItem(QStringLiteral("eve@example.org")));
            else if (c == QLatin1Char('a'))
                list.appendItem(PrivacyListItem());
            else
                list.appendItem(rule(PrivacyListItem::ByGroup, QStringLiteral("Work")));
        }
        QFETCH(bool, result);
        QCOMPARE(list.onlyBlockItems(), result);
    }
};

KIVORA_TEST(PrivacyListTest)
#include "tst_privacylist.moc"
