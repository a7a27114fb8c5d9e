#include "testregistry.h"

#include "filetransdlg.h"
#include "sessionbusclose.h"

#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>
#include <QtDBus/QDBusConnection>
#include <QtTest/QTest>

namespace {

// Stands in for the desktop's file manager on the test's own session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
    QStringList shown;

public slots:
    void ShowItems(const QStringList &uris, const QString &startupId)
    {
        Q_UNUSED(startupId)
        shown += uris;
    }
};

} // namespace

// "Open Containing Folder" of the Transfer Manager asks the desktop's file manager over
// D-Bus to show the file.
class TransferManagerOpenFolderTest : public QObject {
    Q_OBJECT

    QProcess bus;
    QByteArray previousAddress;

private slots:
    void initTestCase()
    {
        const QString busPath = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (busPath.isEmpty())
            QSKIP("dbus-daemon is missing (scripts/setup-deps.sh installs it)");
        bus.start(
            busPath, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        // The program's own session bus is this one, read when it is first used.
        previousAddress = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        KivoraTest::keepProcessWhenSessionBusCloses();
    }

    void cleanupTestCase()
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("filemanager"));
        if (bus.state() != QProcess::NotRunning) {
            bus.terminate();
            bus.waitForFinished(5000);
        }
        if (previousAddress.isEmpty())
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        else
            qputenv("DBUS_SESSION_BUS_ADDRESS", previousAddress);
    }

    void openFolderShowsTheFileInTheFileManager()
    {
        QVERIFY(QDBusConnection::sessionBus().isConnected());
        QDBusConnection service = QDBusConnection::connectToBus(
            QString::fromUtf8(qgetenv("DBUS_SESSION_BUS_ADDRESS")), QStringLiteral("filemanager"));
        QVERIFY(service.isConnected());
        FakeFileManager manager;
        QVERIFY(service.registerObject(
            QStringLiteral("/org/freedesktop/FileManager1"), &manager, QDBusConnection::ExportAllSlots));
        QVERIFY(service.registerService(QStringLiteral("org.freedesktop.FileManager1")));

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("kivora-notes.txt"));
        FileTransDlg dialog(nullptr);
        const int id = dialog.addItem(
            QStringLiteral("kivora-notes.txt"), path, QPixmap(), 10, QStringLiteral("bob@example.org"), false);
        dialog.itemOpenDest(id);
        QTRY_COMPARE_WITH_TIMEOUT(manager.shown, QStringList { QUrl::fromLocalFile(path).toString() }, 10000);
        service.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
    }
};

KIVORA_TEST(TransferManagerOpenFolderTest)
#include "tst_openfolder.moc"
