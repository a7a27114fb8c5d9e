#include "testregistry.h"

#include "passwordstore.h"

#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusConnectionInterface>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// A private session bus with a gnome-keyring holding an unlocked throw-away keyring, in a
// temporary home, so the store talks to a real Secret Service and nothing of the user's.
class PasswordStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        daemonPath = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        const QString busPath = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemonPath.isEmpty() || busPath.isEmpty())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        QVERIFY(home.isValid());
        qputenv("HOME", home.path().toUtf8());
        qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
        qputenv("XDG_RUNTIME_DIR", home.path().toUtf8());
        qunsetenv("XDG_CURRENT_DESKTOP");

        bus.start(
            busPath, { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
        QVERIFY(bus.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(bus.canReadLine(), 10000);
        const QByteArray address = bus.readLine().trimmed();
        QVERIFY(!address.isEmpty());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);

        keyring.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
        keyring.start(daemonPath,
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        QVERIFY(keyring.waitForStarted());
        keyring.write("throw-away-password\n");
        keyring.closeWriteChannel();

        QDBusConnection connection = QDBusConnection::connectToBus(QString::fromUtf8(address), QStringLiteral("probe"));
        QVERIFY(connection.isConnected());
        QTRY_VERIFY_WITH_TIMEOUT(
            connection.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")).value(), 10000);
    }

    void cleanupTestCase()
    {
        for (QProcess *process : { &keyring, &bus }) {
            if (process->state() != QProcess::NotRunning) {
                process->terminate();
                if (!process->waitForFinished(5000))
                    process->kill();
            }
        }
    }

    void storesReadsAndRemovesInTheKeychain()
    {
        PasswordStore store(QStringLiteral("kivora-test"), home.filePath(QStringLiteral("passwords.json")));
        QSignalSpy stored(&store, &PasswordStore::stored);
        QSignalSpy read(&store, &PasswordStore::passwordRead);
        QSignalSpy notFound(&store, &PasswordStore::notFound);
        QSignalSpy removed(&store, &PasswordStore::removed);
        QSignalSpy failed(&store, &PasswordStore::failed);

        const QString password = QStringLiteral("pässwörd \u20ac with spaces");
        store.store(QStringLiteral("alice@example.org"), password);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count() + failed.count(), 1, 10000);
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));
        QCOMPARE(stored.first().at(1).toBool(), true);
        QVERIFY(!QFile::exists(store.fallbackFile()));

        store.read(QStringLiteral("alice@example.org"));
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 10000);
        QCOMPARE(read.first().at(1).toString(), password);

        store.remove(QStringLiteral("alice@example.org"));
        QTRY_COMPARE_WITH_TIMEOUT(removed.count(), 1, 10000);
        store.read(QStringLiteral("alice@example.org"));
        QTRY_COMPARE_WITH_TIMEOUT(notFound.count(), 1, 10000);
        QCOMPARE(failed.count(), 0);
    }

    void fileFallbackOnlyWhenAllowedAndOwnerOnly()
    {
        // A service the keychain refuses is simulated by a bus without the Secret Service.
        PasswordStore store(QStringLiteral("kivora-test"), home.filePath(QStringLiteral("fallback/passwords.json")));
        QSignalSpy stored(&store, &PasswordStore::stored);
        QSignalSpy read(&store, &PasswordStore::passwordRead);
        QSignalSpy failed(&store, &PasswordStore::failed);

        keyring.terminate();
        QVERIFY(keyring.waitForFinished(5000));

        store.store(QStringLiteral("bob@example.org"), QStringLiteral("secret"));
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(stored.count(), 0);
        QVERIFY(!QFile::exists(store.fallbackFile()));

        store.store(QStringLiteral("bob@example.org"), QStringLiteral("secret"), PasswordStore::FileFallbackAllowed);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 20000);
        QCOMPARE(stored.first().at(1).toBool(), false);
        QVERIFY(QFile::exists(store.fallbackFile()));
        const QFileDevice::Permissions permissions = QFile::permissions(store.fallbackFile());
        QVERIFY(permissions.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        const QFileDevice::Permissions others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup
            | QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
        QCOMPARE(permissions & others, QFileDevice::Permissions());

        store.read(QStringLiteral("bob@example.org"), PasswordStore::FileFallbackAllowed);
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 20000);
        QCOMPARE(read.first().at(1).toString(), QStringLiteral("secret"));
    }

private:
    QTemporaryDir home;
    QString daemonPath;
    QProcess bus;
    QProcess keyring;
};

KIVORA_TEST(PasswordStoreTest)
#include "tst_passwordstore.moc"
