/*
 * Checks a tree of typed values addressed by dotted paths, first through direct calls and then
 * through its XML form. Most of the XML tests send a tree through the two helpers below: one
 * writes it to text, the other parses text into a tree. Expectations are set on the values read
 * back, on fragments of the written text, or on both. Each test builds its own trees, so no state
 * passes between them and their order does not matter.
 */
#include "testregistry.h"

#include "optionstree.h"
#include "varianttree.h"

#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

namespace {

// Writes the tree under a fresh root element and returns the text. The indent of 1 matters to the
// tests that compare literal fragments: a direct child of the root is indented by one space and
// its own children by two, as in "\n  <item>x</item>\n </l>".
QString roundTripXml(const VariantTree &tree)
{
    QDomDocument document(QStringLiteral("options"));
    QDomElement root = document.createElement(QStringLiteral("options"));
    document.appendChild(root);
    tree.toXml(document, root);
    return document.toString(1);
}

// Parses the text and hands its root element to the tree. QVERIFY returns from this helper only,
// so after a parse error the caller carries on with a tree that was not filled, and its later
// checks run against that. The root's name is not examined here, which lets tests use "options",
// "o" or "any".
void loadXml(VariantTree *tree, const QString &xml)
{
    QDomDocument document;
    QVERIFY(document.setContent(xml));
    tree->fromXml(document.documentElement());
}

} // namespace

class VariantTreeTest : public QObject {
    Q_OBJECT

private slots:
    void pathsThatNameNoValueGiveTheMissingValue()
    {
        VariantTree tree;
        tree.setValue(QStringLiteral("a"), 1);
        tree.setValue(QStringLiteral("x.y"), 2);
        QCOMPARE(tree.getValue(QString()), VariantTree::missingValue);
        QCOMPARE(tree.getValue(QStringLiteral("x")), VariantTree::missingValue);
        // Here the path goes on below a name that holds a value, while "x" above stops at an inner
        // node. Both must give the missing value.
        QCOMPARE(tree.getValue(QStringLiteral("a.b")), VariantTree::missingValue);
        QCOMPARE(tree.getValue(QStringLiteral("x.y")), QVariant(2));
    }

    void valueAndSubtreeNeverShareAName()
    {
        VariantTree tree;
        tree.setValue(QStringLiteral("a"), 1);
        // An expected warning has to be registered before the call that emits it, and the text
        // must match exactly. QtTest also fails the test if the message never comes, so this line
        // checks that the refusal is reported.
        QTest::ignoreMessage(QtWarningMsg, "Error: Trying to add option node a but it already exists as a value");
        tree.setValue(QStringLiteral("a.b"), 2);
        QCOMPARE(tree.getValue(QStringLiteral("a")), QVariant(1));
        QVERIFY(!tree.isInternalNode(QStringLiteral("a")));

        // The reverse clash, one level down: a value may not replace a subtree. The warning names
        // only the last part of the path, "a", not "x.a".
        tree.setValue(QStringLiteral("x.a.c"), 3);
        QTest::ignoreMessage(QtWarningMsg, "Error: Trying to add option value a but it already exists as a subtree");
        tree.setValue(QStringLiteral("x.a"), 4);
        QVERIFY(tree.isInternalNode(QStringLiteral("x.a")));
        QCOMPARE(tree.getValue(QStringLiteral("x.a.c")), QVariant(3));
    }

    // Without the second argument, removing an inner node is refused and its content stays. With
    // it, "a.b" goes together with "a.b.c", but the parent "a" remains as an inner node even
    // though it is now empty. A path that does not exist gives false even when subtrees are
    // allowed.
    void removeTakesSubtreesOnlyWhenAsked()
    {
        VariantTree tree;
        tree.setValue(QStringLiteral("a.b.c"), 1);
        QVERIFY(!tree.remove(QStringLiteral("a.b")));
        QCOMPARE(tree.getValue(QStringLiteral("a.b.c")), QVariant(1));
        QVERIFY(tree.remove(QStringLiteral("a.b"), true));
        QCOMPARE(tree.getValue(QStringLiteral("a.b.c")), VariantTree::missingValue);
        QVERIFY(tree.isInternalNode(QStringLiteral("a")));
        QVERIFY(!tree.remove(QStringLiteral("nothing.here"), true));
    }

