/*
 * Checks a password store against a Secret Service on a private bus, first with the keychain
 * running and then with it stopped. Each case makes its own store, starts a request and waits on
 * signal spies for the answer, since results arrive as signals. The cases share one service
 * object, and their order matters: the second stops the keyring and does not start it again, so a
 * case that needs the keychain has to stand before it.
 */
#include "testregistry.h"

#include "passwordstore.h"
#include "privatesecretservice.h"

#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// A private session bus with a gnome-keyring holding an unlocked throw-away keyring, in a
// temporary home, so the store talks to a real Secret Service and nothing of the user's.
class PasswordStoreTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A skip in initTestCase skips the cases of the class too, so a machine without the
        // daemons reports them as skipped, not failed.
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
    }

    void cleanupTestCase() { secrets.stop(); }

    void storesReadsAndRemovesInTheKeychain()
    {
        PasswordStore store(QStringLiteral("kivora-test"), secrets.filePath(QStringLiteral("passwords.json")));
        QSignalSpy stored(&store, &PasswordStore::stored);
        QSignalSpy read(&store, &PasswordStore::passwordRead);
        QSignalSpy notFound(&store, &PasswordStore::notFound);
        QSignalSpy removed(&store, &PasswordStore::removed);
        QSignalSpy failed(&store, &PasswordStore::failed);

        const QString password = QStringLiteral("pässwörd \u20ac with spaces");
        store.store(QStringLiteral("alice@example.org"), password);
        // Either outcome ends the wait, so a refusal is reported with its own text by the next
        // check instead of as a timeout.
        QTRY_COMPARE_WITH_TIMEOUT(stored.count() + failed.count(), 1, 10000);
        // The message may be evaluated even when the check passes, and first() must not be called
        // on an empty list, hence the condition inside it.
        QVERIFY2(failed.isEmpty(), failed.isEmpty() ? "" : qPrintable(failed.first().at(1).toString()));
        // The second argument tells where the password went: true for the keychain, false for the
        // file, as the fallback case shows.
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
        PasswordStore store(QStringLiteral("kivora-test"), secrets.filePath(QStringLiteral("fallback/passwords.json")));
        QSignalSpy stored(&store, &PasswordStore::stored);
        QSignalSpy read(&store, &PasswordStore::passwordRead);
        QSignalSpy failed(&store, &PasswordStore::failed);

        QVERIFY(secrets.stopKeyring());

        store.store(QStringLiteral("bob@example.org"), QStringLiteral("secret"));
        // Without the fallback flag the request has to fail and leave no file: a password reaches
        // the disk only when the caller allows it.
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
        // No bit may be left for group or others: mode 0600 gives an empty result, while 0640
        // would leave ReadGroup.
        QCOMPARE(permissions & others, QFileDevice::Permissions());

        store.read(QStringLiteral("bob@example.org"), PasswordStore::FileFallbackAllowed);
        QTRY_COMPARE_WITH_TIMEOUT(read.count(), 1, 20000);
        QCOMPARE(read.first().at(1).toString(), QStringLiteral("secret"));
    }

private:
    KivoraTest::PrivateSecretService secrets;
};

KIVORA_TEST(PasswordStoreTest)
#include "tst_passwordstore.moc"
