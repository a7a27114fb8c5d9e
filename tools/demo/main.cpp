// kivora-demo: a throw-away prosody on a free loopback port with its own authority, three
// users with passwords made for this run, a demo profile for the first, a contact that
// answers played by the second (chat, files, Battleship, whiteboards and, through
// python peers of its own, OMEMO and calls), a room the third keeps and talks in, bookmarked for the first to join at
// once, and kivora started on that profile. When kivora ends, or on SIGINT or SIGTERM,
// everything started here stops and its folder goes; a session bus of its own too, when
// the desktop gives none.

#include "demopeer.h"
#include "demoprofile.h"
#include "demosessionbus.h"
#include "playencrypted.h"
#include "programlogging.h"
#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "testwait.h"

#include <QtCore/QCommandLineParser>
#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QProcess>
#include <QtCore/QSocketNotifier>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtCrypto>

#include <csignal>
#include <cstdio>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char userName[] = "sam";
// The user's name in the room and the contact's on the user's roster.
const char userNick[] = "Sam";
const char contactName[] = "echo";
const char contactRosterName[] = "Echo";
const char roomHostName[] = "robin";
const char roomNode[] = "lounge";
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

// The bookmark kivora finds in the account's private storage at its first login.
const char bookmarkScript[] = R"(
@peer.command("bookmark")
async def bookmark(args):
    storage = ET.Element("{storage:bookmarks}storage")
    conference = ET.SubElement(storage, "{storage:bookmarks}conference",
                               jid=args["room"], name=args["name"], autojoin="true")
    ET.SubElement(conference, "{storage:bookmarks}nick").text = args["nick"]
    iq = xmpp.make_iq_set()
    query = ET.SubElement(iq.xml, "{jabber:iq:private}query")
    query.append(storage)
    await iq.send(timeout=10)
    return {}
)";

QString demoScript(const char *name)
{
    return QStringLiteral(KIVORA_DEMO_DIR "/") + QLatin1String(name);
}

// The room, its host in it, and its bookmark in the user's storage.
bool openRoom(const KivoraTest::ProsodyServer &server, KivoraTest::ScriptedPeer *host, const QString &room)
{
    const auto hostAccount = server.account(QString::fromLatin1(roomHostName));
    if (!host->start(hostAccount.jid() + QStringLiteral("/room"), hostAccount.password, demoScript("demoroom.py"),
            loginTimeoutMs)
        || !host->call(QStringLiteral("open"),
            { { QStringLiteral("room"), room }, { QStringLiteral("nick"), QStringLiteral("Robin") },
                { QStringLiteral("name"), QStringLiteral("Kivora lounge") } },
            loginTimeoutMs)) {
        say(QStringLiteral("the room %1 could not be opened").arg(room));
        return false;
    }
    const auto user = server.account(QString::fromLatin1(userName));
    KivoraTest::ScriptedPeer setup(server);
    if (!setup.start(
            user.jid() + QStringLiteral("/setup"), user.password, QString::fromLatin1(bookmarkScript), loginTimeoutMs)
        || !setup.call(QStringLiteral("bookmark"),
            { { QStringLiteral("room"), room }, { QStringLiteral("name"), QStringLiteral("Kivora lounge") },
                { QStringLiteral("nick"), QString::fromLatin1(userNick) } },
            loginTimeoutMs)) {
        say(QStringLiteral("the room %1 could not be bookmarked").arg(room));
        return false;
    }
    return true;
}

// The plug-ins built beside the program, switched on for the demo: all but OpenPGP, for
// which no contact of the demo has a key and whose gpg-agent would outlive the demo.
QList<DemoPlugin> demoPlugins(const QString &program)
{
    QList<DemoPlugin> plugins = DemoProfile::pluginsIn(QFileInfo(program).absolutePath() + QStringLiteral("/plugins"));
    plugins.removeIf([](const DemoPlugin &plugin) { return plugin.shortName == QLatin1String("openpgp"); });
    return plugins;
}