    void listsChildNamesInnerNodesBeforeValues()
    {
        VariantTree tree;
        tree.setValue(QStringLiteral("a.b"), 1);
        tree.setValue(QStringLiteral("a.c.d"), 2);
        tree.setValue(QStringLiteral("e"), 3);
        // The second argument limits the list to direct children and the third adds inner nodes.
        // Names come back as full paths, depth first, with inner nodes ahead of values on each
        // level: "a.c" and its content precede "a.b", although "a.b" was set first.
        QCOMPARE(tree.getChildNames(QString(), false, true),
            QStringList({ QStringLiteral("a"), QStringLiteral("a.c"), QStringLiteral("a.c.d"), QStringLiteral("a.b"),
                QStringLiteral("e") }));
        QCOMPARE(tree.getChildNames(QString(), false, false),
            QStringList({ QStringLiteral("a.c.d"), QStringLiteral("a.b"), QStringLiteral("e") }));
        QCOMPARE(tree.getChildNames(QString(), true, false), QStringList { QStringLiteral("e") });
        QCOMPARE(tree.getChildNames(QStringLiteral("a"), true, true),
            QStringList({ QStringLiteral("a.c"), QStringLiteral("a.b") }));
        // A name that holds a value has no children, so the list is empty.
        QVERIFY(tree.getChildNames(QStringLiteral("e"), false, true).isEmpty());
    }

    void isInternalNodeWarnsAboutMissingLevels()
    {
        VariantTree tree;
        tree.setValue(QStringLiteral("a.b"), 1);
        // The warning carries only the part of the path that could not be followed: "a" is found
        // in "a.x.y", which leaves "x.y".
        QTest::ignoreMessage(QtWarningMsg, "isInternalNode called on non existent node: x.y");
        QVERIFY(!tree.isInternalNode(QStringLiteral("a.x.y")));
    }

