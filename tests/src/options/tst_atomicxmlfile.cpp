/*
 * Checks that an XML file saved through AtomicXmlFile can still be loaded when a save fails, is
 * cut short or is killed. A save writes to a .temp file beside the target and moves the previous
 * content to .backup, and a load tries the target, then .temp, then .backup. The tests set up such
 * states in a temporary folder, run a save or a load, then look at which files remain and what
 * text they hold. The last test kills a helper process while it saves and reads the result back
 * through OptionsTree.
 */
#include "testregistry.h"

#include "atomicxmlfile.h"
#include "optionstree.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtXml/QDomDocument>

namespace {

// The name given to the QDomDocument constructor becomes the document type, so the text "one" is
// saved as a DOCTYPE line for "test" followed by the root element. firstSaveMakesNoBackup()
// compares that output byte for byte.
QDomDocument documentWith(const QString &text)
{
    QDomDocument document(QStringLiteral("test"));
    QDomElement root = document.createElement(QStringLiteral("test"));
    root.appendChild(document.createTextNode(text));
    document.appendChild(root);
    return document;
}

// A failed load gives a marker text, because an empty string would look the same as a document
// with an empty root. Loading can delete candidates that do not parse, so this call may change the
// folder it reads from.
QString loadedText(const QString &file)
{
    QDomDocument document;
    if (!AtomicXmlFile(file).loadDocument(&document))
        return QStringLiteral("<nothing>");
    return document.documentElement().text();
}

// QVERIFY returns without a value on failure, so a helper that uses it has to be void. The QFile
// closes and flushes when it goes out of scope, before the caller loads the file.
void writeFile(const QString &name, const QByteArray &content)
{
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

QByteArray fileContent(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

// Each test works in its own QTemporaryDir, so no files pass from one test to another.
class AtomicXmlFileTest : public QObject {
    Q_OBJECT

private slots:
    void firstSaveMakesNoBackup()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.xml"));
        QVERIFY(AtomicXmlFile(file).saveDocument(documentWith(QStringLiteral("one"))));
        QVERIFY(QFile::exists(file));
        // There was no earlier file to keep, so no backup may appear, and the temporary file must
        // be gone once it has become the target.
        QVERIFY(!QFile::exists(file + QStringLiteral(".backup")));
        QVERIFY(!QFile::exists(file + QStringLiteral(".temp")));
        QCOMPARE(fileContent(file), QByteArray("<!DOCTYPE test>\n<test>one</test>\n"));
    }

    void secondSaveKeepsTheFirstAsBackup()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.xml"));
        QVERIFY(AtomicXmlFile(file).saveDocument(documentWith(QStringLiteral("one"))));
        QVERIFY(AtomicXmlFile(file).saveDocument(documentWith(QStringLiteral("two"))));
        QCOMPARE(loadedText(file), QStringLiteral("two"));
        QCOMPARE(loadedText(file + QStringLiteral(".backup")), QStringLiteral("one"));
        QVERIFY(!QFile::exists(file + QStringLiteral(".temp")));
    }

    void saveIntoReadOnlyFolderFailsAndTouchesNothing()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("f.xml"));
        QVERIFY(AtomicXmlFile(file).saveDocument(documentWith(QStringLiteral("one"))));
        // A directory where the temporary file should go cannot be opened for writing, even as root.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("f.xml.temp")));
        // The whole message is matched, path included, and a message that is announced but does
        // not arrive fails the test. It therefore also proves that opening the .temp file was the
        // step that failed.
        const QByteArray message = "AtomicXmlFile::saveDocument(): Unable to save '" + QFile::encodeName(file)
            + ".temp'. Possibly drive is full.";
        QTest::ignoreMessage(QtWarningMsg, message.constData());
        QVERIFY(!AtomicXmlFile(file).saveDocument(documentWith(QStringLiteral("two"))));
        QCOMPARE(loadedText(file), QStringLiteral("one"));
        // Without a backup here, the failed save stopped before it moved the existing file away.
        QVERIFY(!QFile::exists(file + QStringLiteral(".backup")));
    }

    void loadsTheFirstReadableCandidate_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QByteArray>("temp");
        QTest::addColumn<QByteArray>("backup");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("deleted");
        // Marks a candidate that is not to be created. An empty array cannot serve for this, since
        // the second row needs a file that exists with no content.
        const QByteArray none = "-";
        QTest::newRow("all valid") << QByteArray("<t>f</t>") << QByteArray("<t>t</t>") << QByteArray("<t>b</t>")
                                   << QStringLiteral("f") << QStringList();
        QTest::newRow("empty file, valid backup") << QByteArray("") << none << QByteArray("<t>b</t>")
                                                  << QStringLiteral("b") << QStringList { QStringLiteral("f") };
        QTest::newRow("temp before backup")
            << none << QByteArray("<t>t</t>") << QByteArray("<t>b</t>") << QStringLiteral("t") << QStringList();
        // The temporary file lacks its closing tag, so it does not parse: it is deleted and the
        // load moves on to the backup, giving "b".
        QTest::newRow("half-written temp") << none << QByteArray("<t>t") << QByteArray("<t>b</t>")
                                           << QStringLiteral("b") << QStringList { QStringLiteral("t") };
        QTest::newRow("nothing readable") << QByteArray("x") << QByteArray("<") << none << QStringLiteral("<nothing>")
                                          << QStringList { QStringLiteral("f"), QStringLiteral("t") };
    }

    void loadsTheFirstReadableCandidate()
    {
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, temp);
        QFETCH(QByteArray, backup);
        QFETCH(QString, expected);
        QFETCH(QStringList, deleted);
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("f.xml"));
        // The one-letter keys are those used in the "deleted" column, so a row can name files
        // without knowing the temporary folder.
        const QHash<QString, QString> paths { { QStringLiteral("f"), name },
            { QStringLiteral("t"), name + QStringLiteral(".temp") },
            { QStringLiteral("b"), name + QStringLiteral(".backup") } };
        const QHash<QString, QByteArray> contents { { QStringLiteral("f"), file }, { QStringLiteral("t"), temp },
            { QStringLiteral("b"), backup } };
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            if (it.value() != "-")
                writeFile(paths.value(it.key()), it.value());
        }
        QCOMPARE(loadedText(name), expected);
        // Has to run after the load, which does the deleting. Files that were never created are
        // skipped, as they would wrongly count as deleted.
        for (auto it = contents.cbegin(); it != contents.cend(); ++it) {
            if (it.value() == "-")
                continue;
            QCOMPARE(QFile::exists(paths.value(it.key())), !deleted.contains(it.key()));
        }
    }

    void existsWhenOnlyTheBackupDoes()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("f.xml"));
        QVERIFY(!AtomicXmlFile::exists(name));
        writeFile(name + QStringLiteral(".backup"), "<t/>");
        QVERIFY(AtomicXmlFile::exists(name));
    }

    // Content that does not parse is deleted, but a candidate that cannot be opened at all has to
    // stay, because nothing is known about its content. The load still falls back to the backup.
    void fileThatCannotBeOpenedIsKept()
    {
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("f.xml"));
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("f.xml")));
        writeFile(name + QStringLiteral(".backup"), "<t>b</t>");
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Unable to open")));
        QCOMPARE(loadedText(name), QStringLiteral("b"));
        QVERIFY(QFileInfo(name).isDir());
    }

    void saveAfterAnInterruptedRenameKeepsTheLatestContent()
    {
        // State left by a save cut off between its renames: the newest content is in the
        // temporary file, the one before in the backup.
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("f.xml"));
        writeFile(name + QStringLiteral(".temp"), "<t>latest</t>");
        writeFile(name + QStringLiteral(".backup"), "<t>older</t>");
        // The save needs the .temp name for its own output, yet "latest" exists nowhere else at
        // this point. It must first be put in the target's place, so that it ends up as the backup
        // and "older" is the one dropped.
        QVERIFY(AtomicXmlFile(name).saveDocument(documentWith(QStringLiteral("next"))));
        QCOMPARE(loadedText(name), QStringLiteral("next"));
        QCOMPARE(loadedText(name + QStringLiteral(".backup")), QStringLiteral("latest"));
    }

    void killedSaveLeavesThePreviousOrTheNewFile()
    {
        const QString helper = QCoreApplication::applicationDirPath() + QStringLiteral("/tst_src_options_savehelper");
        QVERIFY2(QFile::exists(helper), qPrintable(helper));
        QTemporaryDir dir;
        const QString name = dir.filePath(QStringLiteral("options.xml"));
        // The kill moments are random; a failure is repeated with the seed it prints.
        const quint32 seed = qEnvironmentVariableIsSet("KIVORA_KILLED_SAVE_SEED")
            ? quint32(qEnvironmentVariableIntValue("KIVORA_KILLED_SAVE_SEED"))
            : QRandomGenerator::system()->generate() & 0x7fffffff;
        qInfo("kill moments from seed %u (KIVORA_KILLED_SAVE_SEED=%u repeats them)", seed, seed);
        QRandomGenerator random(seed);
        qulonglong next = 1;
        // The rounds share one file, so each save run starts from whatever the previous kill left
        // behind.
        for (int round = 0; round < 25; ++round) {
            QProcess child;
            QSignalSpy finished(&child, &QProcess::finished);
            child.start(helper, { name, QString::number(next) });
            QVERIFY(child.waitForStarted());
            // Let it get through a few saves, then kill it at an arbitrary point of one.
            QVERIFY(child.waitForReadyRead(5000));
            // The upper bound is exclusive, giving 1 to 39 ms. The timer fires inside the event
            // loop that finished.wait() runs on the next line.
            QTimer::singleShot(int(random.bounded(1, 40)), &child, &QProcess::kill);
            QVERIFY2(finished.wait(5000), qPrintable(QStringLiteral("seed %1").arg(seed)));
            // Trimming removes the last line break, which would otherwise make the last piece
            // empty: "4\n5\n" gives 5, not 0.
            const QList<QByteArray> lines = child.readAllStandardOutput().trimmed().split('\n');
            const qulonglong lastFinished = lines.last().toULongLong();
            QVERIFY2(lastFinished >= next, qPrintable(QStringLiteral("seed %1").arg(seed)));

            OptionsTree tree;
            QVERIFY2(tree.loadOptions(name, QStringLiteral("options")),
                qPrintable(QStringLiteral("no candidate loaded, seed %1").arg(seed)));
            const qulonglong loaded = tree.getOption(QStringLiteral("counter"), qulonglong(0)).toULongLong();
            // The save in progress may have finished before its number was printed.
            QVERIFY2(loaded == lastFinished || loaded == lastFinished + 1,
                qPrintable(QStringLiteral("loaded %1 after %2, seed %3").arg(loaded).arg(lastFinished).arg(seed)));
            // The payload must carry the same number as the counter, which rules out a file mixed
            // from two saves.
            QCOMPARE(tree.getOption(QStringLiteral("payload.p399"), QString()).toString(),
                QStringLiteral("value 399 of save %1").arg(loaded));
            // Continues after what is on disk, not after what was printed: with 7 printed and 8
            // loaded, the next round starts at 9.
            next = loaded + 1;
        }
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file.
KIVORA_TEST(AtomicXmlFileTest)
#include "tst_atomicxmlfile.moc"
