/*
 * Checks that options files can be written and read both by streaming and through a DOM document,
 * and that the two ways understand each other's files. A tree holding many value types is saved
 * one way, loaded the other and compared name by name. Further tests feed hand-written XML to the
 * streaming reader to fix how it treats unknown types, cut-off files and misplaced elements. The
 * last argument of saveOptions() and loadOptions() selects the way.
 */
#include "testregistry.h"

#include "optionstree.h"

#include <QtCore/QFile>
#include <QtCore/QRect>
#include <QtCore/QSize>
#include <QtCore/QTemporaryDir>
#include <QtGui/QColor>
#include <QtGui/QKeySequence>
#include <QtTest/QTest>

namespace {

// Names for the last, boolean argument of saveOptions() and loadOptions(), which would be hard to
// read as a bare true or false.
const bool streamed = true;
const bool dom = false;

void writeStreamedFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray streamedFileContent(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds one option for each kind of value that has to survive a save, including awkward cases. A
// value type added to the file format should get an entry here, which the round trip test then
// covers by itself.
void fillAllTypes(OptionsTree *tree)
{
    tree->setOption(QStringLiteral("v.bool"), true);
    tree->setOption(QStringLiteral("v.int"), -7);
    // The cast comes before the shift, as shifting a plain int by 40 would be undefined. The
    // result, 1099511627776, does not fit in 32 bits.
    tree->setOption(QStringLiteral("v.ulong"), qulonglong(1) << 40);
    tree->setOption(QStringLiteral("v.string"), QStringLiteral("   "));
    tree->setOption(QStringLiteral("v.text"), QStringLiteral("<a & b>\n\"quoted\""));
    tree->setOption(QStringLiteral("v.color"), QColor(1, 2, 3));
    tree->setOption(QStringLiteral("v.translucent"), QColor(1, 2, 3, 4));
    tree->setOption(QStringLiteral("v.nocolor"), QColor());
    tree->setOption(QStringLiteral("v.keys"), QKeySequence(QStringLiteral("Ctrl+Shift+Tab")));
    // The length is given explicitly, so the array does not depend on a terminating null byte.
    tree->setOption(QStringLiteral("v.bytes"), QByteArray("\x01\x02\x03", 3));
    tree->setOption(QStringLiteral("v.strings"), QStringList { QStringLiteral("x"), QStringLiteral("y") });
    // The items differ in type, so the file has to record a type for each item and not just one
    // for the list.
    tree->setOption(
        QStringLiteral("v.list"), QVariantList { 1, QVariant::fromValue(QKeySequence(QStringLiteral("F2"))) });
    tree->setOption(QStringLiteral("v.map"),
        QVariantMap { { QStringLiteral("a"), 1 }, { QStringLiteral("b"), QStringLiteral("two") } });
    tree->setOption(QStringLiteral("v.hash"), QVariantHash { { QStringLiteral("h"), true } });
    tree->setOption(QStringLiteral("v.size"), QSize(3, 4));
    tree->setOption(QStringLiteral("v.rect"), QRect(1, 2, 3, 4));
    // The leaf is removed again before the save. Whatever nodes its path leaves behind must be the
    // same after loading.
    tree->setOption(QStringLiteral("empty.node.leaf"), 1);
    tree->removeOption(QStringLiteral("empty.node.leaf"));
}

} // namespace

class OptionsStreamingTest : public QObject {
    Q_OBJECT

private slots:
    void readsAndWritesTheSameFormatAsTheDocumentForm_data()
    {
        QTest::addColumn<bool>("writeStreamed");
        QTest::addColumn<bool>("readStreamed");
        QTest::newRow("stream to stream") << streamed << streamed;
        QTest::newRow("stream to document") << streamed << dom;
        QTest::newRow("document to stream") << dom << streamed;
    }

    void readsAndWritesTheSameFormatAsTheDocumentForm()
    {
        QFETCH(bool, writeStreamed);
        QFETCH(bool, readStreamed);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        OptionsTree written;
        fillAllTypes(&written);
        QVERIFY(written.saveOptions(file, QStringLiteral("options"), QString(), QStringLiteral("1"), writeStreamed));
        OptionsTree read;
        QVERIFY(read.loadOptions(file, QStringLiteral("options"), QString(), QString(), readStreamed));
        QStringList names = written.childOptionNames(QString(), false, true);
        QStringList readNames = read.childOptionNames(QString(), false, true);
        names.sort();
        readNames.sort();
        QCOMPARE(readNames, names);
        // The names include inner nodes, which hold no value and are skipped. For v.string read
        // through the document form only the value is exempt; its name was already compared above.
        for (const QString &name : std::as_const(names)) {
            if (written.isInternalNode(name))
                continue;
            const QVariant value = written.getOption(name);
            const QVariant back = read.getOption(name);
            // The document form drops whitespace-only text; only the streaming reader keeps it.
            if (name == QLatin1String("v.string") && !readStreamed)
                continue;
            QVERIFY2(back == value && back.typeId() == value.typeId(), qPrintable(name));
        }
        if (readStreamed)
            QCOMPARE(read.getOption(QStringLiteral("v.string")), QVariant(QStringLiteral("   ")));
    }