    void validNodeNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("letters") << QStringLiteral("abc") << true;
        QTest::newRow("underscore first") << QStringLiteral("_a-b_9") << true;
        QTest::newRow("capitals") << QStringLiteral("show-messageLast") << true;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("digit first") << QStringLiteral("1a") << false;
        QTest::newRow("hyphen first") << QStringLiteral("-a") << false;
        QTest::newRow("space") << QStringLiteral("a b") << false;
        // The last character is a letter in Unicode, so a check built on QChar::isLetter alone
        // would let this name through.
        QTest::newRow("non-ascii") << QStringLiteral("caf\u00e9") << false;
    }

    void validNodeNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(VariantTree::isValidNodeName(name), valid);
    }

    void everyReadableTypeRoundTrips_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::newRow("bool") << QVariant(true);
        QTest::newRow("int") << QVariant(-42);
        // The largest unsigned 64-bit number does not fit a signed one, so reading it by way of a
        // signed type would fail here.
        QTest::newRow("qulonglong") << QVariant(qulonglong(18446744073709551615ull));
        // Leading blanks, markup characters and a line break must all survive both the escaping
        // and the indented output.
        QTest::newRow("QString") << QVariant(QStringLiteral("  spaced <&> text\nnext line"));
        QTest::newRow("QColor") << QVariant(QColor(0x12, 0x34, 0x56));
        QTest::newRow("QColor alpha") << QVariant(QColor(0x12, 0x34, 0x56, 0x78));
        QTest::newRow("QColor invalid") << QVariant(QColor());
        QTest::newRow("QKeySequence") << QVariant(QKeySequence(QStringLiteral("Ctrl+Return")));
        // The literal is split because a hex escape takes every hex digit that follows, and the
        // "b" of "binary" is one. The length is given since the data starts with a zero byte,
        // where a count by terminator would stop: 2 + 6 + 1 = 9 bytes.
        QTest::newRow("QByteArray") << QVariant(QByteArray("\x00\x01"
                                                           "binary\xff",
            9));
        // The empty string in the middle must keep its place; dropping it would shorten the list
        // from three entries to two.
        QTest::newRow("QStringList") << QVariant(QStringList { QStringLiteral("a"), QString(), QStringLiteral("c") });
        QTest::newRow("QVariantList") << QVariant(
            QVariantList { 1, QStringLiteral("two"), QVariant(QVariantList { true }) });
        QTest::newRow("QVariantMap") << QVariant(
            QVariantMap { { QStringLiteral("k1"), 1 }, { QStringLiteral("k2"), QStringLiteral("v") } });
        QTest::newRow("QVariantHash") << QVariant(QVariantHash { { QStringLiteral("k"), QSize(3, 4) } });
        QTest::newRow("QSize") << QVariant(QSize(640, 480));
        QTest::newRow("QRect") << QVariant(QRect(-1, 2, 300, 400));
    }

    void everyReadableTypeRoundTrips()
    {
        QFETCH(QVariant, value);
        VariantTree written;
        written.setValue(QStringLiteral("level.value"), value);
        VariantTree read;
        loadXml(&read, roundTripXml(written));
        const QVariant back = read.getValue(QStringLiteral("level.value"));
        // The type is compared on its own because QVariant equality can convert between numeric
        // types, so equal values alone would not prove that the type was kept.
        QCOMPARE(back.typeId(), value.typeId());
        QCOMPARE(back, value);
    }

    // The odd texts need not parse into anything particular. What counts is that the sequence
    // obtained from the first load is the same after saving and loading again, so the test
    // compares two loaded trees rather than a tree with the text.
    void keyTextsReadBackAsTheyWereLoaded_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("plain") << QStringLiteral("Ctrl+Shift+Tab");
        QTest::newRow("commas among broken names") << QStringLiteral("Ctrl+Shif,,,,,t+Tab");
        QTest::newRow("commas alone") << QStringLiteral(",,,");
        // The first comma is a key and the second separates two key strokes, so writing must not
        // confuse the two roles.
        QTest::newRow("comma key") << QStringLiteral("Ctrl+,, Alt+,");
    }

    void keyTextsReadBackAsTheyWereLoaded()
    {
        QFETCH(QString, text);
        VariantTree loaded;
        loadXml(&loaded,
            QStringLiteral("<options><keys type=\"QKeySequence\">%1</keys></options>").arg(text.toHtmlEscaped()));
        VariantTree again;
        loadXml(&again, roundTripXml(loaded));
        QCOMPARE(again.getValue(QStringLiteral("keys")).value<QKeySequence>(),
            loaded.getValue(QStringLiteral("keys")).value<QKeySequence>());
    }

    void writesTheFileForms()
    {
        VariantTree tree;
        tree.setValue(QStringLiteral("c"), QColor(Qt::red));
        tree.setValue(QStringLiteral("k"), QKeySequence(QStringLiteral("Ctrl+Return")));
        tree.setValue(QStringLiteral("s"), QSize(1, 2));
        tree.setValue(QStringLiteral("l"), QStringList { QStringLiteral("x") });
        tree.setValue(QStringLiteral("b"), QByteArray("hi"));
        // An invalid variant is still written, as an element with an empty type and no content.
        tree.setValue(QStringLiteral("i"), QVariant());
        const QString xml = roundTripXml(tree);
        QVERIFY2(xml.contains(QLatin1String("<c type=\"QColor\">#ff0000</c>")), qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String("<k type=\"QKeySequence\">Ctrl+Return</k>")), qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String("<b type=\"QByteArray\">aGk=</b>")), qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String("<l type=\"QStringList\">\n  <item>x</item>\n </l>")), qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String("<s type=\"QSize\">\n  <width>1</width>\n  <height>2</height>\n </s>")),
            qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String("<i type=\"\"/>")), qPrintable(xml));
    }

    // Elements whose type is not read stay hidden from values, child names and comments, yet are
    // written back with their attributes and content. The final comparison requires a second load
    // and save to give identical text, so nothing is lost or doubled on repeated saves.
    void unknownElementsSurviveLoadAndSave()
    {
        VariantTree tree;
        loadXml(&tree,
            QStringLiteral("<options><a comment=\"A\"><d type=\"double\" comment=\"c\">1.5</d>"
                           "<t type=\"QDateTime\">2020</t><no-type type=\"\"><x>1</x></no-type>"
                           "<v type=\"int\">7</v></a></options>"));
        QCOMPARE(tree.getValue(QStringLiteral("a.d")), VariantTree::missingValue);
        QCOMPARE(tree.getChildNames(QStringLiteral("a")), QStringList { QStringLiteral("a.v") });
        QCOMPARE(tree.getComment(QStringLiteral("a.d")), QString());

        const QString xml = roundTripXml(tree);
        // Either attribute order is accepted, as QDom does not promise to keep the one from the
        // source.
        QVERIFY2(xml.contains(QLatin1String("<d comment=\"c\" type=\"double\">1.5</d>"))
                || xml.contains(QLatin1String("<d type=\"double\" comment=\"c\">1.5</d>")),
            qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String("<t type=\"QDateTime\">2020</t>")), qPrintable(xml));
        QVERIFY2(xml.contains(QLatin1String("<x>1</x>")), qPrintable(xml));

        VariantTree again;
        loadXml(&again, xml);
        QCOMPARE(roundTripXml(again), xml);
    }

    // A double can be set and is written, but loading it does not make it a value again; it is
    // only carried along as an element.
    void valuesOfOtherTypesArePreservedNotRead()
    {
        VariantTree tree;
        tree.setValue(QStringLiteral("d"), 2.5);
        VariantTree read;
        loadXml(&read, roundTripXml(tree));
        QCOMPARE(read.getValue(QStringLiteral("d")), VariantTree::missingValue);
        QVERIFY(roundTripXml(read).contains(QLatin1String("<d type=\"double\">2.5</d>")));
    }

    void readerToleratesOddContent()
    {
        VariantTree tree;
        loadXml(&tree,
            QStringLiteral("<?xml version=\"1.0\"?><!-- note --><any version=\"x\">\n"
                           "<size type=\"QSize\">   </size>"
                           "<list type=\"QVariantList\"><item>1</item><item type=\"int\">2</item></list>"
                           "<empty type=\"QStringList\"/>"
                           "<bad type=\"int\">abc</bad>"
                           "<node/>"
                           "</any>"));
        // Absent width and height count as 0, which differs from a default QSize of -1 by -1.
        QCOMPARE(tree.getValue(QStringLiteral("size")), QVariant(QSize(0, 0)));
        // The item without a type is skipped, so only the 2 remains.
        QCOMPARE(tree.getValue(QStringLiteral("list")), QVariant(QVariantList { 2 }));
        QCOMPARE(tree.getValue(QStringLiteral("empty")), QVariant(QStringList()));
        // Text that is not a number gives 0 and the entry still exists, instead of becoming a
        // missing value.
        QCOMPARE(tree.getValue(QStringLiteral("bad")), QVariant(0));
        QVERIFY(tree.isInternalNode(QStringLiteral("node")));
        QVERIFY(tree.getChildNames(QStringLiteral("node"), false, true).isEmpty());
        QVERIFY(roundTripXml(tree).contains(QLatin1String("<node/>")));
    }

    // Removing an entry takes its comment out of the written file, but the tree remembers it by
    // path and attaches it again once a value is set there.
    void commentOfARemovedEntryComesBack()
    {
        VariantTree tree;
        loadXml(&tree, QStringLiteral("<o><v type=\"int\" comment=\"kept\">1</v></o>"));
        QVERIFY(tree.remove(QStringLiteral("v")));
        QVERIFY(!roundTripXml(tree).contains(QLatin1String("kept")));
        tree.setValue(QStringLiteral("v"), 2);
        QCOMPARE(tree.getComment(QStringLiteral("v")), QStringLiteral("kept"));
        QVERIFY(roundTripXml(tree).contains(QLatin1String("comment=\"kept\"")));
    }

    // Loading accepts what setValue refuses: a value and a subtree with one name. Each stays
    // reachable by its own path, and the name is listed twice, once as an inner node and once as a
    // value.
    void oneNameCanBeBothValueAndNodeFromAFile()
    {
        VariantTree tree;
        loadXml(&tree, QStringLiteral("<o><n type=\"int\">1</n><n><x type=\"int\">2</x></n></o>"));
        QCOMPARE(tree.getValue(QStringLiteral("n")), QVariant(1));
        QCOMPARE(tree.getValue(QStringLiteral("n.x")), QVariant(2));
        QCOMPARE(tree.getChildNames(QString(), true, true).count(QStringLiteral("n")), 2);
    }
};

KIVORA_TEST(VariantTreeTest)
#include "tst_varianttree.moc"
