#include "testregistry.h"

#include "accountkeychain.h"
#include "accountprompts.h"
#include "keychainsecret.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "passwordstore.h"
#include "privatekeychain.h"
#include "privatesecretservice.h"
#include "prosodyserver.h"
#include "serveraccount.h"
#include "servercertificates.h"
#include "serverfixture.h"
#include "shownmessagebox.h"
#include "useraccount.h"

#include <QtCore/QFile>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

namespace {

// The user at the password prompt and the keychain questions.
class KeychainPrompts : public AccountPrompts {
public:
    void askPassword(KivAccount *, PasswordQuestion, bool, std::function<void(const PasswordAnswer &)> reply) override
    {
        ++passwordAsked;
        reply(PasswordAnswer { !answer.isEmpty(), answer, keepAnswer });
    }
    void askServerCertificate(
        KivAccount *, const CertificateQuestion &, std::function<void(CertificateAnswer)> answer) override
    {
        answer(CertificateAnswer::Cancel);
    }
    bool keepPasswordInFile(KivAccount *, const QString &problem) override
    {
        ++fileAsked;
        fileProblem = problem;
        return fileAnswer;
    }
    void showServerCertificate(KivAccount *, const QCA::Certificate &, int, int) override { }

    int passwordAsked = 0;
    QString answer;
    bool keepAnswer = true;
    int fileAsked = 0;
    QString fileProblem;
    bool fileAnswer = false;
};

} // namespace

// The passwords of logging-in accounts live in a real Secret Service (a private
// gnome-keyring), never in the accounts file, and a failing keychain is never replaced
// by a file behind the user's back.
class AccountKeychainServerTest : public QObject {
    Q_OBJECT

private:
    UserAccount record(const QString &user) const
    {
        // The password comes from the keychain or the prompt, never from the record.
        UserAccount account = KivoraTest::serverAccount(*server, user);
        account.password.clear();
        return account;
    }

    QString password(const QString &user) const { return server->account(user).password; }

    static bool writeSecret(const QString &key, const QString &secret)
    {
        PasswordStore store(QStringLiteral("xmpp"), QString());
        QSignalSpy stored(&store, &PasswordStore::stored);
        store.store(key, secret);
        return QTest::qWaitFor([&] { return stored.count() > 0; }, 10000) && stored.first().at(1).toBool();
    }

    static QStringList storedKeys(KivAccount *account)
    {
        OptionsTree tree;
        UserAccount settings = account->storedSettings();
        settings.toOptions(&tree, QStringLiteral("accounts.a0"));
        return tree.childOptionNames(QStringLiteral("accounts.a0"));
    }

    KivAccount *newAccount(const UserAccount &settings, KeychainPrompts *prompts)
    {
        auto *account = new KivAccount(settings, contactList);
        account->setPrompts(prompts);
        return account;
    }

    bool logIn(KivAccount *account)
    {
        QSignalSpy roster(account, &KivAccount::rosterRequestFinished);
        account->setStatus(XMPP::Status(XMPP::Status::Online));
        return roster.wait(15000) && QTest::qWaitFor([account] { return account->loggedIn(); }, 5000);
    }

    KivoraTest::ServerFixture fixture { { QStringLiteral("carol"), QStringLiteral("dave"), QStringLiteral("erin"),
        QStringLiteral("frank"), QStringLiteral("grace") } };
    KivoraTest::ProsodyServer *server = fixture.server();
    KivContactList *contactList = nullptr;

private slots:
    void initTestCase()
    {
        QString why;
        if (!privateKeychain(&why))
            QSKIP(qPrintable(why));
        QCOMPARE(fixture.start(), QString());
    }

    void init() { contactList = fixture.newContactList(); }
    void cleanup() { fixture.endCase(); }

