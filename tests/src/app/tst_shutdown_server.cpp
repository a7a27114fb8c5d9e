#include "testregistry.h"
#include "testwait.h"

#include "accountsfile.h"
#include "desktopsession.h"
#include "optionstree.h"
#include "passwordscrambler.h"
#include "privatesecretservice.h"
#include "programinfo.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serveraccount.h"
#include "useraccount.h"
#include "xvfbserver.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUuid>
#include <QtCrypto>
#include <QtTest/QTest>

#include <memory>
#include <signal.h>

namespace {

// The contact: reports every presence of alice's it receives.
const char contactScript[] = R"(
def presence(p):
    if p["from"].bare == xmpp.boundjid.bare:
        return
    peer.emit("presence", {"from": str(p["from"]), "type": p.xml.get("type", "available"),
                           "show": p["show"], "status": p["status"]})
xmpp.add_event_handler("presence", presence)

@peer.command("subscribe")
def subscribe(args):
    xmpp.send_presence(pto=args["jid"], ptype="subscribe")
    return {}

xmpp.add_event_handler("presence_subscribed", lambda p: peer.emit("subscribed", {"from": p["from"].bare}))
)";

// Alice on another resource, before the program runs: she lets the contact see her.
const char grantingScript[] = R"(
xmpp.add_event_handler("presence_subscribe",
                       lambda p: xmpp.send_presence(pto=p["from"].bare, ptype="subscribed"))
)";

// The real program started on its own data folder, its output collected as it comes.
class ProgramRun {
public:
    ProgramRun(const QString &data, const QStringList &arguments, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("KIVDATADIR"), data);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("kivora.*.info=true"));
        // Never the session manager of the desktop the tests may run in.
        env.remove(QStringLiteral("SESSION_MANAGER"));
        env.insert(extra);
        process.setProcessEnvironment(env);
        process.setProcessChannelMode(QProcess::MergedChannels);
        QObject::connect(&process, &QProcess::readyRead, &process, [this] { log += process.readAll(); });
        process.start(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/bin/kivora"), arguments);
    }
    ~ProgramRun()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
    bool waitForLog(const QByteArray &text, int timeoutMs = 30000)
    {
        return KivoraTest::waitUntil(
                   [&] { return log.contains(text) || process.state() == QProcess::NotRunning; }, timeoutMs)
            && log.contains(text);
    }
    bool waitForExit(int timeoutMs)
    {
        return KivoraTest::waitUntil([&] { return process.state() == QProcess::NotRunning; }, timeoutMs);
    }
    // -1 when it did not end by itself.
    int exitCode() const
    {
        return process.state() == QProcess::NotRunning && process.exitStatus() == QProcess::NormalExit
            ? process.exitCode()
            : -1;
    }

    QProcess process;
    QByteArray log;
};

} // namespace