// Qt's stand-in for a missing runtime folder is a shared one in temp, where kivora's
// instance locks would stay behind: the demo brings a private one instead, gone with it.
bool provideRuntimeFolder(std::optional<QTemporaryDir> *folder)
{
    if (qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"))
        return true;
    folder->emplace(QDir::tempPath() + QStringLiteral("/kivora-runtime-XXXXXX"));
    if (!(*folder)->isValid()
        || !QFile::setPermissions((*folder)->path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return false;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName((*folder)->path()));
    return true;
}

bool bringOnline(DemoPeer *peer, const KivoraTest::ProsodyServer::Account &account, const QString &resource = QString())
{
    QString failure;
    const QMetaObject::Connection watch
        = QObject::connect(peer, &DemoPeer::failed, peer, [&failure](const QString &reason) { failure = reason; });
    peer->login(XMPP::Jid(account.jid()).withResource(resource), account.password);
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
    parser.addOption({ QStringLiteral("debug"), QStringLiteral("Debug lines of the demo's peers and of kivora.") });
    parser.addPositionalArgument(QStringLiteral("args"), QStringLiteral("More arguments for kivora."));
    parser.process(app);
    // The contact's session runs the program's own XMPP library here: its lines follow
    // the program's rules.
    const bool debug = parser.isSet(QStringLiteral("debug"));
    ProgramLogging::apply(debug);
    const QString program = parser.isSet(QStringLiteral("kivora"))
        ? parser.value(QStringLiteral("kivora"))
        : QCoreApplication::applicationDirPath() + QStringLiteral("/kivora");
    if (!QFileInfo(program).isExecutable()) {
        say(QStringLiteral("%1 is not there; build it first").arg(program));
        return 2;
    }

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return 2;
    // Made before everything it serves, so that it goes after all of them.
    std::optional<QTemporaryDir> runtimeFolder;
    if (!provideRuntimeFolder(&runtimeFolder)) {
        say(QStringLiteral("cannot create a runtime folder in %1").arg(QDir::tempPath()));
        return 1;
    }
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    // Before kivora, so that it ends after kivora has logged off.
    DemoSessionBus sessionBus;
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

    QString busError;
    if (!sessionBus.start(&busError))
        say(QStringLiteral("no session bus (%1); kivora runs without one").arg(busError));

    KivoraTest::ProsodyServer server(
        { QString::fromLatin1(userName), QString::fromLatin1(contactName), QString::fromLatin1(roomHostName) });
    // The privacy lists of Options and the contact menu's Block stand on these.
    server.enableModule(QStringLiteral("privacy_lists"));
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
    echo.takeFiles();
    echo.takeWhiteboards();
    {
        DemoPeer you(server.host(), server.c2sPort(), server.caCertificatePem());
        // A session named for what it does, beside "omemo" and "call": the one a game
        // invitation goes to.
        if (!bringOnline(&echo, contact, QStringLiteral("chat")) || !bringOnline(&you, user))
            return 1;
        you.addContact(XMPP::Jid(contact.jid()), QString::fromLatin1(contactRosterName));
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

    const QString room = QString::fromLatin1(roomNode) + QLatin1Char('@') + server.mucDomain();
    KivoraTest::ScriptedPeer roomHost(server);
    if (!openRoom(server, &roomHost, room))
        return stopRequested ? 0 : 1;
    // The contact's OMEMO device, in a session of its own; the game it hands to the contact.
    KivoraTest::ScriptedPeer echoOmemo(server);
    playEncryptedGames(&echo, &echoOmemo);
    // Whatever the device could not answer is told, so that a silent contact is explained.
    QObject::connect(&echoOmemo, &KivoraTest::ScriptedProcess::eventReceived, &app,
        [](const QString &name, const QJsonObject &data) {
            if (name == QLatin1String("undecryptable") || name == QLatin1String("unanswered")
                || name == QLatin1String("error"))
                say(QStringLiteral("the OMEMO device of the contact: %1 %2")
                        .arg(name, QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))));
        });
    if (!echoOmemo.start(
            contact.jid() + QStringLiteral("/omemo"), contact.password, demoScript("demoomemo.py"), loginTimeoutMs)) {
        if (!stopRequested)
            say(QStringLiteral("the OMEMO device of %1 did not start").arg(contact.jid()));
        return stopRequested ? 0 : 1;
    }

    // The contact's phone, in a session of its own that answers every call.
    KivoraTest::ScriptedPeer echoCall(server);
    QObject::connect(
        &echoCall, &KivoraTest::ScriptedProcess::eventReceived, &app, [](const QString &name, const QJsonObject &data) {
            if (name == QLatin1String("error"))
                say(QStringLiteral("the phone of the contact: %1")
                        .arg(QString::fromUtf8(QJsonDocument(data).toJson(QJsonDocument::Compact))));
        });
    if (!echoCall.start(
            contact.jid() + QStringLiteral("/call"), contact.password, demoScript("democall.py"), loginTimeoutMs)) {
        if (!stopRequested)
            say(QStringLiteral("the phone of %1 did not start").arg(contact.jid()));
        return stopRequested ? 0 : 1;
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
        || !DemoProfile::write(dataDir, QString::fromLatin1(profileName), account, demoPlugins(program),
            server.caCertificatePem(), &error)) {
        say(error.isEmpty() ? QStringLiteral("cannot create a temporary folder") : error);
        return 1;
    }

    kivora.setProcessChannelMode(QProcess::ForwardedChannels);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("KIVDATADIR"), dataDir);
    kivora.setProcessEnvironment(environment);
    QStringList arguments { QStringLiteral("--profile=%1").arg(QString::fromLatin1(profileName)) };
    if (debug)
        arguments += QStringLiteral("--debug");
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
    say(QStringLiteral("server on %1:%2, you are %3: double-click %4 to chat, send files, call or play; "
                       "Robin talks in the room. Ctrl+C or Quit ends it all.")
            .arg(server.host())
            .arg(server.c2sPort())
            .arg(user.jid(), QString::fromLatin1(contactRosterName)));
    if (!stopRequested) {
        kivora.start(program, arguments);
        app.exec();
    }

    echoCall.stop();
    echoOmemo.stop();
    roomHost.stop();
    echo.logout();
    server.stop();
    sessionBus.stop();
    say(QStringLiteral("stopped; %1 removed").arg(home.path()));
    return exitCode;
}
