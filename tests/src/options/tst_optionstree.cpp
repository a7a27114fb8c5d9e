/*
 * Pins down what callers may rely on from OptionsTree: the signals a store or removal emits, which
 * names are valid, how keyed maps number their entries, and what loading and saving do to file and
 * tree. Where signals matter, a SignalLog is attached to the tree and take() is called after a
 * step, so that the next comparison covers the following step alone. Expected warnings are
 * announced with QTest::ignoreMessage before the call that prints them, and Qt Test fails the test
 * if such a message does not arrive.
 */
#include "testregistry.h"

#include "optionstree.h"

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Records the tree's signals in the order they arrive.
class SignalLog : public QObject {
public:
    explicit SignalLog(OptionsTree *tree)
    {
        // Passing this as the context object ends the connection when either the tree or the log
        // is destroyed, so the lambda cannot write to a dead log.
        connect(tree, &OptionsTree::optionChanged, this,
            [this](const QString &n) { log << QStringLiteral("changed ") + n; });
        connect(tree, &OptionsTree::optionAboutToBeInserted, this,
            [this](const QString &n) { log << QStringLiteral("aboutToBeInserted ") + n; });
        connect(tree, &OptionsTree::optionInserted, this,
            [this](const QString &n) { log << QStringLiteral("inserted ") + n; });
        connect(tree, &OptionsTree::optionAboutToBeRemoved, this,
            [this](const QString &n) { log << QStringLiteral("aboutToBeRemoved ") + n; });
        connect(tree, &OptionsTree::optionRemoved, this,
            [this](const QString &n) { log << QStringLiteral("removed ") + n; });
    }
    // Empties the log as it hands it over; without that, signals of earlier steps would show up
    // again in later comparisons.
    QStringList take()
    {
        QStringList result = log;
        log.clear();
        return result;
    }
    QStringList log;
};

// QVERIFY returns from this helper, not from the test that called it, so after a failed open the
// test is marked as failed but still runs on. The QFile destructor closes and flushes the file,
// which makes the content complete before the caller loads it.
void writeTreeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

} // namespace

class OptionsTreeTest : public QObject {
    Q_OBJECT

private slots:
    void setOptionSignalsInsertionsAndChangesOnly()
    {
        OptionsTree tree;
        SignalLog signalLog(&tree);
        tree.setOption(QStringLiteral("a.b"), 1);
        QCOMPARE(signalLog.take(),
            QStringList({ QStringLiteral("aboutToBeInserted a.b"), QStringLiteral("inserted a.b"),
                QStringLiteral("changed a.b") }));
        tree.setOption(QStringLiteral("a.b"), 2);
        QCOMPARE(signalLog.take(), QStringList { QStringLiteral("changed a.b") });
        // Storing an equal value again is silent, so a receiver can write back what it has just
        // read without starting a loop.
        tree.setOption(QStringLiteral("a.b"), 2);
        QVERIFY(signalLog.take().isEmpty());
        // An invalid value under a name that does not exist counts as no change, so not even the
        // insertion pair is emitted.
        tree.setOption(QStringLiteral("missing"), QVariant());
        QVERIFY(signalLog.take().isEmpty());
    }

    void receiversSeeTheNewValue()
    {
        OptionsTree tree;
        QVariant seen;
        // The lambda reads the tree from inside the signal. It would see the old state if
        // optionChanged were emitted before the value was stored.
        connect(&tree, &OptionsTree::optionChanged, this, [&](const QString &name) { seen = tree.getOption(name); });
        tree.setOption(QStringLiteral("x"), QStringLiteral("new"));
        QCOMPARE(seen, QVariant(QStringLiteral("new")));
    }

