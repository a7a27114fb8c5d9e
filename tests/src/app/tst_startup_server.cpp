#include "testregistry.h"
#include "testwait.h"

#include "accountsfile.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "privatesecretservice.h"
#include "prosodyserver.h"
#include "serveraccount.h"
#include "serversession.h"
#include "testdatadir.h"
#include "testprofile.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtTest/QTest>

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
};

KIVORA_TEST(StartupServerTest)
#include "tst_startup_server.moc"
