#include "testregistry.h"
#include "testwait.h"

#include "accountsfile.h"
#include "keychainsecret.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "passwordstore.h"
#include "privatesecretservice.h"
#include "prosodyserver.h"
#include "proxyserver.h"
#include "serveraccount.h"
#include "serversession.h"
#include "testdatadir.h"
#include "testprofile.h"
#include "useraccount.h"
#include "xvfbserver.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRegularExpression>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// The real program on the test's data folder, its log collected as it comes.
class Program {
public:
    explicit Program(const QStringList &arguments = {},
        const QString &loggingRules = QStringLiteral("kivora.*.info=true"), const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVDATADIR"), testDataDir());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), loggingRules);
        env.insert(extra);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process_, &QProcess::readyRead, &process_, [this] { log_ += process_.readAll(); });
        process_.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora"), arguments);
    }
    ~Program()
    {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    bool waitForLog(const QByteArray &text, int timeoutMs = 60000)
    {
        return KivoraTest::waitUntil(
                   [&] { return log_.contains(text) || process_.state() == QProcess::NotRunning; }, timeoutMs)
            && log_.contains(text);
    }
    // Ended by itself, with success.
    bool waitForSuccess(int timeoutMs = 30000)
    {
        return KivoraTest::waitUntil([&] { return process_.state() == QProcess::NotRunning; }, timeoutMs)
            && process_.exitStatus() == QProcess::NormalExit && process_.exitCode() == 0;
    }
    // Asks the running program to quit, as a second start with "--quit" does.
    bool quit()
    {
        Program second({ QStringLiteral("--quit") });
        return second.waitForSuccess() && waitForSuccess();
    }
    QByteArray log() const { return log_; }

private:
    QProcess process_;
    QByteArray log_;
};

// The password of the first account as the program reads its accounts file.
QString passwordInFile(const QString &file)
{
    OptionsTree tree;
    if (!AccountsFile::load(&tree, file))
        return QStringLiteral("(unreadable)");
    const QList<UserAccount> accounts = AccountsFile::readAccounts(&tree);
    return accounts.isEmpty() ? QStringLiteral("(no account)") : accounts.first().password;
}

// Through a process of its own: this one stays with the keychain of the first case.
bool storeInKeychain(const QString &key, const QString &secret)
{
    QProcess helper;
    helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper.start(QCoreApplication::applicationDirPath() + QStringLiteral("/tst_src_app_keychainstorehelper"),
        { QStringLiteral("xmpp"), key });
    helper.write(secret.toUtf8() + '\n');
    helper.closeWriteChannel();
    return helper.waitForFinished(20000) && helper.exitStatus() == QProcess::NormalExit && helper.exitCode() == 0;
}

QByteArray logOf(const KivoraTest::ProxyServer &proxy)
{
    QFile log(proxy.logFile());
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

} // namespace

