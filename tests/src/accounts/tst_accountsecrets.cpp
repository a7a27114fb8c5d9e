/*
 * Drives a KivAccount with known secrets and checks where each one ends up: in the options written
 * for the accounts file, in the keychain, in the ICE server settings or in a fallback file.
 * Storing is asynchronous, so the tests wait on signals of the account's PasswordStore before they
 * look at the result. They share one private Secret Service and run in declaration order, so the
 * test that stops the keyring has to stay last. Each test uses a JID of its own, which keeps their
 * entries apart.
 */
#include "testregistry.h"

#include "accountkeychain.h"
#include "jingleice.h"
#include "keychainsecret.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "missingoptionwarnings.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "passwordstore.h"
#include "privatesecretservice.h"
#include "programdirs.h"
#include "sessionbusguard.h"
#include "shownmessagebox.h"
#include "testdatadir.h"
#include "testenvironment.h"
#include "testprofile.h"
#include "useraccount.h"

#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

// Secrets of an account against a real Secret Service: a private session bus with a
// throw-away gnome-keyring in a temporary home.
class AccountSecretsTest : public QObject {
    Q_OBJECT

private:
    // Goes through fromOptions instead of setting fields, so the account starts from what a read
    // of the options yields. The password is encoded with the JID, and decoding needs that same
    // JID.
    static UserAccount legacyRecord(const QString &jid)
    {
        OptionsTree tree;
        const QString base = QStringLiteral("accounts.a0");
        tree.setOption(base + QStringLiteral(".jid"), jid);
        tree.setOption(base + QStringLiteral(".password"), encodePassword(QStringLiteral("old secret"), jid));
        tree.setOption(base + QStringLiteral(".scram.store-salted-password"), true);
        tree.setOption(base + QStringLiteral(".scram.salted-password"), QStringLiteral("c2FsdGVk"));
        tree.setOption(base + QStringLiteral(".stun-password"), QStringLiteral("turn secret"));
        UserAccount account;
        account.fromOptions(&tree, base);
        return account;
    }

