// Login and roster against the private prosody of tests/support: for rosters of several
// sizes, the time from connecting to the complete roster (TLS, SCRAM, bind, roster), the
// roster alone, the memory it adds and the longest time the event loop did not run.
// With "replay" first, a child process plays the server instead over loopback (PLAIN
// login, bind, then the roster reply as prosody words it, made up front), so that the
// figures are the client's alone. With "console", an XML console listens to the session,
// as the application's account always does. With "presence" (replay only), the server then
// answers the client's own presence with one presence from every contact: the time until
// the session has matched the last of them to its contact, and the longest stall meanwhile.
// Run by hand: bin/bench_roster [replay [presence]] [console] [runs] [items ...]   (default 3 runs of 1001 1000 10000)
#include "processmemory.h"
#include "prosodyroster.h"
#include "replayserver.h"

#include <advancedconnector.h>
#include <client.h>
#include <clientstream.h>
#include <liveroster.h>
#include <prosodyserver.h>
#include <qcatlshandler.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtCrypto>

#include <algorithm>
#include <cstdio>
#include <malloc.h>

namespace {

struct Run {
    qint64 loginMs = -1;
    qint64 rosterMs = -1;
    qint64 stallMs = 0;
    long addedKiB = 0;
    int items = 0;
    qint64 presenceMs = -1;
    qint64 presenceStallMs = 0;
    int matched = 0;
};

// The roster reply as prosody sends it for the roster written by ProsodyRoster::writeRoster().
QByteArray rosterReply(const QByteArray &id, const QByteArray &to, int count)
{
    QByteArray out = "<iq type='result' id='" + id + "' to='" + to + "'><query xmlns='jabber:iq:roster' ver='1'>";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        out += "<item subscription='both' name='Contact " + n + "' jid='contact" + n + "@example.net'><group>Group "
            + QByteArray::number(i % 10) + "</group></item>";
    }
    return out + "</query></iq>";
}

// One available presence from every contact of rosterReply(), as a burst.
QByteArray presenceFlood(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "<presence from='contact" + QByteArray::number(i)
            + "@example.net/home'><show>away</show><priority>5</priority></presence>";
    return out;
}

// The replayed server: the login, then the roster reply to the client's request; with
// presences, the contacts' presences once the client sent its own.
ReplayServer::Script replayScript(int count, bool presences = false)
{
    const QByteArray to = "roster@localhost/bench";
    ReplayServer::Script script = ReplayServer::plainLogin("localhost", to);
    const QByteArray reply = rosterReply("ID", to, count);
    const QByteArray head = "<iq type='result' id='";
    script.append({ ReplayServer::iqRequest(QStringLiteral("<query xmlns=[\"']jabber:iq:roster")), head,
        reply.mid(head.size() + 2) });
    if (presences)
        script.append({ QRegularExpression(QStringLiteral("<presence")), presenceFlood(count), {} });
    return script;
}

struct Account {
    QString host;
    quint16 port = 0;
    QString domain;
    QString user;
    QString password;
    bool tls = true;
    bool console = false;
    int presences = 0;
};

Run login(const Account &account)
{
    Run run;
    // What earlier runs freed goes back first, so the growth is this run's own.
    malloc_trim(0);
    resetPeakRss();
    const long before = statusKiB("VmRSS:");

    XMPP::AdvancedConnector connector;
    connector.setManualHost(account.host, account.port);
    QCA::TLS tls;
    XMPP::QCATLSHandler handler(&tls);
    handler.enableXmppCertificateCheck(true);
    XMPP::ClientStream stream(&connector, account.tls ? &handler : nullptr);
    stream.setAllowPlain(account.tls ? XMPP::ClientStream::NoAllowPlain : XMPP::ClientStream::AllowPlain);
    QObject::connect(&handler, &XMPP::QCATLSHandler::tlsHandshaken, [&]() {
        if (handler.certMatchesHostname())
            handler.continueAfterHandshake();
    });
    const QString &user = account.user;
    const QString &password = account.password;
    QObject::connect(&stream, &XMPP::ClientStream::needAuthParams, [&](bool u, bool p, bool) {
        if (u)
            stream.setUsername(user);
        if (p)
            stream.setPassword(password);
        stream.continueAfterParams();
    });
    QObject::connect(&stream, &XMPP::ClientStream::warning, [&](int) { stream.continueAfterWarning(); });
    bool done = false;
    QObject::connect(&stream, &XMPP::Stream::error, [&](int e) {
        std::fprintf(stderr, "stream error %d\n", e);
        done = true;
    });

    XMPP::Client client;
    qint64 consoleChars = 0;
    if (account.console)
        QObject::connect(&client, &XMPP::Client::xmlIncoming, [&](const QString &t) { consoleChars += t.size(); });
    QElapsedTimer timer;
    QElapsedTimer rosterTimer;
    QObject::connect(&stream, &XMPP::ClientStream::authenticated, [&]() {
        const XMPP::Jid bound = stream.jid();
        client.start(bound.domain(), bound.node(), password, bound.resource());
        rosterTimer.start();
        client.rosterRequest();
    });
    QElapsedTimer presenceTimer;
    bool inPresences = false;
    int presencesSeen = 0;
    QObject::connect(&client, &XMPP::Client::rosterRequestFinished, [&](bool ok, int, const QString &) {
        run.loginMs = timer.elapsed();
        run.rosterMs = rosterTimer.elapsed();
        run.items = ok ? int(client.roster().size()) : -1;
        if (!ok || account.presences <= 0) {
            done = true;
            return;
        }
        inPresences = true;
        presenceTimer.start();
        client.setPresence(XMPP::Status(XMPP::Status::Online));
    });
    QObject::connect(&client, &XMPP::Client::resourceAvailable, [&](const XMPP::Jid &j, const XMPP::Resource &) {
        if (!inPresences || j.compare(client.jid(), false))
            return;
        if (++presencesSeen == account.presences) {
            run.presenceMs = presenceTimer.elapsed();
            inPresences = false;
            done = true;
            // Each one reached its own contact.
            for (const XMPP::LiveRosterItem &item : client.roster())
                run.matched += item.resourceList().size() == 1 ? 1 : 0;
        }
    });

    // A timer due every millisecond: the largest gap between two firings is the longest
    // the application could not react.
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&]() {
        const qint64 gap = sinceTick.restart();
        run.stallMs = qMax(run.stallMs, gap);
        if (inPresences)
            run.presenceStallMs = qMax(run.presenceStallMs, gap);
    });

    timer.start();
    sinceTick.start();
    tick.start();
    client.connectToServer(&stream, XMPP::Jid(user, account.domain, QStringLiteral("bench")));
    QElapsedTimer limit;
    limit.start();
    while (!done && limit.elapsed() < 120000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    tick.stop();
    run.addedKiB = statusKiB("VmHWM:") - before;
    client.close();
    return run;
}