    void writerStartsWithDeclarationAndDocumentType()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        OptionsTree tree;
        tree.setOption(QStringLiteral("a.b"), 1);
        QVERIFY(tree.saveOptions(file, QStringLiteral("options"), QString(), QStringLiteral("2.0"), streamed));
        const QByteArray content = streamedFileContent(file);
        // The path a.b becomes nested elements, indented by one space per level, and the version
        // passed in ends up on the root. Using startsWith() leaves open what follows the closing
        // root tag.
        QVERIFY2(content.startsWith(
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE options>\n"
                     "<options version=\"2.0\" xmlns=\"\">\n <a>\n  <b type=\"int\">1</b>\n </a>\n</options>"),
            content.constData());
    }

    void readerQuirks()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        // Three special inputs in one file: an element with an empty type, a list item of type
        // double, and an element of type QDateTime that has a child.
        writeStreamedFile(file,
            "<options><node type=\"\"/><list type=\"QVariantList\"><item type=\"int\">1</item>"
            "<item type=\"double\">2.5</item></list><kept type=\"QDateTime\" comment=\"c\"><x>1</x></kept>"
            "</options>");
        OptionsTree tree;
        QVERIFY(tree.loadOptions(file, QStringLiteral("options"), QString(), QString(), streamed));
        // An empty type attribute is treated like a missing one, which makes the element an inner
        // node.
        QVERIFY(tree.isInternalNode(QStringLiteral("node")));
        const QVariantList list = tree.getOption(QStringLiteral("list")).toList();
        QCOMPARE(list.size(), 2);
        QCOMPARE(list.at(0), QVariant(1));
        // The item with the unsupported type becomes an invalid value but keeps its place, so the
        // list still has two entries and later ones would not shift.
        QVERIFY(!list.at(1).isValid());
        // An unsupported type makes the option read as absent, so the default 0 comes back. Its
        // element is still remembered, and the save below must write it out again with its
        // attributes and child.
        QCOMPARE(tree.getOption(QStringLiteral("kept"), 0), QVariant(0));

        const QString out = dir.filePath(QStringLiteral("out.xml"));
        QVERIFY(tree.saveOptions(out, QStringLiteral("options"), QString(), QString(), streamed));
        QVERIFY2(streamedFileContent(out).contains("<kept type=\"QDateTime\" comment=\"c\">"),
            streamedFileContent(out).constData());
        QVERIFY(streamedFileContent(out).contains("<x>1</x>"));
    }

    // The file ends inside the third option. Loading reports failure but leaves "a" and "b" in the
    // tree, so a caller must not take a failed load to mean an unchanged tree. The file itself is
    // deleted, as it does not parse.
    void brokenFileKeepsWhatWasReadBeforeTheError()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        writeStreamedFile(file, "<options><a type=\"int\">1</a><b type=\"QString\">two</b><c type=\"int\">3");
        OptionsTree tree;
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(QStringLiteral("^Parse error in file .*options.xml at line")));
        QVERIFY(!tree.loadOptions(file, QStringLiteral("options"), QString(), QString(), streamed));
        QCOMPARE(tree.getOption(QStringLiteral("a"), 0), QVariant(1));
        // The default is a number, so a missing "b" would show up as 0 and not as some text.
        QCOMPARE(tree.getOption(QStringLiteral("b"), 0), QVariant(QStringLiteral("two")));
        QVERIFY(!QFile::exists(file));
    }

    // Elements may be nested in lists and in elements of unknown type, but an int option may
    // contain text only. The XML here is well formed, so the error comes from the reader's own
    // rule and not from the parser.
    void childElementInAScalarIsAnError()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("options.xml"));
        writeStreamedFile(file, "<options><a type=\"int\">1<b/></a></options>");
        OptionsTree tree;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Parse error")));
        QVERIFY(!tree.loadOptions(file, QStringLiteral("options"), QString(), QString(), streamed));
    }
};

KIVORA_TEST(OptionsStreamingTest)
#include "tst_optionsstreaming.moc"