// The real program started on a profile whose accounts file names one enabled account on
// a private prosody: the account logs in at start.
class StartupServerTest : public QObject {
    Q_OBJECT

private slots:
    void logsInTheStoredAccountAtStart()
    {
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        // The account keeps its password in the keychain: give the program a private one.
        KivoraTest::PrivateSecretService secrets;
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        KivoraTest::ProsodyServer server({ QStringLiteral("alice") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));

        // The program runs on the test's own data folder.
        const QString data = testDataDir();
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("default")));
        QVERIFY(KivoraTest::installTestCa(server));

        const KivoraTest::ProsodyServer::Account alice = server.account(QStringLiteral("alice"));
        UserAccount account = KivoraTest::serverAccount(server, QStringLiteral("alice"));
        account.autoLogin = true;
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        // A password from before the keychain, which the account moves there.
        tree.setOption(QStringLiteral("accounts.a0.password"), encodePassword(alice.password, alice.jid()));
        QVERIFY(AccountsFile::save(&tree, KivoraTest::accountsFile(QStringLiteral("default"))));

        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVDATADIR"), data);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(QProcess::MergedChannels);
        QByteArray log;
        connect(&program, &QProcess::readyRead, this, [&] { log += program.readAll(); });
        program.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora"), {});
        QVERIFY(program.waitForStarted());
        const QByteArray loggedIn = "account " + alice.jid().toUtf8() + " is logged in";
        const bool done = KivoraTest::waitUntil(
            [&] { return log.contains(loggedIn) || program.state() == QProcess::NotRunning; }, 60000);
        if (!done || !log.contains(loggedIn))
            server.dumpLog();
        QVERIFY2(log.contains(loggedIn), log.constData());
        // An enabled account makes the session keep its history.
        QDirIterator history(data, { QStringLiteral("history.db") }, QDir::Files, QDirIterator::Subdirectories);
        QVERIFY(history.hasNext());
        program.kill();
        program.waitForFinished(5000);
    }

    // An accounts file that still holds the password, as an older profile's, moves it to
    // the keychain at the start. A quit before the keychain has answered keeps it in the
    // file; the next start logs in with it and completes the move.
    void aQuitBeforeTheKeychainAnswersKeepsThePassword()
    {
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        KivoraTest::PrivateSecretService secrets;
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        KivoraTest::ProsodyServer server({ QStringLiteral("bob") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("default")));
        QVERIFY(KivoraTest::installTestCa(server));

        const KivoraTest::ProsodyServer::Account bob = server.account(QStringLiteral("bob"));
        UserAccount account = KivoraTest::serverAccount(server, QStringLiteral("bob"));
        account.autoLogin = true;
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        tree.setOption(QStringLiteral("accounts.a0.password"), encodePassword(bob.password, bob.jid()));
        const QString file = KivoraTest::accountsFile(QStringLiteral("default"));
        QVERIFY(AccountsFile::save(&tree, file));

        // The keyring takes the program's requests but answers none before it has quit.
        QVERIFY(secrets.holdReplies());
        {
            Program first;
            QVERIFY2(first.waitForLog("accounts with"), first.log().constData());
            QVERIFY2(first.quit(), first.log().constData());
        }
        QCOMPARE(passwordInFile(file), bob.password);
        QVERIFY(secrets.releaseReplies());

        Program second;
        const QByteArray loggedIn = "account " + bob.jid().toUtf8() + " is logged in";
        QVERIFY2(second.waitForLog(loggedIn), second.log().constData());
        // Once the keychain has confirmed the write, the file lets its copy go.
        QVERIFY(KivoraTest::waitUntil([&] { return passwordInFile(file).isEmpty(); }, 20000));
        QCOMPARE(readKeychainSecret(bob.jid()), bob.password);
        QVERIFY2(second.quit(), second.log().constData());
        QCOMPARE(passwordInFile(file), QString());
    }

    // An account that connects through a proxy asking for a password, kept in the keychain:
    // the login at start waits for the keychain and goes through the proxy at the first try.
    void logsInThroughAProxyWhosePasswordIsInTheKeychain()
    {
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        KivoraTest::PrivateSecretService secrets;
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        KivoraTest::ProsodyServer server({ QStringLiteral("carol") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        KivoraTest::ProxyServer proxy(KivoraTest::ProxyServer::HttpConnect);
        proxy.setCredentials(QStringLiteral("kivora"), QStringLiteral("proxy-secret"));
        QVERIFY2(proxy.start(&error), qPrintable(error));
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("default")));
        QVERIFY(KivoraTest::installTestCa(server));

        const KivoraTest::ProsodyServer::Account carol = server.account(QStringLiteral("carol"));
        UserAccount account = KivoraTest::serverAccount(server, QStringLiteral("carol"));
        account.autoLogin = true;
        // A first attempt without the proxy's password would be the only one.
        account.reconnect = false;
        account.proxyId = QStringLiteral("a0");
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        tree.setOption(QStringLiteral("accounts.a0.password"), encodePassword(carol.password, carol.jid()));
        const QString profile = QStringLiteral("proxies.a0");
        tree.setOption(profile + QStringLiteral(".name"), QStringLiteral("Kivora office"));
        tree.setOption(profile + QStringLiteral(".type"), QStringLiteral("http"));
        tree.setOption(profile + QStringLiteral(".host"), proxy.host());
        tree.setOption(profile + QStringLiteral(".port"), int(proxy.port()));
        tree.setOption(profile + QStringLiteral(".url"), QString());
        tree.setOption(profile + QStringLiteral(".useAuth"), true);
        tree.setOption(profile + QStringLiteral(".user"), QStringLiteral("kivora"));
        QVERIFY(AccountsFile::save(&tree, KivoraTest::accountsFile(QStringLiteral("default"))));
        QVERIFY(storeInKeychain(QStringLiteral("proxy/a0"), QStringLiteral("proxy-secret")));

        // The keychain is busy while the program starts and logs its accounts in.
        QVERIFY(secrets.holdReplies());
        Program program;
        QVERIFY2(program.waitForLog("accounts with"), program.log().constData());
        QVERIFY(secrets.releaseReplies());
        const QByteArray loggedIn = "account " + carol.jid().toUtf8() + " is logged in";
        if (!program.waitForLog(loggedIn))
            proxy.dumpLog();
        QVERIFY2(program.log().contains(loggedIn), program.log().constData());
        const QByteArray tunnel = QStringLiteral("CONNECT %1:%2").arg(server.host()).arg(server.c2sPort()).toLatin1();
        QVERIFY2(logOf(proxy).contains(tunnel), logOf(proxy).constData());
        QVERIFY2(program.quit(), program.log().constData());
    }

    // Starting, logging in and quitting is what a user does every day: on a real X server
    // the terminal stays empty but for the start-up lines the test asks for. "--debug"
    // adds the program's debug lines.
    void aStartAndLoginPrintNothingWithoutDebug_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("debugLines");
        QTest::newRow("quiet") << QStringList() << false;
        QTest::newRow("debug") << QStringList { QStringLiteral("--debug") } << true;
    }
    void aStartAndLoginPrintNothingWithoutDebug()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, debugLines);
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        KivoraTest::XvfbServer xvfb;
        const QString display = xvfb.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing (scripts/setup-deps.sh installs it)");
        KivoraTest::PrivateSecretService secrets;
        QVERIFY2(secrets.start(), qPrintable(secrets.errorString()));
        KivoraTest::ProsodyServer server({ QStringLiteral("dave") });
        QString error;
        QVERIFY2(server.start(&error), qPrintable(error));
        QVERIFY(KivoraTest::freshProfile(QStringLiteral("default")));
        QVERIFY(KivoraTest::installTestCa(server));
        const KivoraTest::ProsodyServer::Account dave = server.account(QStringLiteral("dave"));
        UserAccount account = KivoraTest::serverAccount(server, QStringLiteral("dave"));
        account.autoLogin = true;
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        tree.setOption(QStringLiteral("accounts.a0.password"), encodePassword(dave.password, dave.jid()));
        QVERIFY(AccountsFile::save(&tree, KivoraTest::accountsFile(QStringLiteral("default"))));

        QProcessEnvironment desktop;
        desktop.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        desktop.insert(QStringLiteral("DISPLAY"), display);
        // The answer for the account's unset card tells the test that the login's
        // exchanges are through.
        Program program(arguments, QStringLiteral("kivora.startup.info=true\nkivora.pep.debug=true"), desktop);
        const QByteArray loggedIn = "account " + dave.jid().toUtf8() + " is logged in";
        QVERIFY2(program.waitForLog(loggedIn), program.log().constData());
        QVERIFY2(program.waitForLog("node=urn:xmpp:vcard4) failed"), program.log().constData());
        QVERIFY2(program.quit(), program.log().constData());

        // The card's answer is a debug line (its text spans two lines), not a warning.
        QVERIFY2(!program.log().contains("W:PEP Get"), program.log().constData());
        static const QRegularExpression cardAnswer(QStringLiteral("\\[[^]]*\\] PEP Get [^']*'[^']*'[^\n]*\n"));
        QStringList others;
        const QString log = QString::fromLocal8Bit(program.log()).remove(cardAnswer);
        for (const QString &line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (!line.contains(QLatin1String("] I:")))
                others.append(line);
        }
        if (debugLines)
            QVERIFY2(program.log().contains("graceful deinit finished"), program.log().constData());
        else
            QVERIFY2(others.isEmpty(), qPrintable(others.join(QLatin1Char('\n'))));
    }
};

KIVORA_TEST(StartupServerTest)
#include "tst_startup_server.moc"