template<typename T> T median(QList<T> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? T() : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCA::Initializer init;
    QStringList args = app.arguments().mid(1);
    const bool replay = !args.isEmpty() && args.first() == QLatin1String("replay");
    if (replay)
        args.removeFirst();
    const bool presences = replay && !args.isEmpty() && args.first() == QLatin1String("presence");
    if (presences)
        args.removeFirst();
    const bool console = !args.isEmpty() && args.first() == QLatin1String("console");
    if (console)
        args.removeFirst();
    const int runs = !args.isEmpty() ? qMax(1, args.takeFirst().toInt()) : 3;
    QList<int> sizes;
    for (const QString &a : std::as_const(args))
        sizes += a.toInt();
    if (sizes.isEmpty())
        sizes = { 1001, 1000, 10000 };

    QStringList users;
    for (int size : sizes)
        users += QStringLiteral("roster%1").arg(size);
    users.removeDuplicates();
    KivoraTest::ProsodyServer server(replay ? QStringList() : users);
    if (!replay) {
        for (int size : sizes) {
            if (!ProsodyRoster::writeRoster(server, QStringLiteral("roster%1").arg(size), size)) {
                std::fprintf(stderr, "cannot write the roster\n");
                return 1;
            }
        }
        QString error;
        if (!server.start(&error)) {
            std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
            return 1;
        }
        std::printf("%d runs each, medians (TLS + SCRAM + bind + roster against the private prosody)\n", runs);
    } else {
        std::printf(
            "%d runs each, medians (PLAIN + bind + a replayed roster reply over loopback: the client's share)\n", runs);
    }

    for (int size : sizes) {
        QList<qint64> loginMs, rosterMs, stallMs, presenceMs, presenceStallMs;
        QList<long> addedKiB;
        int items = 0;
        for (int r = 0; r < runs; ++r) {
            Run run;
            if (replay) {
                ReplayServer replayServer(replayScript(size, presences));
                run = login({ QStringLiteral("127.0.0.1"), replayServer.port(), QStringLiteral("localhost"),
                    QStringLiteral("roster"), QStringLiteral("secret"), false, console, presences ? size : 0 });
            } else {
                const QString user = QStringLiteral("roster%1").arg(size);
                run = login({ server.host(), server.c2sPort(), server.domain(), user, server.account(user).password,
                    true, console });
            }
            loginMs += run.loginMs;
            rosterMs += run.rosterMs;
            stallMs += run.stallMs;
            addedKiB += run.addedKiB;
            items = run.items;
            presenceMs += run.presenceMs;
            presenceStallMs += run.presenceStallMs;
            if (presences)
                std::printf("        run %d: presences matched %5lld ms  longest stall %4lld ms  (%d contacts with "
                            "their resource)\n",
                    r + 1, run.presenceMs, run.presenceStallMs, run.matched);
        }
        std::printf("%6d items: login %5lld ms  roster %5lld ms  longest stall %4lld ms  memory +%6.1f MiB  (%d "
                    "received)\n",
            size, median(loginMs), median(rosterMs), median(stallMs), median(addedKiB) / 1024.0, items);
        if (presences)
            std::printf("        %d presences: all matched %5lld ms  longest stall %4lld ms\n", size,
                median(presenceMs), median(presenceStallMs));
        std::fflush(stdout);
    }
    if (console)
        std::printf("(an XML console listened)\n");
    return 0;
}