    void passwordComesFromTheKeychain()
    {
        const UserAccount settings = record(QStringLiteral("carol"));
        QVERIFY(writeSecret(settings.jid, password(QStringLiteral("carol"))));
        KeychainPrompts prompts;
        KivAccount *account = newAccount(settings, &prompts);
        QVERIFY(logIn(account));
        QCOMPARE(prompts.passwordAsked, 0);
    }

    void typedPasswordAndSaltedPasswordGoToTheKeychainOnly()
    {
        const UserAccount settings = record(QStringLiteral("dave"));
        QVERIFY(settings.storeSaltedPassword);
        KeychainPrompts prompts;
        prompts.answer = password(QStringLiteral("dave"));
        KivAccount *account = newAccount(settings, &prompts);
        QVERIFY(logIn(account));
        QCOMPARE(prompts.passwordAsked, 1);
        QTRY_COMPARE_WITH_TIMEOUT(readKeychainSecret(settings.jid), prompts.answer, 10000);
        const XMPP::Jid jid(settings.jid);
        QString salted;
        QTRY_VERIFY_WITH_TIMEOUT(
            !(salted = readKeychainSecret(AccountKeychain::saltedPasswordKey(jid))).isEmpty(), 10000);
        QVERIFY2(salted.contains(QLatin1String(",s=")) && salted.contains(QLatin1String(",i=")), qPrintable(salted));
        QVERIFY(!salted.contains(prompts.answer));

        const QStringList keys = storedKeys(account);
        QVERIFY(!keys.contains(QStringLiteral("accounts.a0.password")));
        QVERIFY(!keys.contains(QStringLiteral("accounts.a0.scram.salted-password")));
        QVERIFY(!QFile::exists(account->keychain()->store()->fallbackFile()));
        QCOMPARE(prompts.fileAsked, 0);
    }

    // With the salted password in the keychain the account logs in without the password
    // itself; a salted password that no longer fits is dropped and the user asked.
    void saltedPasswordStandsInForThePassword_data()
    {
        QTest::addColumn<bool>("passwordChanged");
        QTest::newRow("same password") << false;
        QTest::newRow("password changed on the server") << true;
    }

    void saltedPasswordStandsInForThePassword()
    {
        QFETCH(bool, passwordChanged);
        const QString user = passwordChanged ? QStringLiteral("frank") : QStringLiteral("erin");
        UserAccount settings = record(user);
        settings.password = password(user);
        {
            KeychainPrompts prompts;
            KivAccount *first = newAccount(settings, &prompts);
            QVERIFY(logIn(first));
            QTRY_VERIFY_WITH_TIMEOUT(
                !readKeychainSecret(AccountKeychain::saltedPasswordKey(XMPP::Jid(settings.jid))).isEmpty(), 10000);
            QCOMPARE(readKeychainSecret(settings.jid), QString());
            delete first;
        }
        const QString saltedKey = AccountKeychain::saltedPasswordKey(XMPP::Jid(settings.jid));
        if (passwordChanged) {
            // Made with the same salt and count, but from another password.
            QStringList fields = readKeychainSecret(saltedKey).split(QLatin1Char(','));
            QCOMPARE(fields.size(), 3);
            fields[0] = QString::fromLatin1(QByteArray(20, 'x').toBase64());
            QVERIFY(writeSecret(saltedKey, fields.join(QLatin1Char(','))));
        }

        settings.password.clear();
        KeychainPrompts prompts;
        prompts.answer = password(user);
        prompts.keepAnswer = false;
        KivAccount *second = newAccount(settings, &prompts);
        QVERIFY(logIn(second));
        QCOMPARE(prompts.passwordAsked, passwordChanged ? 1 : 0);
    }