    void refusedStoreStillSignals()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("a"), 1);
        SignalLog signalLog(&tree);
        // Since a holds a value, it cannot become the parent of a.b. The store is refused with
        // this warning, yet three signals arrive and a keeps 1, so receivers must not take an
        // insertion signal as proof that the option exists.
        QTest::ignoreMessage(QtWarningMsg, "Error: Trying to add option node a but it already exists as a value");
        tree.setOption(QStringLiteral("a.b"), 2);
        QCOMPARE(signalLog.take().size(), 3);
        QCOMPARE(tree.getOption(QStringLiteral("a")), QVariant(1));
    }

    void missingOptionsUseTheDefaultOrWarn()
    {
        OptionsTree tree;
        // Passing a default makes a miss quiet; without one the same miss warns and gives an
        // invalid QVariant.
        QCOMPARE(tree.getOption(QStringLiteral("no.such"), 5), QVariant(5));
        QTest::ignoreMessage(QtWarningMsg, "Accessing missing option no.such");
        QVERIFY(!tree.getOption(QStringLiteral("no.such")).isValid());
        tree.setOption(QStringLiteral("typed"), QStringLiteral("7"));
        // The default is no type hint: the stored text "7" comes back as a QString although the
        // default is the int 3.
        QCOMPARE(tree.getOption(QStringLiteral("typed"), 3).typeId(), QMetaType::QString);
    }

    void removeOptionAlwaysSignalsOnce()
    {
        OptionsTree tree;
        tree.setOption(QStringLiteral("n.a"), 1);
        tree.setOption(QStringLiteral("n.b"), 2);
        SignalLog signalLog(&tree);
        // A removal that finds nothing returns false but still emits its pair of signals.
        QVERIFY(!tree.removeOption(QStringLiteral("nothing")));
        QCOMPARE(signalLog.take(),
            QStringList({ QStringLiteral("aboutToBeRemoved nothing"), QStringLiteral("removed nothing") }));
        // Here n is a subtree, and without the second argument its removal is refused: false, two
        // signals, and n.a is still 1.
        QVERIFY(!tree.removeOption(QStringLiteral("n")));
        QCOMPARE(signalLog.take().size(), 2);
        QCOMPARE(tree.getOption(QStringLiteral("n.a")), QVariant(1));
        // With true the subtree goes as one step, with one pair of signals that names n and none
        // for n.a or n.b.
        QVERIFY(tree.removeOption(QStringLiteral("n"), true));
        QCOMPARE(signalLog.take(), QStringList({ QStringLiteral("aboutToBeRemoved n"), QStringLiteral("removed n") }));
        QVERIFY(tree.childOptionNames().isEmpty());
    }

    void validNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("valid");
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("double dot") << QStringLiteral("a..b") << false;
        QTest::newRow("leading dot") << QStringLiteral(".a") << false;
        QTest::newRow("trailing dot") << QStringLiteral("a.") << false;
        QTest::newRow("digit first") << QStringLiteral("1a") << false;
        QTest::newRow("space") << QStringLiteral("a b") << false;
        // The rule for the first character holds for each part between dots, not just for the
        // start of the whole name.
        QTest::newRow("part with digit first") << QStringLiteral("a.9b") << false;
        QTest::newRow("good") << QStringLiteral("_a.b-c.d9") << true;
    }

    void validNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, valid);
        QCOMPARE(OptionsTree::isValidName(name), valid);
    }

    void mapsFindAndCreateEntriesByKey()
    {
        OptionsTree tree;
        // The entries leave a gap at m1, which tells filling the lowest free number apart from
        // counting on after the highest.
        tree.setOption(QStringLiteral("M.m0.key"), QStringLiteral("x"));
        tree.setOption(QStringLiteral("M.m2.key"), QStringLiteral("z"));
        // An existing key gives back its own entry, m2, and the new key "y" then takes the free
        // m1.
        QCOMPARE(tree.mapPut(QStringLiteral("M"), QStringLiteral("z")), QStringLiteral("M.m2"));
        QCOMPARE(tree.mapPut(QStringLiteral("M"), QStringLiteral("y")), QStringLiteral("M.m1"));
        QCOMPARE(tree.getOption(QStringLiteral("M.m1.key")), QVariant(QStringLiteral("y")));
        QVERIFY(!tree.mapLookup(QStringLiteral("M"), QStringLiteral("w")).has_value());
        QCOMPARE(tree.mapLookup(QStringLiteral("M"), QStringLiteral("x")).value_or(QString()), QStringLiteral("M.m0"));

        // The map need not exist beforehand, and keys are variants: the int 4 is stored as an int.
        QCOMPARE(tree.mapPut(QStringLiteral("New.map"), 4), QStringLiteral("New.map.m0"));
        QCOMPARE(tree.getOption(QStringLiteral("New.map.m0.key")), QVariant(4));
    }

    void mapKeysSortByEntryNumber()
    {
        OptionsTree tree;
        // Compared as text, m10 would come before m2 and m9. Sorting by number gives 2, 9, 10, and
        // mx, which has no number, goes last.
        tree.setOption(QStringLiteral("M.m10.key"), 10);
        tree.setOption(QStringLiteral("M.m9.key"), 9);
        tree.setOption(QStringLiteral("M.m2.key"), 2);
        tree.setOption(QStringLiteral("M.mx.key"), 99);
        QCOMPARE(tree.mapKeyList(QStringLiteral("M"), true), QVariantList({ 2, 9, 10, 99 }));
        QCOMPARE(tree.mapKeyList(QStringLiteral("M")).size(), 4);
    }

    void loadingMergesWhateverTheRoot()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("accounts.xml"));
        // The root name, the version and the namespace all differ from what the load below asks
        // for, and none of them stops it.
        writeTreeFile(file, "<accounts version=\"9\" xmlns=\"urn:other\"><a><b type=\"int\">2</b></a></accounts>");
        OptionsTree tree;
        tree.setOption(QStringLiteral("a.b"), 1);
        tree.setOption(QStringLiteral("a.c"), 1);
        SignalLog signalLog(&tree);
        QVERIFY(tree.loadOptions(file, QStringLiteral("options")));
        // Loading emits none of the logged signals, although a.b goes from 1 to 2. Whoever shows
        // option values has to refresh after a load by other means.
        QVERIFY(signalLog.take().isEmpty());
        QCOMPARE(tree.getOption(QStringLiteral("a.b")), QVariant(2));
        // The file does not mention a.c, which keeps its value: loading merges into the tree
        // rather than replacing it.
        QCOMPARE(tree.getOption(QStringLiteral("a.c")), QVariant(1));
    }

    void savedFileHasTheOptionFileForm()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        OptionsTree tree;
        tree.setOption(QStringLiteral("a.b"), true);
        QVERIFY(tree.saveOptions(file, QStringLiteral("options"), QString(), QString()));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        // The bytes are compared exactly: one space of indent per level, and an empty version is
        // still written while an empty namespace leaves xmlns out.
        QCOMPARE(saved.readAll(),
            QByteArray("<!DOCTYPE options>\n<options version=\"\">\n <a>\n  <b type=\"bool\">true</b>\n"
                       " </a>\n</options>\n"));
        saved.close();
        QVERIFY(tree.saveOptions(file, QStringLiteral("options"), QStringLiteral("urn:x"), QStringLiteral("1.0")));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray root = saved.readAll().split('\n').value(1);
        QVERIFY2(root.contains(" version=\"1.0\"") && root.contains(" xmlns=\"urn:x\""), root.constData());
        QVERIFY(OptionsTree::exists(file));
    }

    void unreadableFileGivesWayToTheTemporaryFile()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        // The main file breaks off in the middle, so the values have to come from the .temp file
        // beside it. Afterwards nothing is left under the main name.
        writeTreeFile(file, "<options><broken");
        writeTreeFile(file + QStringLiteral(".temp"), "<options><v type=\"int\">3</v></options>");
        OptionsTree tree;
        QVERIFY(tree.loadOptions(file, QStringLiteral("options")));
        QCOMPARE(tree.getOption(QStringLiteral("v")), QVariant(3));
        QVERIFY(!QFile::exists(file));
    }

    void failedLoadLeavesTheTreeAlone()
    {
        QTemporaryDir dir;
        OptionsTree tree;
        tree.setOption(QStringLiteral("kept"), 1);
        // Neither none.xml nor a .temp file beside it exists, so the load returns false and the
        // tree keeps what it had.
        QVERIFY(!tree.loadOptions(dir.filePath(QStringLiteral("none.xml")), QStringLiteral("options")));
        QCOMPARE(tree.childOptionNames(), QStringList { QStringLiteral("kept") });
    }
};

KIVORA_TEST(OptionsTreeTest)
#include "tst_optionstree.moc"
