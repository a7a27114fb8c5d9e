/*
 * Runs ZipReader against small archives written into one temporary directory through zip(), so the
 * names, checksums and modes of the entries are under the test's control. Opening, listing, lookup
 * by name and collecting are checked together because they have to agree: an entry left out of the
 * list must not be readable either. The order of calls matters: lookups find nothing before
 * open(), and readAll() leaves the reader closed. Several failing reads get a filled buffer, to
 * show that it stays as it was.
 */
#include "testregistry.h"
#include "testzip.h"

#include "zipreader.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

using KivoraTest::ZipEntry;

class ZipReaderTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir;

    // A failed write ends the run through qFatal: this helper returns a value, so QVERIFY, which
    // returns without one, can't be used here. Rows of a data-driven test pass the same name and
    // so write to the same path again.
    QString zip(const QString &name, const QList<ZipEntry> &entries)
    {
        const QString path = dir.filePath(name);
        if (!KivoraTest::writeZip(path, entries))
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private slots:
    void missingFileFailsEverywhere()
    {
        ZipReader reader(dir.filePath(QStringLiteral("absent.zip")));
        QVERIFY(!reader.open());
        QVERIFY(reader.readAll().isEmpty());
        QByteArray out;
        QVERIFY(!reader.readFile(QStringLiteral("a"), &out));
    }

    void emptyArchiveOpensWithNoEntries()
    {
        ZipReader reader(zip(QStringLiteral("empty.zip"), {}));
        QVERIFY(reader.open());
        QVERIFY(reader.entries().isEmpty());
        QVERIFY(reader.readAll().isEmpty());
    }

    void readsStoredAndDeflatedEntries()
    {
        // 14 bytes repeated 200 times make 2800, repetitive enough to shrink when packed. The text
        // goes in once stored and once deflated, and both must read back equal.
        const QByteArray text = QByteArray("hello iconset ").repeated(200);
        ZipReader reader(zip(QStringLiteral("mixed.zip"),
            { { QStringLiteral("set/stored.txt"), text }, { QStringLiteral("set/packed.txt"), text, true } }));
        QVERIFY(reader.open());
        QCOMPARE(reader.entries(), QStringList({ QStringLiteral("set/stored.txt"), QStringLiteral("set/packed.txt") }));
        QByteArray out;
        QVERIFY(reader.readFile(QStringLiteral("set/packed.txt"), &out));
        QCOMPARE(out, text);
        const auto all = reader.readAll();
        QCOMPARE(all.value(QStringLiteral("set/stored.txt")), text);
        QCOMPARE(all.value(QStringLiteral("set/packed.txt")), text);
    }

    void namesMatchByCaseMode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("found");
        QTest::newRow("default, other case") << int(ZipReader::DefaultCase) << "Icondef.XML" << true;
        QTest::newRow("exact, other case") << int(ZipReader::ExactCase) << "Icondef.xml" << false;
        QTest::newRow("exact, same case") << int(ZipReader::ExactCase) << "icondef.xml" << true;
        QTest::newRow("ignore, other case") << int(ZipReader::IgnoreCase) << "ICONDEF.xml" << true;
        // One character short of the stored name: a lookup that ignores case must still compare
        // the whole name.
        QTest::newRow("default, other name") << int(ZipReader::DefaultCase) << "icondef.xm" << false;
    }

    void namesMatchByCaseMode()
    {
        QFETCH(int, mode);
        QFETCH(QString, asked);
        QFETCH(bool, found);
        ZipReader reader(zip(QStringLiteral("case.zip"), { { QStringLiteral("icondef.xml"), "<icondef/>" } }));
        QVERIFY(reader.open());
        // Set after open(), so the mode has to act at each lookup and not only when the directory
        // is read.
        reader.setCaseSensitivity(mode);
        QCOMPARE(reader.hasFile(asked), found);
        QByteArray out;
        QCOMPARE(reader.readFile(asked, &out), found);
        QCOMPARE(out.isEmpty(), !found);
    }

    void duplicateNamesReadFirstButCollectLast()
    {
        ZipReader reader(zip(QStringLiteral("dup.zip"),
            { { QStringLiteral("a.txt"), "first" }, { QStringLiteral("a.txt"), "second" } }));
        // Called before open(): readAll() opens the archive by itself. It collects by name, so the
        // second a.txt replaces the first, while readFile() stops at the first match.
        QCOMPARE(reader.readAll().value(QStringLiteral("a.txt")), QByteArray("second"));
        // Needed here, because readAll() has left the reader closed.
        QVERIFY(reader.open());
        QByteArray out;
        QVERIFY(reader.readFile(QStringLiteral("a.txt"), &out));
        QCOMPARE(out, QByteArray("first"));
    }

    void badChecksumFailsTheEntryAndEndsReadAll()
    {
        ZipReader reader(zip(QStringLiteral("crc.zip"),
            { { QStringLiteral("good.txt"), "good" }, { QStringLiteral("bad.txt"), "bad data", false, 0x1234u },
                { QStringLiteral("later.txt"), "later" } }));
        QVERIFY(reader.open());
        // Filled beforehand, so a read that fails on the checksum after copying some bytes would
        // show.
        QByteArray out("untouched");
        QVERIFY(!reader.readFile(QStringLiteral("bad.txt"), &out));
        QCOMPARE(out, QByteArray("untouched"));
        const auto all = reader.readAll();
        // later.txt is intact but comes after the bad entry: readAll() ends there and returns what
        // it had collected up to that point.
        QCOMPARE(all.keys(), QStringList({ QStringLiteral("good.txt") }));
    }

    void maxSizeCutsTheRead()
    {
        ZipReader reader(zip(QStringLiteral("cut.zip"), { { QStringLiteral("big"), QByteArray(100, 'x'), true } }));
        QVERIFY(reader.open());
        QByteArray out;
        // Cut at 10 of 100 bytes, and still a success, unlike going over the limit in
        // unpackingIsCapped().
        QVERIFY(reader.readFile(QStringLiteral("big"), &out, 10));
        QCOMPARE(out, QByteArray(10, 'x'));
    }

    void unopenedOrReadAllClosedReaderFindsNothing()
    {
        const QString path = zip(QStringLiteral("closed.zip"), { { QStringLiteral("a"), "1" } });
        ZipReader reader(path);
        QByteArray out;
        QVERIFY(!reader.hasFile(QStringLiteral("a")));
        QVERIFY(!reader.readFile(QStringLiteral("a"), &out));
        QVERIFY(reader.open());
        QCOMPARE(reader.readAll().size(), 1);
        QVERIFY(reader.entries().isEmpty());
        QVERIFY(!reader.readFile(QStringLiteral("a"), &out));
    }

    void findsLongNames()
    {
        // 4 + 300 + 4 = 308 characters, more than a length of one byte could count.
        const QString longName = QStringLiteral("set/") + QString(300, QLatin1Char('n')) + QStringLiteral(".png");
        ZipReader reader(zip(QStringLiteral("long.zip"), { { longName, "picture" } }));
        QVERIFY(reader.open());
        QCOMPARE(reader.entries(), QStringList({ longName }));
        QByteArray out;
        QVERIFY(reader.readFile(longName, &out));
        QCOMPARE(out, QByteArray("picture"));
        QCOMPARE(reader.readAll().value(longName), QByteArray("picture"));
    }

    void unpackingIsCapped()
    {
        // A few hundred bytes that would unpack to a megabyte.
        const QString path = zip(QStringLiteral("bomb.zip"),
            { { QStringLiteral("small"), "ok" }, { QStringLiteral("bomb"), QByteArray(1024 * 1024, '\0'), true } });
        // Makes sure the big entry really is packed. Otherwise its size in the file alone could
        // get it refused, and the cap on unpacking would go untested.
        QVERIFY(QFileInfo(path).size() < 4096);
        ZipReader reader(path);
        reader.setSizeLimit(64 * 1024);
        QVERIFY(reader.open());
        QByteArray out("untouched");
        QVERIFY(!reader.readFile(QStringLiteral("bomb"), &out));
        QCOMPARE(out, QByteArray("untouched"));
        const auto all = reader.readAll();
        QCOMPARE(all.keys(), QStringList({ QStringLiteral("small") }));
    }

    void unsafeEntriesAreNeitherListedNorRead_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<quint32>("unixMode");
        QTest::newRow("parent") << "../outside.txt" << 0u;
        // Down one directory and up two, so it ends outside although it begins inside.
        QTest::newRow("parent inside") << "style/../../outside.txt" << 0u;
        QTest::newRow("parent with backslashes") << "style\\..\\..\\outside.txt" << 0u;
        QTest::newRow("drive") << "C:/outside.txt" << 0u;
        QTest::newRow("network share") << "//server/outside.txt" << 0u;
        QTest::newRow("backslash root") << "\\outside.txt" << 0u;
        // The name is harmless here. Only the mode marks the entry, with 0120000 for a symbolic
        // link and 0777 for its permissions.
        QTest::newRow("symbolic link") << "style/link.txt" << 0120777u;
    }

    void unsafeEntriesAreNeitherListedNorRead()
    {
        QFETCH(QString, entry);
        QFETCH(quint32, unixMode);
        ZipEntry unsafe { entry, "/etc/passwd" };
        unsafe.unixMode = unixMode;
        ZipEntry plain { QStringLiteral("style/plain.txt"), "plain" };
        // An ordinary file, 0100000, with permissions 0644: having a Unix mode must not in itself
        // get an entry refused.
        plain.unixMode = 0100644;
        ZipReader reader(zip(QStringLiteral("unsafe.zip"), { unsafe, plain }));
        QVERIFY(reader.open());
        QCOMPARE(reader.entries(), QStringList({ QStringLiteral("style/plain.txt") }));
        for (int mode : { int(ZipReader::ExactCase), int(ZipReader::IgnoreCase) }) {
            reader.setCaseSensitivity(mode);
            QVERIFY(!reader.hasFile(entry));
            QByteArray out("untouched");
            QVERIFY(!reader.readFile(entry, &out));
            QCOMPARE(out, QByteArray("untouched"));
            QVERIFY(reader.readFile(QStringLiteral("style/plain.txt"), &out));
            QCOMPARE(out, QByteArray("plain"));
        }
        const auto all = reader.readAll();
        QCOMPARE(all.keys(), QStringList({ QStringLiteral("style/plain.txt") }));
    }

    void failedOpenLeavesNothingOpen()
    {
        const QString path
            = zip(QStringLiteral("damaged.zip"), { { QStringLiteral("a"), "1" }, { QStringLiteral("b"), "2" } });
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // The end record claims three entries where the directory holds two.
        const int end = bytes.lastIndexOf(QByteArray("PK\x05\x06", 4));
        // The end record holds the entry count twice, at offsets 8 and 10, as 16-bit little-endian
        // numbers. Changing both low bytes from 2 to 3 keeps the two in agreement, so only the
        // directory contradicts them.
        bytes[end + 8] = 3;
        bytes[end + 10] = 3;
        file.seek(0);
        file.write(bytes);
        file.close();

        ZipReader reader(path);
        QVERIFY(!reader.open());
        QVERIFY(reader.entries().isEmpty());
        QVERIFY(!reader.hasFile(QStringLiteral("a")));
    }
};

KIVORA_TEST(ZipReaderTest)
#include "tst_zipreader.moc"