    // The password, salted password and TURN password a save of the accounts file writes.
    static QStringList fileSecrets(const KivAccount &account)
    {
        // Writes the settings to a fresh tree and reads them back, so the result is what the next
        // load would see. The order of the list is password, salted password, TURN password, and
        // callers compare by position.
        OptionsTree tree;
        UserAccount settings = account.storedSettings();
        settings.toOptions(&tree, QStringLiteral("accounts.a0"));
        UserAccount read;
        read.fromOptions(&tree, QStringLiteral("accounts.a0"));
        return { read.password, read.saltedPassword, read.stunPassword };
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        MissingOptionWarnings::drop();
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        // The service has to run before a test creates an account, because creating one with
        // secrets already starts storing them.
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));

        keepRunningWhenSessionBusCloses();
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("secrets")));
    }

    void cleanupTestCase()
    {
        MissingOptionWarnings::restore();
        ProgramInfo::setActiveProfileName(QString());
        secrets.stop();
    }

    void oldSecretsMoveToTheKeychain()
    {
        TestEnvironment environment;
        KivContactList contactList(&environment);
        // Nothing further is called to start the move. The spy is attached after construction, so
        // the test relies on the stored signals arriving later, from the event loop.
        KivAccount account(legacyRecord(QStringLiteral("alice@example.org")), &contactList);
        QSignalSpy stored(account.keychain()->store(), &PasswordStore::stored);
        // Until the keychain has answered, a save of the accounts file keeps all three.
        QCOMPARE(fileSecrets(account),
            QStringList({ QStringLiteral("old secret"), QStringLiteral("c2FsdGVk"), QStringLiteral("turn secret") }));
        // One signal for each of the three secrets. The keychain is read only after the last one,
        // since an earlier read could find an entry missing.
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 3, 10000);

        // The login password is filed under the plain JID, while the other two have keys derived
        // from it.
        QCOMPARE(readKeychainSecret(QStringLiteral("alice@example.org")), QStringLiteral("old secret"));
        QCOMPARE(readKeychainSecret(AccountKeychain::saltedPasswordKey(XMPP::Jid(QStringLiteral("alice@example.org")))),
            QStringLiteral("c2FsdGVk"));
        QCOMPARE(readKeychainSecret(AccountKeychain::stunPasswordKey(XMPP::Jid(QStringLiteral("alice@example.org")))),
            QStringLiteral("turn secret"));

        // QString() compares equal to any empty string, so this holds whether the options are
        // absent or empty.
        QCOMPARE(fileSecrets(account), QStringList({ QString(), QString(), QString() }));
    }

    // What the ICE transport of the account's client uses when the server announces no
    // STUN or TURN service: the settings as they change, the TURN password from the
    // keychain at login when the settings lack it.
    void turnSettingsReachTheIceTransport()
    {
        const QString jid = QStringLiteral("carol@example.org");
        UserAccount record;
        record.jid = jid;
        // A fixed loopback host makes the later login address this machine and not the domain of
        // the JID.
        record.useHost = true;
        record.host = QStringLiteral("127.0.0.1");
        record.port = 1;
        TestEnvironment environment;
        KivContactList contactList(&environment);
        KivAccount account(record, &contactList);
        auto *ice = account.client()->findChild<XMPP::Jingle::ICE::Manager *>();
        QVERIFY(ice);
        QVERIFY(ice->servers().exposeLocalAddresses);

        QSignalSpy stored(account.keychain()->store(), &PasswordStore::stored);
        // The port is part of the host setting: "turn.example.org:3479" has to come out as host
        // "turn.example.org" and port 3479.
        record.stunHost = QStringLiteral("turn.example.org:3479");
        record.stunUsername = QStringLiteral("kivora");
        record.stunPassword = QStringLiteral("relay secret");
        record.stunOnlyMyTurn = true;
        account.setUserAccount(record);
        // Kept as a reference because the checks after the second setUserAccount and after login
        // must see the manager's current values, not a snapshot.
        const XMPP::Jingle::ICE::Manager::Servers &servers = ice->servers();
        QCOMPARE(servers.stunBindHost, QStringLiteral("turn.example.org"));
        QCOMPARE(servers.stunBindPort, 3479);
        QCOMPARE(servers.stunRelayUdpHost, QStringLiteral("turn.example.org"));
        QCOMPARE(servers.stunRelayUdpPort, 3479);
        QCOMPARE(servers.stunRelayUdpUser, QStringLiteral("kivora"));
        QCOMPARE(servers.stunRelayUdpPassword, QStringLiteral("relay secret"));
        QCOMPARE(servers.stunRelayTcpHost, QStringLiteral("turn.example.org"));
        QCOMPARE(servers.stunRelayTcpPassword, QStringLiteral("relay secret"));
        QVERIFY(!servers.exposeLocalAddresses);
        // The record has no login password, so only the TURN password is stored. Waiting here
        // ensures the keychain holds it before the settings drop it.
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 10000);
        QCOMPARE(readKeychainSecret(AccountKeychain::stunPasswordKey(XMPP::Jid(jid))), QStringLiteral("relay secret"));

        // As after a restart: the settings keep no TURN password, the keychain does.
        record.stunHost = QStringLiteral("turn.example.org");
        // Clearing the setting must leave the keychain entry in place, as login has to find it
        // there.
        record.stunPassword.clear();
        record.stunOnlyMyTurn = false;
        account.setUserAccount(record);
        // Without a port in the host setting, 3478 is used, the standard STUN port.
        QCOMPARE(servers.stunBindPort, 3478);
        QCOMPARE(servers.stunRelayUdpPassword, QString());
        QVERIFY(servers.exposeLocalAddresses);
        account.login();
        // The keychain answers after login() has returned, so the password is polled for.
        QTRY_COMPARE_WITH_TIMEOUT(servers.stunRelayUdpPassword, QStringLiteral("relay secret"), 10000);
        QCOMPARE(servers.stunRelayTcpPassword, QStringLiteral("relay secret"));
        account.logout(true, XMPP::Status(XMPP::Status::Offline));
    }

    // Runs last: it stops the keyring. A password the keychain does not take stays in
    // the accounts file, the user is told, and only an agreed file store gets a copy.
    void withoutKeychainOnlyAnAgreedFileStoreIsUsed()
    {
        QVERIFY(secrets.stopKeyring());

        TestEnvironment environment;
        KivContactList contactList(&environment);
        UserAccount record = legacyRecord(QStringLiteral("bob@example.org"));
        // With only the login password left, exactly one failure is expected instead of three.
        record.saltedPassword.clear();
        record.stunPassword.clear();
        KivAccount account(record, &contactList);
        QSignalSpy stored(account.keychain()->store(), &PasswordStore::stored);
        QSignalSpy failed(account.keychain()->store(), &PasswordStore::failed);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        // A failed store alone must not create the fallback file; that needs the consent given
        // further down.
        QCOMPARE(stored.count(), 0);
        QVERIFY(!QFile::exists(account.keychain()->store()->fallbackFile()));
        OptionsTree tree;
        UserAccount settings = account.storedSettings();
        settings.toOptions(&tree, QStringLiteral("accounts.a0"));
        QCOMPARE(decodePassword(tree.getOption(QStringLiteral("accounts.a0.password")).toString(), record.jid),
            QStringLiteral("old secret"));
        QMessageBox *kept = nullptr;
        // The macro evaluates the expression repeatedly until a box is found, and the assignment
        // inside keeps the pointer for the checks that follow.
        QTRY_VERIFY(
            (kept = KivoraTest::shownMessageBoxSaying(QStringLiteral("could not be moved to the system keychain"))));
        QVERIFY(kept->text().contains(QLatin1String("only you can read")));
        kept->close();

        // Consent comes first, then savePassword() tries again with the password the account still
        // holds.
        account.keychain()->setFileStoreAllowed(true);
        account.savePassword();
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 20000);
        QCOMPARE(stored.first().at(1).toBool(), false);
        // Masks out all but the two read bits: mode 0600 leaves nothing and passes, 0640 leaves
        // ReadGroup and fails.
        QCOMPARE(QFile::permissions(account.keychain()->store()->fallbackFile())
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());

        QMessageBox *warning = nullptr;
        QTRY_VERIFY((warning = KivoraTest::shownMessageBoxSaying(QStringLiteral("not encrypted"))));
        warning->close();
    }

private:
    // Started in initTestCase and stopped in cleanupTestCase, so keychain entries last from one
    // test to the next.
    KivoraTest::PrivateSecretService secrets;
};

// The moc include below is needed because the Q_OBJECT class is defined in this source file and
// not in a header.
KIVORA_TEST(AccountSecretsTest)
#include "tst_accountsecrets.moc"