    // The user switches the keychain off: the password the account read from it goes to
    // the accounts file, and an account made from that file logs in without asking.
    void passwordStaysInTheProfileOnceTheKeychainIsOff()
    {
        const UserAccount settings = record(QStringLiteral("grace"));
        QVERIFY(writeSecret(settings.jid, password(QStringLiteral("grace"))));
        KeychainPrompts prompts;
        KivAccount *account = newAccount(settings, &prompts);
        QVERIFY(logIn(account));
        QCOMPARE(prompts.passwordAsked, 0);

        const QString option = QStringLiteral("options.keychain.enabled");
        KivOptions::instance()->setOption(option, false);
        OptionsTree tree;
        UserAccount written = account->storedSettings();
        written.toOptions(&tree, QStringLiteral("accounts.a0"));
        UserAccount read;
        read.fromOptions(&tree, QStringLiteral("accounts.a0"));
        delete account;
        KeychainPrompts later;
        KivAccount *next = newAccount(read, &later);
        const bool loggedIn = logIn(next);
        KivOptions::instance()->setOption(option, true);
        QVERIFY(loggedIn);
        QCOMPARE(later.passwordAsked, 0);
    }

    // The keychain answers a job of an account that is gone by then.
    void accountDeletedWhileSavingLeavesTheSecretSaved()
    {
        UserAccount settings = record(QStringLiteral("erin"));
        settings.jid = QStringLiteral("gone-soon@") + server->domain();
        settings.password = QStringLiteral("kept after all");
        settings.keepPassword = true;
        KeychainPrompts prompts;
        delete newAccount(settings, &prompts);
        QTRY_COMPARE_WITH_TIMEOUT(readKeychainSecret(settings.jid), settings.password, 10000);
    }

    // Runs last: it stops the keyring. The user is told, asked for the password, and
    // asked before anything goes to a file; the keychain stays switched on.
    void failingKeychainTellsAndAsks_data()
    {
        QTest::addColumn<bool>("fileAgreed");
        QTest::newRow("file refused") << false;
        QTest::newRow("file agreed") << true;
    }

    void failingKeychainTellsAndAsks()
    {
        QFETCH(bool, fileAgreed);
        // Once for both rows; the bus stays, without the Secret Service.
        privateKeychain(nullptr)->stopKeyring();

        const UserAccount settings = record(QStringLiteral("carol"));
        KeychainPrompts prompts;
        prompts.answer = password(QStringLiteral("carol"));
        prompts.fileAnswer = fileAgreed;
        KivAccount *account = newAccount(settings, &prompts);
        QFile::remove(account->keychain()->store()->fallbackFile());
        // Without its service the keychain reads as empty: the user is asked.
        QVERIFY(logIn(account));
        QCOMPARE(prompts.passwordAsked, 1);

        // Keeping the typed password fails: the question carries the keychain's reason.
        QTRY_COMPARE_WITH_TIMEOUT(prompts.fileAsked, 1, 20000);
        QVERIFY(!prompts.fileProblem.isEmpty());
        QVERIFY(isKeychainEnabled());
        if (fileAgreed) {
            const QString file = account->keychain()->store()->fallbackFile();
            QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(file), 20000);
            QCOMPARE(QFile::permissions(file) & (QFileDevice::ReadGroup | QFileDevice::ReadOther),
                QFileDevice::Permissions());
            QMessageBox *told = nullptr;
            QTRY_VERIFY_WITH_TIMEOUT(
                (told = KivoraTest::shownMessageBoxSaying(QStringLiteral("not encrypted"))), 10000);
            told->close();
        } else {
            QVERIFY(!QFile::exists(account->keychain()->store()->fallbackFile()));
        }
        QVERIFY(!storedKeys(account).contains(QStringLiteral("accounts.a0.password")));

        // The next account that needs the password goes to the keychain again, and to the
        // file the user agreed to.
        KeychainPrompts later;
        later.answer = password(QStringLiteral("carol"));
        KivAccount *next = newAccount(settings, &later);
        QVERIFY(logIn(next));
        QCOMPARE(later.passwordAsked, fileAgreed ? 0 : 1);
        QFile::remove(account->keychain()->store()->fallbackFile());
    }
};

KIVORA_TEST(AccountKeychainServerTest)
#include "tst_accountkeychain_server.moc"
