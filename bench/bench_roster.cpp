// Login and roster against the private prosody of tests/support: for rosters of several
// sizes, the time from connecting to the complete roster (TLS, SCRAM, bind, roster), the
// roster alone, the memory it adds and the longest time the event loop did not run.
// With "replay" first, a child process plays the server instead over loopback (PLAIN
// login, bind, then the roster reply as prosody words it, made up front), so that the
// figures are the client's alone. With "console", an XML console listens to the session,
// as the application's account always does.
// Run by hand: bin/bench_roster [replay] [console] [runs] [items ...]   (default 3 runs of 1001 1000 10000)
#include "processmemory.h"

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

#include <QtCore/QRegularExpression>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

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

// The roster reply as prosody sends it for the roster written by writeRoster().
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

// A server played by a child process, so that neither its work nor its buffers count
// toward the client's figures: PLAIN login, bind, then the roster in 64 KiB writes.
class ReplayServer {
public:
    explicit ReplayServer(int count)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(m_listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_child = ::fork();
        if (m_child == 0) {
            run(count);
            ::_exit(0);
        }
    }

    ~ReplayServer()
    {
        ::close(m_listener);
        ::kill(m_child, SIGTERM);
        ::waitpid(m_child, nullptr, 0);
    }

    quint16 port() const { return m_port; }

private:
    void run(int count)
    {
        const QByteArray header = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                  "xmlns:stream='http://etherx.jabber.org/streams' from='localhost' id='r1' "
                                  "version='1.0'>";
        const QByteArray to = "roster@localhost/bench";
        // Made before the client asks, as prosody has it at hand.
        const QByteArray head = "<iq type='result' id='";
        QByteArray body = rosterReply("ID", to, count);
        m_socket = ::accept(m_listener, nullptr, nullptr);
        const QRegularExpression streamOpen(QStringLiteral("<stream:stream[^>]*>"));
        waitFor(streamOpen);
        sendAll(header
            + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
              "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
        waitFor(QRegularExpression(QStringLiteral("</auth>")));
        sendAll("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
        waitFor(streamOpen);
        sendAll(header + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
        const QString bindId
            = waitFor(QRegularExpression(QStringLiteral("<iq[^>]*id=[\"']([^\"']+)[\"'][\\s\\S]*</iq>")));
        sendAll("<iq type='result' id='" + bindId.toUtf8() + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>"
            + to + "</jid></bind></iq>");
        const QString rosterId = waitFor(QRegularExpression(
            QStringLiteral("<iq[^>]*id=[\"']([^\"']+)[\"'][^>]*>\\s*<query xmlns=[\"']jabber:iq:roster")));
        body.replace(QByteArray(head + "ID'"), QByteArray(head + rosterId.toUtf8() + "'"));
        for (qsizetype at = 0; at < body.size(); at += 65536)
            sendAll(body.mid(at, 65536));
        ::pause();
    }

    QString waitFor(const QRegularExpression &pattern)
    {
        while (true) {
            const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(m_in));
            if (m.hasMatch()) {
                m_in.clear();
                return m.captured(1);
            }
            char buf[4096];
            const ssize_t n = ::recv(m_socket, buf, sizeof buf, 0);
            if (n <= 0)
                ::_exit(1);
            m_in.append(buf, int(n));
        }
    }

    void sendAll(const QByteArray &bytes)
    {
        for (qsizetype at = 0; at < bytes.size();) {
            const ssize_t n = ::send(m_socket, bytes.constData() + at, size_t(bytes.size() - at), MSG_NOSIGNAL);
            if (n <= 0)
                return;
            at += n;
        }
    }

    int m_listener = -1;
    int m_socket = -1;
    pid_t m_child = -1;
    quint16 m_port = 0;
    QByteArray m_in;
};

struct Account {
    QString host;
    quint16 port = 0;
    QString domain;
    QString user;
    QString password;
    bool tls = true;
    bool console = false;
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
    } else {
        std::printf(
            "%d runs each, medians (PLAIN + bind + a replayed roster reply over loopback: the client's share)\n", runs);
    }

    for (int size : sizes) {
        QList<qint64> loginMs, rosterMs, stallMs;
        QList<long> addedKiB;
        int items = 0;
        for (int r = 0; r < runs; ++r) {
            Run run;
            if (replay) {
                ReplayServer replayServer(size);
                run = login({ QStringLiteral("127.0.0.1"), replayServer.port(), QStringLiteral("localhost"),
                    QStringLiteral("roster"), QStringLiteral("secret"), false, console });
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
        }
        std::printf("%6d items: login %5lld ms  roster %5lld ms  longest stall %4lld ms  memory +%6.1f MiB  (%d "
                    "received)\n",
            size, median(loginMs), median(rosterMs), median(stallMs), median(addedKiB) / 1024.0, items);
        std::fflush(stdout);
    }
    if (console)
        std::printf("(an XML console listened)\n");
    return 0;
}