// The real program logged in to a private prosody is asked to end from outside, as the
// system and the desktop do: the contact sees it log off, the last changes are saved and
// the program ends by itself with success.
class ShutdownServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qcaInit;
    std::unique_ptr<KivoraTest::PrivateSecretService> secrets;
    std::unique_ptr<KivoraTest::ProsodyServer> server;
    std::unique_ptr<KivoraTest::ScriptedPeer> contact;
    QTemporaryDir base;
    QString alicePresence;

    QString data() const { return base.path() + QStringLiteral("/data"); }
    QString profile() const { return data() + QStringLiteral("/profiles/default"); }

    // The next presence of the program's resource that the contact receives.
    std::optional<QJsonObject> nextProgramPresence(int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (const auto presence
            = contact->waitForEvent(QStringLiteral("presence"), qMax(0, timeoutMs - int(clock.elapsed())))) {
            if (presence->value(QStringLiteral("from")).toString() == alicePresence)
                return presence;
        }
        return std::nullopt;
    }

    // Starts the program and waits until the contact sees it online.
    std::unique_ptr<ProgramRun> startLoggedIn(const QProcessEnvironment &extra = {})
    {
        auto program = std::make_unique<ProgramRun>(data(), QStringList(), extra);
        const QByteArray loggedIn
            = "account " + server->account(QStringLiteral("alice")).jid().toUtf8() + " is logged in";
        if (!program->waitForLog(loggedIn)) {
            qWarning("%s", program->log.constData());
            return nullptr;
        }
        const auto online = nextProgramPresence(20000);
        if (!online || online->value(QStringLiteral("type")).toString() != QLatin1String("available")) {
            qWarning("the contact did not see the program come online");
            return nullptr;
        }
        return program;
    }

    // A second start hands a status message to the running program, which keeps it in
    // the options and the account; the contact sees it.
    bool handOverStatusMessage(const QString &message)
    {
        ProgramRun second(data(), { QStringLiteral("--status=away"), QStringLiteral("--status-message=") + message });
        if (!second.waitForExit(30000) || second.exitCode() != 0) {
            qWarning("%s", second.log.constData());
            return false;
        }
        const auto away = nextProgramPresence(20000);
        return away && away->value(QStringLiteral("status")).toString() == message;
    }

    QString storedOption(const QString &name) const
    {
        OptionsTree options;
        if (!options.loadOptions(profile() + QStringLiteral("/options.xml"), QStringLiteral("options"),
                ProgramInfo::optionsNamespace(), QString()))
            return QStringLiteral("(no options file)");
        return options.getOption(name).toString();
    }

    QString storedAccountStatus() const
    {
        OptionsTree tree;
        if (!AccountsFile::load(&tree, profile() + QStringLiteral("/accounts.xml")))
            return QStringLiteral("(no accounts file)");
        const QList<UserAccount> accounts = AccountsFile::readAccounts(&tree);
        return accounts.isEmpty() ? QString() : accounts.first().lastStatus.status();
    }

    // The profile's one account, logging in at start; without a password anywhere, the
    // program asks for it.
    bool writeAccount(const QString &user, bool withPassword) const
    {
        const KivoraTest::ProsodyServer::Account login = server->account(user);
        UserAccount account = KivoraTest::serverAccount(*server, user);
        account.autoLogin = true;
        OptionsTree tree;
        account.toOptions(&tree, QStringLiteral("accounts.a0"));
        if (withPassword)
            tree.setOption(QStringLiteral("accounts.a0.password"), encodePassword(login.password, login.jid()));
        return AccountsFile::save(&tree, profile() + QStringLiteral("/accounts.xml"));
    }

