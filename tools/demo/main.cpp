// kivora-demo: a throw-away prosody on a free loopback port with its own authority, two
// users with passwords made for this run, a demo profile for the first and a contact
// that answers played by the second, and kivora started on that profile. When kivora
// ends, or on SIGINT or SIGTERM, everything started here stops and its folder goes.

#include "demopeer.h"
#include "demoprofile.h"
#include "prosodyserver.h"
#include "testwait.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCrypto>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char userName[] = "you";
const char contactName[] = "echo";
const char profileName[] = "demo";
const int loginTimeoutMs = 20000;
// How long kivora gets to log off before it is killed.
const int stopTimeoutMs = 5000;

int signalPipe[2] = { -1, -1 };

void onSignal(int number)
{
    const char byte = char(number);
    [[maybe_unused]] const ssize_t written = ::write(signalPipe[1], &byte, 1);
}

void say(const QString &text)
{
    std::fprintf(stderr, "kivora-demo: %s\n", qPrintable(text));
}

bool stopRequested = false;

bool bringOnline(DemoPeer *peer, const KivoraTest::ProsodyServer::Account &account)
{
    QString failure;
    const QMetaObject::Connection watch
        = QObject::connect(peer, &DemoPeer::failed, peer, [&failure](const QString &reason) { failure = reason; });
    peer->login(XMPP::Jid(account.jid()), account.password);
    const bool settled = KivoraTest::waitUntil(
        [&] { return peer->isOnline() || !failure.isEmpty() || stopRequested; }, loginTimeoutMs);
    QObject::disconnect(watch);
    if (!settled)
        failure = QStringLiteral("no answer in time");
    if (!peer->isOnline() && !stopRequested)
        say(QStringLiteral("%1 could not log in: %2").arg(account.jid(), failure));
    return peer->isOnline();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kivora-demo"));
    QCA::Initializer crypto;

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Starts a throw-away XMPP server with an account and a contact that answers, and kivora logged in to it."));
    parser.addHelpOption();
    parser.addOption({ QStringLiteral("kivora"),
        QStringLiteral("The program to start (default: kivora beside this one)."), QStringLiteral("path") });
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("More arguments for kivora."));
    parser.process(app);
    const QString program = parser.isSet(QStringLiteral("kivora"))
        ? parser.value(QStringLiteral("kivora"))
        : QCoreApplication::applicationDirPath() + QStringLiteral("/kivora");
    if (!QFileInfo(program).isExecutable()) {
        say(QStringLiteral("%1 is not there; build it first").arg(program));
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 2;
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QProcess kivora;
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [&] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(signalPipe[0], &byte, 1);
        stopRequested = true;
        if (kivora.state() == QProcess::NotRunning) {
            app.quit();
            return;
        }
        kivora.terminate();
        QTimer::singleShot(stopTimeoutMs, &kivora, &QProcess::kill);
    });
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    KivoraTest::ProsodyServer server({ QString::fromLatin1(userName), QString::fromLatin1(contactName) });
    QString error;
    if (!server.start(&error)) {
        say(QStringLiteral("prosody did not start: %1").arg(error));
        return 1;
    }
    const auto user = server.account(QString::fromLatin1(userName));
    const auto contact = server.account(QString::fromLatin1(contactName));

    // The two become contacts before kivora starts, so its first roster shows the contact.
    DemoPeer echo(server.host(), server.c2sPort(), server.caCertificatePem());
    echo.setAnswering(true);
    {
        DemoPeer you(server.host(), server.c2sPort(), server.caCertificatePem());
        if (!bringOnline(&echo, contact) || !bringOnline(&you, user))
            return 1;
        you.subscribeTo(XMPP::Jid(contact.jid()));
        const bool paired = KivoraTest::waitUntil(
            [&] {
                return stopRequested
                    || (you.subscribedBothWays(XMPP::Jid(contact.jid()))
                        && echo.subscribedBothWays(XMPP::Jid(user.jid())));
            },
            loginTimeoutMs);
        if (stopRequested)
            return 0;
        if (!paired) {
            say(QStringLiteral("the demo users did not become contacts"));
            return 1;
        }
        you.logout();
    }

    QTemporaryDir home(QDir::tempPath() + QStringLiteral("/kivora-demo-XXXXXX"));
    const QString dataDir = home.path() + QStringLiteral("/data");
    DemoAccount account;
    account.name = QStringLiteral("Demo");
    account.jid = user.jid();
    account.password = user.password;
    account.host = server.host();
    account.port = server.c2sPort();
    if (!home.isValid()
        || !DemoProfile::write(dataDir, QString::fromLatin1(profileName), account, server.caCertificatePem(), &error)) {
        say(error.isEmpty() ? QStringLiteral("cannot create a temporary folder") : error);
        return 1;
    }

    kivora.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KIVDATADIR"), dataDir);
    kivora.setProcessEnvironment(environment);
    QStringList arguments { QStringLiteral("--profile=%1").arg(QString::fromLatin1(profileName)) };
    arguments += parser.positionalArguments();

    int exitCode = 0;
    QObject::connect(&kivora, &QProcess::finished, &app, [&](int code, QProcess::ExitStatus status) {
        // Stopped on request, kivora's own end is no failure of the demo.
        exitCode = status == QProcess::NormalExit ? code : (stopRequested ? 0 : 1);
        app.quit();
    });
    QObject::connect(&kivora, &QProcess::errorOccurred, &app, [&](QProcess::ProcessError failure) {
        if (failure == QProcess::FailedToStart) {
            say(QStringLiteral("%1 did not start").arg(program));
            exitCode = 1;
            app.quit();
        }
    });
    say(QStringLiteral("server on %1:%2, you are %3, your contact %4 answers every message")
            .arg(server.host())
            .arg(server.c2sPort())
            .arg(user.jid(), contact.jid()));
    if (!stopRequested) {
        kivora.start(program, arguments);
        app.exec();
    }

    echo.logout();
    server.stop();
    say(QStringLiteral("stopped; %1 removed").arg(home.path()));
    return exitCode;
}
