// Login and roster against the private prosody of tests/support: for rosters of several
// sizes, the time from connecting to the complete roster (TLS, SCRAM, bind, roster), the
// roster alone, the memory it adds and the longest time the event loop did not run.
// Run by hand: bin/bench_roster [runs] [items ...]   (default 3 runs of 1001 1000 10000)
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

long statusKiB(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').first().toLong();
    return -1;
}

void resetPeakRss()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// Prosody's file names: every byte but letters and digits as %xx.
QString prosodyName(const QString &name)
{
    QString out;
    for (const char c : name.toUtf8()) {
        if (QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// A roster of count contacts in ten groups, in prosody's own storage.
bool writeRoster(const KivoraTest::ProsodyServer &server, const QString &user, int count)
{
    const QString folder = QStringLiteral("%1/%2/roster").arg(server.dataDirectory(), prosodyName(server.domain()));
    QDir().mkpath(folder);
    QFile f(QStringLiteral("%1/%2.dat").arg(folder, prosodyName(user)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray lua = "return {\n[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        lua += "[\"contact" + n + "@example.net\"] = { [\"subscription\"] = \"both\"; [\"name\"] = \"Contact " + n
            + "\"; [\"groups\"] = { [\"Group " + QByteArray::number(i % 10) + "\"] = true; }; };\n";
    }
    lua += "};\n";
    return f.write(lua) == lua.size();
}

struct Run {
    qint64 loginMs = -1;
    qint64 rosterMs = -1;
    qint64 stallMs = 0;
    long addedKiB = 0;
    int items = 0;
};

Run login(const KivoraTest::ProsodyServer &server, const QString &user)
{
    Run run;
    // What earlier runs freed goes back first, so the growth is this run's own.
    malloc_trim(0);
    resetPeakRss();
    const long before = statusKiB("VmRSS:");

    XMPP::AdvancedConnector connector;
    connector.setManualHost(server.host(), server.c2sPort());
    QCA::TLS tls;
    XMPP::QCATLSHandler handler(&tls);
    handler.enableXmppCertificateCheck(true);
    XMPP::ClientStream stream(&connector, &handler);
    stream.setAllowPlain(XMPP::ClientStream::NoAllowPlain);
    QObject::connect(&handler, &XMPP::QCATLSHandler::tlsHandshaken, [&]() {
        if (handler.certMatchesHostname())
            handler.continueAfterHandshake();
    });
    const QString password = server.account(user).password;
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
    QElapsedTimer timer;
    QElapsedTimer rosterTimer;
    QObject::connect(&stream, &XMPP::ClientStream::authenticated, [&]() {
        const XMPP::Jid bound = stream.jid();
        client.start(bound.domain(), bound.node(), password, bound.resource());
        rosterTimer.start();
        client.rosterRequest();
    });
    QObject::connect(&client, &XMPP::Client::rosterRequestFinished, [&](bool ok, int, const QString &) {
        run.loginMs = timer.elapsed();
        run.rosterMs = rosterTimer.elapsed();
        run.items = ok ? int(client.roster().size()) : -1;
        done = true;
    });

    // A timer due every millisecond: the largest gap between two firings is the longest
    // the application could not react.
    QElapsedTimer sinceTick;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(1);
    QObject::connect(&tick, &QTimer::timeout, [&]() { run.stallMs = qMax(run.stallMs, sinceTick.restart()); });

    timer.start();
    sinceTick.start();
    tick.start();
    client.connectToServer(&stream, XMPP::Jid(user, server.domain(), QStringLiteral("bench")));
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
    const int runs = argc > 1 ? qMax(1, atoi(argv[1])) : 3;
    QList<int> sizes;
    for (int i = 2; i < argc; ++i)
        sizes += atoi(argv[i]);
    if (sizes.isEmpty())
        sizes = { 1001, 1000, 10000 };

    QStringList users;
    for (int size : sizes)
        users += QStringLiteral("roster%1").arg(size);
    users.removeDuplicates();
    KivoraTest::ProsodyServer server(users);
    for (int size : sizes) {
        if (!writeRoster(server, QStringLiteral("roster%1").arg(size), size)) {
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
    for (int size : sizes) {
        QList<qint64> loginMs, rosterMs, stallMs;
        QList<long> addedKiB;
        int items = 0;
        for (int r = 0; r < runs; ++r) {
            const Run run = login(server, QStringLiteral("roster%1").arg(size));
            loginMs += run.loginMs;
            rosterMs += run.rosterMs;
            stallMs += run.stallMs;
            addedKiB += run.addedKiB;
            items = run.items;
        }
        std::printf("%6d items: login %5lld ms  roster %5lld ms  longest stall %4lld ms  memory +%6.1f MiB  (%d "
                    "received)\n",
            size, median(loginMs), median(rosterMs), median(stallMs), median(addedKiB) / 1024.0, items);
        std::fflush(stdout);
    }
    return 0;
}
