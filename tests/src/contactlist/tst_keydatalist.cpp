/*
 * Checks an ordered list of key/data pairs on its own and through a save to and load from an
 * option tree, where each pair sits under the base path as ".mN.key" and ".mN.data". The tests
 * build their own lists and trees and share just the constant path, so their order does not
 * matter.
 */
#include "testregistry.h"

#include "keydatalist.h"
#include "optionstree.h"

#include <QtTest/QTest>

// Pairs kept in an option-tree map: order, unique keys and what a save leaves behind.
class KeyDataListTest : public QObject {
    Q_OBJECT

private:
    static const QString base;

    static QStringList entries(const OptionsTree &tree)
    {
        // The names come back as full paths, so the base and the dot after it are cut off:
        // "accounts.a0.pgp-key-bindings.m0" becomes "m0".
        QStringList names = tree.childOptionNames(base, true, true);
        for (QString &name : names)
            name = name.mid(base.size() + 1);
        names.sort();
        return names;
    }

private slots:
    void setKeepsThePositionOfAnExistingKey()
    {
        KeyDataList list;
        list.set(QStringLiteral("a"), QStringLiteral("1"));
        list.set(QStringLiteral("b"), QStringLiteral("2"));
        list.set(QStringLiteral("a"), QStringLiteral("3"));
        QCOMPARE(list.keys(), QStringList({ QStringLiteral("a"), QStringLiteral("b") }));
        QCOMPARE(list.get(QStringLiteral("a")), QStringLiteral("3"));
        // Setting "a" a second time replaced its data in place, so "b" still has index 1.
        QCOMPARE(list.find(QStringLiteral("b")) - list.cbegin(), 1);
        QVERIFY(list.find(QStringLiteral("B")) == list.cend());
        QVERIFY(list.findByIndex(2) == list.cend());
        QVERIFY(KeyDataList().findByIndex(0) == KeyDataList().cend());
    }

    void savingAgainLeavesOnlyTheCurrentPairs()
    {
        OptionsTree tree;
        KeyDataList list;
        list.set(QStringLiteral("alice@x.org"), QStringLiteral("AAAA"));
        list.set(QStringLiteral("bob@x.org"), QStringLiteral("BBBB"));
        list.set(QStringLiteral("carol@x.org"), QStringLiteral("CCCC"));
        list.toOptions(&tree, base);
        QCOMPARE(entries(tree), QStringList({ QStringLiteral("m0"), QStringLiteral("m1"), QStringLiteral("m2") }));
        QCOMPARE(tree.getOption(base + QStringLiteral(".m1.key")).toString(), QStringLiteral("bob@x.org"));
        QCOMPARE(tree.getOption(base + QStringLiteral(".m2.data")).toString(), QStringLiteral("CCCC"));

        // The tree now holds three pairs and the list two. A save that just wrote over m0 and m1
        // would leave m2 behind, and the load would bring it back.
        list.removeAt(1);
        list.toOptions(&tree, base);
        QCOMPARE(entries(tree).size(), 2);
        KeyDataList loaded;
        loaded.fromOptions(&tree, base);
        QCOMPARE(loaded, list);
    }

    void repeatedKeysLoadAsOnePairWithTheLastData()
    {
        OptionsTree tree;
        tree.setOption(base + QStringLiteral(".m0.key"), QStringLiteral("k"));
        tree.setOption(base + QStringLiteral(".m0.data"), QStringLiteral("first"));
        tree.setOption(base + QStringLiteral(".m1.key"), QStringLiteral("k"));
        tree.setOption(base + QStringLiteral(".m1.data"), QStringLiteral("last"));
        KeyDataList list;
        // This pair is not in the tree. It keeps its place in front, so loading adds to the list
        // instead of replacing it.
        list.set(QStringLiteral("kept"), QStringLiteral("x"));
        list.fromOptions(&tree, base);
        QCOMPARE(list.keys(), QStringList({ QStringLiteral("kept"), QStringLiteral("k") }));
        QCOMPARE(list.get(QStringLiteral("k")), QStringLiteral("last"));
    }
};

const QString KeyDataListTest::base = QStringLiteral("accounts.a0.pgp-key-bindings");

KIVORA_TEST(KeyDataListTest)
#include "tst_keydatalist.moc"
