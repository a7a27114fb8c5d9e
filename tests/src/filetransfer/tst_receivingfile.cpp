#include "receivingfile.h"
#include "testregistry.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

// Where a received file's bytes go on the disk until it is complete, and where they end.
class ReceivingFileTest : public QObject {
    Q_OBJECT

    static QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeFile(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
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
            QCOMPARE(file.fileName(), target + QStringLiteral(".part"));
            QVERIFY(file.write("the new notes") > 0);
            // Something else takes the name while the bytes arrive.
            QVERIFY(writeFile(target, "notes written meanwhile"));
            QCOMPARE(file.commit(), QString());
            QCOMPARE(file.finalPath(), dir.filePath(landsIn));
        }
        QCOMPARE(readAll(dir.filePath(landsIn)), QByteArray("the new notes"));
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
            ReceivingFile file(target, true);
            QVERIFY(file.create());
            part = file.fileName();
            QVERIFY(file.write("half of it") > 0);
            QVERIFY(QFile::exists(part));
        }
        QVERIFY(!QFile::exists(part));
        QVERIFY(!QFile::exists(target));
    }
};

KIVORA_TEST(ReceivingFileTest)
#include "tst_receivingfile.moc"
