#include "receivednames.h"
#include "testregistry.h"
#include "transfers.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtTest/QTest>

// The names the account's transfers give a peer's offered file: shown, proposed and taken
// in a folder.
class TransfersNamingTest : public QObject {
    Q_OBJECT

private slots:
    void offeredNamesShowSomethingAndNoDevice_data() { KivoraTest::addOfferedNameRows(); }

    // A name that shows nothing, ends in what file systems drop or names a device is shown
    // and proposed as a name to see; a second file of it gets a free name beside the first.
    void offeredNamesShowSomethingAndNoDevice()
    {
        QFETCH(QString, offered);
        QFETCH(QString, proposed);
        QCOMPARE(Transfers::offeredName(offered), proposed);
        QCOMPARE(Transfers::offeredName(QStringLiteral("a folder/") + offered), proposed);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString folder = QFileInfo(dir.path()).canonicalFilePath();
        const QString first = Transfers::placeInFolder(folder, offered, {});
        QCOMPARE(first, QDir(folder).filePath(proposed));
        QFile file(first);
        QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::NewOnly), qPrintable(file.errorString()));
        file.close();
        const QString second = Transfers::placeInFolder(folder, offered, {});
        QVERIFY(!second.isEmpty());
        QVERIFY(second != first);
        QCOMPARE(QFileInfo(second).absolutePath(), folder);
        QCOMPARE(Transfers::offeredName(QFileInfo(second).fileName()), QFileInfo(second).fileName());
    }
};

KIVORA_TEST(TransfersNamingTest)
#include "tst_transfersnaming.moc"
