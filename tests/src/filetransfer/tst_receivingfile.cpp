/*
 * Drives ReceivingFile against real files, in a new temporary directory for each run of a test. An
 * object claims a ".part" name beside its target with create() or openToResume(), takes bytes
 * through write(), and ends in commit(), discard() or plain destruction. Inner blocks end an
 * object's life before the disk is looked at, because part of what is checked happens in the
 * destructor. The static functions answer for a target path without an object, so they show what
 * another object still holds.
 */
#include "receivingfile.h"
#include "testregistry.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

// Where a received file's bytes go on the disk until it is complete, and where they end.
class ReceivingFileTest : public QObject {
    Q_OBJECT

    static QByteArray readAll(const QString &path)
    {
        // A file that cannot be opened reads as empty, so only a comparison with non-empty bytes
        // proves that it exists.
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        // A short write counts as failure. The local QFile closes on return, so the caller can
        // read the path straight afterwards.
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    }

private slots:
    void aNameTakenMeanwhileIsKeptUnlessChosen_data()
    {
        QTest::addColumn<bool>("mayReplace");
        QTest::addColumn<QString>("landsIn");
        QTest::newRow("picked in a folder") << false << QStringLiteral("kivora-notes (1).txt");
        QTest::newRow("chosen to replace") << true << QStringLiteral("kivora-notes.txt");
    }

    void aNameTakenMeanwhileIsKeptUnlessChosen()
    {
        QFETCH(bool, mayReplace);
        QFETCH(QString, landsIn);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kivora-notes.txt"));
        {
            ReceivingFile file(target, mayReplace);
            QVERIFY2(file.create(), qPrintable(file.errorString()));
            // The suffix is added to the whole name, extension included: "kivora-notes.txt" is
            // received in "kivora-notes.txt.part".
            QCOMPARE(file.fileName(), target + QStringLiteral(".part"));
            QVERIFY(file.write("the new notes") > 0);
            // Something else takes the name while the bytes arrive.
            QVERIFY(writeFile(target, "notes written meanwhile"));
            // An empty string means success. The target was free at create() and is taken by now,
            // so the choice of name has to be made here: without mayReplace the file lands in
            // "kivora-notes (1).txt", and finalPath() tells the caller so.
            QCOMPARE(file.commit(), QString());
            QCOMPARE(file.finalPath(), dir.filePath(landsIn));
        }
        QCOMPARE(readAll(dir.filePath(landsIn)), QByteArray("the new notes"));
        // In the replacing row the target is landsIn itself, which the comparison above has
        // covered.
        if (!mayReplace)
            QCOMPARE(readAll(target), QByteArray("notes written meanwhile"));
        QCOMPARE(QDir(dir.path()).entryList({ QStringLiteral("*.part") }, QDir::Files), QStringList());
    }

