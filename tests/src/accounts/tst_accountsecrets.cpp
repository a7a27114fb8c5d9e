#include "testregistry.h"

#include "kivaccount.h"
#include "kivcontactlist.h"
#include "missingoptionwarnings.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "passwordstore.h"
#include "privatesecretservice.h"
#include "programdirs.h"
#include "sessionbusguard.h"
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

    static QString readSecret(const QString &key)
    {
        PasswordStore store(QStringLiteral("xmpp"), QString());
        QSignalSpy read(&store, &PasswordStore::passwordRead);
        QSignalSpy notFound(&store, &PasswordStore::notFound);
        QSignalSpy failed(&store, &PasswordStore::failed);
        store.read(key);
        if (!QTest::qWaitFor([&] { return read.count() + notFound.count() + failed.count() > 0; }, 10000))
            return QStringLiteral("(no answer)");
        return read.isEmpty() ? QString() : read.first().at(1).toString();
    }

private slots:
    void initTestCase()
    {
        testDataDir();
        MissingOptionWarnings::drop();
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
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
        KivAccount account(legacyRecord(QStringLiteral("alice@example.org")), &contactList, nullptr);
        QSignalSpy stored(account.passwordStore(), &PasswordStore::stored);
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 3, 10000);

        QCOMPARE(readSecret(QStringLiteral("alice@example.org")), QStringLiteral("old secret"));
        QCOMPARE(readSecret(KivAccount::saltedPasswordKey(XMPP::Jid(QStringLiteral("alice@example.org")))),
            QStringLiteral("c2FsdGVk"));
        QCOMPARE(readSecret(KivAccount::stunPasswordKey(XMPP::Jid(QStringLiteral("alice@example.org")))),
            QStringLiteral("turn secret"));

        OptionsTree tree;
        UserAccount settings = account.storedSettings();
        settings.toOptions(&tree, QStringLiteral("accounts.a0"));
        const QStringList keys = tree.childOptionNames(QStringLiteral("accounts.a0"));
        QVERIFY(!keys.contains(QStringLiteral("accounts.a0.password")));
        QVERIFY(!keys.contains(QStringLiteral("accounts.a0.scram.salted-password")));
        QVERIFY(!keys.contains(QStringLiteral("accounts.a0.stun-password")));
    }

    void withoutKeychainOnlyAnAgreedFileStoreIsUsed()
    {
        QVERIFY(secrets.stopKeyring());

        TestEnvironment environment;
        KivContactList contactList(&environment);
        UserAccount record = legacyRecord(QStringLiteral("bob@example.org"));
        record.saltedPassword.clear();
        record.stunPassword.clear();
        KivAccount account(record, &contactList, nullptr);
        QSignalSpy stored(account.passwordStore(), &PasswordStore::stored);
        QSignalSpy failed(account.passwordStore(), &PasswordStore::failed);
        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, 20000);
        QCOMPARE(stored.count(), 0);
        QVERIFY(!QFile::exists(account.passwordStore()->fallbackFile()));

        account.setPasswordFileStoreAllowed(true);
        account.savePassword();
        QTRY_COMPARE_WITH_TIMEOUT(stored.count(), 1, 20000);
        QCOMPARE(stored.first().at(1).toBool(), false);
        QCOMPARE(QFile::permissions(account.passwordStore()->fallbackFile())
                & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
            QFileDevice::Permissions());

        QMessageBox *warning = nullptr;
        QTRY_VERIFY((warning = [] {
            for (QWidget *widget : QApplication::topLevelWidgets()) {
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                    return box;
            }
            return static_cast<QMessageBox *>(nullptr);
        }()));
        QVERIFY(warning->text().contains(QLatin1String("not encrypted")));
        warning->close();
    }

private:
    KivoraTest::PrivateSecretService secrets;
};

KIVORA_TEST(AccountSecretsTest)
#include "tst_accountsecrets.moc"