private slots:
    void initTestCase()
    {
        if (!KivoraTest::PrivateSecretService::programsAvailable())
            QSKIP("gnome-keyring-daemon or dbus-daemon is missing (scripts/setup-deps.sh installs them)");
        // The account keeps its password in the keychain: the program gets a private one.
        secrets = std::make_unique<KivoraTest::PrivateSecretService>();
        QVERIFY2(secrets->start(), qPrintable(secrets->errorString()));
        server = std::make_unique<KivoraTest::ProsodyServer>(QStringList { "alice", "bob", "carol" });
        QString error;
        QVERIFY2(server->start(&error), qPrintable(error));

        QVERIFY(QDir().mkpath(profile()));
        QVERIFY(QDir().mkpath(data() + QStringLiteral("/certs")));
        QVERIFY(QFile::copy(server->caCertificateFile(), data() + QStringLiteral("/certs/test-ca.pem")));
        const KivoraTest::ProsodyServer::Account alice = server->account(QStringLiteral("alice"));
        alicePresence = alice.jid() + QStringLiteral("/desk");

        // The contact sees alice's presence.
        const KivoraTest::ProsodyServer::Account bob = server->account(QStringLiteral("bob"));
        contact = std::make_unique<KivoraTest::ScriptedPeer>(*server);
        QVERIFY(contact->start(bob.jid() + QStringLiteral("/peer"), bob.password, QString::fromUtf8(contactScript)));
        {
            KivoraTest::ScriptedPeer granting(*server);
            QVERIFY(granting.start(
                alice.jid() + QStringLiteral("/setup"), alice.password, QString::fromUtf8(grantingScript)));
            QVERIFY(contact->call(QStringLiteral("subscribe"), { { QStringLiteral("jid"), alice.jid() } }));
            QVERIFY(contact->waitForEvent(QStringLiteral("subscribed"), 20000));
        }
    }

    void init() { QVERIFY(writeAccount(QStringLiteral("alice"), true)); }

    void cleanupTestCase()
    {
        contact.reset();
        server.reset();
        secrets.reset();
    }

    // Ctrl+C in the terminal, a kill, or the system ending the session's processes.
    void endsCleanlyOnASignal_data()
    {
        QTest::addColumn<int>("signalNumber");
        QTest::newRow("SIGTERM") << SIGTERM;
        QTest::newRow("SIGINT") << SIGINT;
    }

    void endsCleanlyOnASignal()
    {
        QFETCH(int, signalNumber);
        const std::unique_ptr<ProgramRun> program = startLoggedIn();
        QVERIFY(program);
        const QString message = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(handOverStatusMessage(message));

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::kill(pid_t(program->process.processId()), signalNumber), 0);
        const auto offline = nextProgramPresence(10000);
        QVERIFY2(offline, program->log.constData());
        QCOMPARE(offline->value(QStringLiteral("type")).toString(), QStringLiteral("unavailable"));
        QVERIFY2(program->waitForExit(10000), program->log.constData());
        QVERIFY2(program->exitCode() == 0, program->log.constData());
        qInfo("ended %lld ms after the signal", clock.elapsed());
        // The last changes are in the files.
        QCOMPARE(storedOption(QStringLiteral("options.status.last-message")), message);
        QCOMPARE(storedAccountStatus(), message);
    }

    // The desktop's log-out: its session manager has the program save its data, then
    // tells it to die.
    void endsCleanlyWhenTheDesktopSessionEnds()
    {
        KivoraTest::XvfbServer xvfb;
        const QString display = xvfb.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing (scripts/setup-deps.sh installs it)");
        DesktopSession session;
        QString error;
        QVERIFY2(session.listen(&error), qPrintable(error));
        QProcessEnvironment desktop;
        desktop.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        desktop.insert(QStringLiteral("DISPLAY"), display);
        desktop.insert(QStringLiteral("SESSION_MANAGER"), session.address());
        desktop.insert(QStringLiteral("ICEAUTHORITY"), base.path() + QStringLiteral("/iceauthority"));
        const std::unique_ptr<ProgramRun> program = startLoggedIn(desktop);
        QVERIFY(program);
        QVERIFY2(session.waitForClient(10000), program->log.constData());
        const QString message = QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(handOverStatusMessage(message));

        bool saved = false;
        QVERIFY2(session.saveForShutdown(10000, &saved), program->log.constData());
        QVERIFY(saved);
        // Written at once: the desktop may end the program any moment now.
        QCOMPARE(storedOption(QStringLiteral("options.status.last-message")), message);
        QCOMPARE(storedAccountStatus(), message);

        QElapsedTimer clock;
        clock.start();
        session.die();
        const auto offline = nextProgramPresence(10000);
        QVERIFY2(offline, program->log.constData());
        QCOMPARE(offline->value(QStringLiteral("type")).toString(), QStringLiteral("unavailable"));
        QVERIFY2(program->waitForExit(10000), program->log.constData());
        QVERIFY2(program->exitCode() == 0, program->log.constData());
        qInfo("ended %lld ms after the session's end", clock.elapsed());
    }

    // The program asks for a password in a modal window when it is told to end: the
    // question goes unanswered and the program ends as always, not into what it deleted.
    void endsCleanlyWhileAPasswordQuestionIsOpen()
    {
        KivoraTest::XvfbServer xvfb;
        const QString display = xvfb.start();
        if (display.isEmpty())
            QSKIP("Xvfb is missing (scripts/setup-deps.sh installs it)");
        // Carol's password is nowhere: not in the file, not in the keychain.
        QVERIFY(writeAccount(QStringLiteral("carol"), false));
        QProcessEnvironment desktop;
        desktop.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        desktop.insert(QStringLiteral("DISPLAY"), display);
        ProgramRun program(data(), {}, desktop);
        if (!KivoraTest::XvfbServer::xdotool(display,
                { QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--name"),
                    QStringLiteral("Account Password") })) {
            QVERIFY2(program.process.state() == QProcess::Running, program.log.constData());
            QSKIP("xdotool is missing (scripts/setup-deps.sh installs it)");
        }
        QCOMPARE(::kill(pid_t(program.process.processId()), SIGTERM), 0);
        QVERIFY2(program.waitForExit(10000), program.log.constData());
        QVERIFY2(program.exitCode() == 0, program.log.constData());
    }
};

KIVORA_TEST(ShutdownServerTest)
#include "tst_shutdown_server.moc"