    void whatIsNotCommittedGoes()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kivora.bin"));
        QString part;
        {
            // Leave to replace the target changes nothing here: without commit() neither the part
            // nor the target is left.
            ReceivingFile file(target, true);
            QVERIFY(file.create());
            part = file.fileName();
            QVERIFY(file.write("half of it") > 0);
            QVERIFY(QFile::exists(part));
        }
        QVERIFY(!QFile::exists(part));
        QVERIFY(!QFile::exists(target));
    }

    void aResumedPartKeepsItsBeginningAndStaysWhenBrokenOff_data()
    {
        QTest::addColumn<QByteArray>("held");
        QTest::addColumn<qint64>("offset");
        QTest::addColumn<QByteArray>("kept");
        // Offset 4 of "0123456789" keeps "0123" and drops the other six bytes, so writing "abc"
        // gives "0123abc", not "0123abc789".
        QTest::newRow("goes on after its beginning") << QByteArray("0123456789") << qint64(4) << QByteArray("0123abc");
        QTest::newRow("starts over") << QByteArray("0123456789") << qint64(0) << QByteArray("abc");
        QTest::newRow("nothing held") << QByteArray() << qint64(0) << QByteArray("abc");
    }

    void aResumedPartKeepsItsBeginningAndStaysWhenBrokenOff()
    {
        QFETCH(QByteArray, held);
        QFETCH(qint64, offset);
        QFETCH(QByteArray, kept);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kivora-resumed.bin"));
        const QString part = target + QStringLiteral(".part");
        // With nothing held no part is made beforehand, so openToResume(0) has to create it.
        if (!held.isEmpty())
            QVERIFY(writeFile(part, held));
        {
            ReceivingFile file(target, false);
            QVERIFY2(file.openToResume(offset), qPrintable(file.errorString()));
            QCOMPARE(file.fileName(), part);
            QVERIFY(ReceivingFile::isPartInUse(target));
            QCOMPARE(file.write("abc"), qint64(3));
        }
        // Destruction gives up the claim on the name but leaves the bytes, unlike a file opened
        // with create(), whose part is removed.
        QVERIFY(!ReceivingFile::isPartInUse(target));
        QCOMPARE(readAll(part), kept);
        QVERIFY(!QFile::exists(target));
        // The second argument is the length of the whole download. A part of exactly that length
        // still counts: "0123abc" gives 7 for 7, but 0 for 6.
        QCOMPARE(ReceivingFile::resumableBytes(target, kept.size()), qint64(kept.size()));
        // Longer than the download: not its beginning.
        QCOMPARE(ReceivingFile::resumableBytes(target, kept.size() - 1), qint64(0));

        ReceivingFile again(target, false);
        // Resuming at the full length cuts nothing, so "!" is appended and commit() moves
        // "0123abc!" to the target.
        QVERIFY(again.openToResume(kept.size()));
        QCOMPARE(again.write("!"), qint64(1));
        QCOMPARE(again.commit(), QString());
        QCOMPARE(readAll(target), kept + '!');
        QVERIFY(!QFile::exists(part));
    }

    // A download that writes the ".part" of a name keeps it from every other one.
    void aPartBeingWrittenIsNotWrittenTwice()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kivora-twice.bin"));
        ReceivingFile fresh(target, false);
        QVERIFY(fresh.create());
        QCOMPARE(fresh.write("first"), qint64(5));
        ReceivingFile resumed(target, false);
        // Offset 0 would start the part over, so a refusal that came too late would cost the bytes
        // already written; "first" is looked for below.
        QVERIFY(!resumed.openToResume(0));
        QVERIFY(!resumed.errorString().isEmpty());
        // The part is read through a second handle, which sees only what has left the writer's
        // buffer.
        QVERIFY(fresh.flush());
        QCOMPARE(readAll(target + QStringLiteral(".part")), QByteArray("first"));
        // The name comes free while the object still lives, so the same "resumed" object can
        // succeed on its second try.
        fresh.discard();
        QVERIFY(!ReceivingFile::isPartInUse(target));

        QVERIFY(resumed.openToResume(0));
        ReceivingFile beside(target, false);
        // Where openToResume() refuses a taken name, create() moves on to the next one.
        QVERIFY(beside.create());
        QCOMPARE(beside.fileName(), target + QStringLiteral(".1.part"));
        QCOMPARE(ReceivingFile::partsInUse(),
            QStringList({ target + QStringLiteral(".part"), target + QStringLiteral(".1.part") }));
    }

    // A link in the ".part" place is neither resumed from nor written through.
    void aLinkedPartIsNotFollowed()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere.txt"));
        QVERIFY(writeFile(elsewhere, "not a download"));
        const QString target = dir.filePath(QStringLiteral("kivora-linked.bin"));
        QVERIFY(QFile::link(elsewhere, target + QStringLiteral(".part")));
        // 1000 is far above the 14 bytes behind the link, so the 0 cannot come from the length
        // rule.
        QCOMPARE(ReceivingFile::resumableBytes(target, 1000), qint64(0));
        {
            ReceivingFile file(target, false);
            // Four bytes would be there to keep if the link were followed. From offset 0 nothing
            // has to be kept, and a plain file takes the link's place.
            QVERIFY(!file.openToResume(4));
            QVERIFY(file.openToResume(0));
            QCOMPARE(file.write("fresh"), qint64(5));
        }
        QCOMPARE(readAll(elsewhere), QByteArray("not a download"));
        QVERIFY(!QFileInfo(target + QStringLiteral(".part")).isSymLink());
        QCOMPARE(readAll(target + QStringLiteral(".part")), QByteArray("fresh"));
    }

    void aFolderInThePartPlaceStopsTheDownloadWithAReason()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString target = dir.filePath(QStringLiteral("kivora-folder.bin"));
        // The inner folder keeps the ".part" folder from being empty, so it cannot be removed as
        // an empty directory.
        QVERIFY(QDir().mkpath(target + QStringLiteral(".part/inside")));
        QCOMPARE(ReceivingFile::resumableBytes(target, 1000), qint64(0));
        {
            ReceivingFile file(target, false);
            QVERIFY(!file.openToResume(0));
            QVERIFY(!file.errorString().isEmpty());
            // Asked while the object is still alive: a failed open must not leave the name
            // claimed.
            QVERIFY(!ReceivingFile::isPartInUse(target));
        }
        QVERIFY(QFileInfo(target + QStringLiteral(".part/inside")).isDir());
    }
};

KIVORA_TEST(ReceivingFileTest)
#include "tst_receivingfile.moc"
