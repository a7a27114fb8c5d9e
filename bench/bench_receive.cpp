// Receive-path throughput: streams of messages over a loopback socket, each read three
// or four ways in one run, each printing messages per second and peak memory:
//  - tokeniser: a bare QXmlStreamReader, the ceiling;
//  - receive path: StreamParser -> Stanza -> XMPP::Client's message push task ->
//    messageReceived, over a minimal stream that only parses;
//  - full path: the same through ClientStream (PLAIN login and bind first) and Client;
//  - program path (when built with the tests): the receive path of the session a
//    KivAccount makes, with what the account installs on it (its encryption handler, the
//    plug-in manager's stanza watcher, its tasks and subscribers), up to messageReceived.
// Three streams: chat (one-to-one messages from one peer), carbons (mostly copies of the
// own other resource's conversations, each a message forwarded inside a message) and
// rooms (group chat messages from hundreds of occupants of several rooms).
// The feeder runs in a child process on another core than the reader (when the reader
// is pinned, say with taskset -c N), so that only reading is measured, the same way for
// all three readers.
// Run by hand: bin/bench_receive [messages ...]   (default 20000 100000); BENCH_PLUGINS=omemo
// switches that plug-in on for the program path.
#include "processmemory.h"

#include <advancedconnector.h>
#include <bytestream.h>
#include <carbonsmanager.h>
#include <client.h>
#include <clientstream.h>
#include <message.h>
#include <streamparser.h>

#ifdef KIVORA_BENCH_PROGRAM_PATH
#include <contactupdatesmanager.h>
#include <dtls.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <kivoptions.h>
#include <pluginmanager.h>
#include <testenvironment.h>
#include <useraccount.h>

#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#endif

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QQueue>
#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>
#include <QtNetwork/QTcpSocket>
#include <QtXml/QDomDocument>

#include <arpa/inet.h>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Lets each phase report its own peak, without what earlier phases left to the allocator.
void resetPhasePeak()
{
    malloc_trim(0);
    resetPeakRss();
}

const QByteArray serverHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                "xmlns:stream='http://etherx.jabber.org/streams' from='localhost' "
                                "id='b1' version='1.0'>";

enum class Kind { Chat, Carbons, Rooms };

const char *kindName(Kind kind)
{
    switch (kind) {
    case Kind::Chat:
        return "chat";
    case Kind::Carbons:
        return "carbons";
    case Kind::Rooms:
        return "rooms";
    }
    return "";
}

constexpr int roomCount = 8;
constexpr int occupantsPerRoom = 250;

QByteArray roomJid(int room)
{
    return "room" + QByteArray::number(room) + "@conference.localhost";
}

// An offline message as a server delivers it after login: body, chat state, delay
// stamp and archive id.
QByteArray chatMessage(int i)
{
    const int sec = i % 60;
    const int min = (i / 60) % 60;
    const int hour = (i / 3600) % 24;
    const QByteArray stamp = QStringLiteral("2026-03-29T%1:%2:%3.%4Z")
                                 .arg(hour, 2, 10, QLatin1Char('0'))
                                 .arg(min, 2, 10, QLatin1Char('0'))
                                 .arg(sec, 2, 10, QLatin1Char('0'))
                                 .arg(i % 1000, 3, 10, QLatin1Char('0'))
                                 .toLatin1();
    const QByteArray n = QByteArray::number(i);
    return "<message from='bob@localhost/phone' to='alice@localhost/bench' type='chat' id='m" + n
        + "' xml:lang='en'><body>Hello there, this is message number " + n
        + " &amp; some text to make it a little longer</body>"
          "<active xmlns='http://jabber.org/protocol/chatstates'/>"
          "<delay xmlns='urn:xmpp:delay' from='localhost' stamp='"
        + stamp + "'/><stanza-id xmlns='urn:xmpp:sid:0' by='alice@localhost' id='s" + n + "'/></message>";
}

// Four in five messages are copies of what the own phone sent or received, from and to
// a handful of contacts and their devices.
QByteArray carbonMessage(int i)
{
    if (i % 5 == 4)
        return chatMessage(i);
    const QByteArray n = QByteArray::number(i);
    const QByteArray contact = "contact" + QByteArray::number(i % 7) + "@localhost/device" + QByteArray::number(i % 3);
    const bool sent = i % 2 == 0;
    const QByteArray inner = "<message xmlns='jabber:client' from='" + (sent ? "alice@localhost/phone" : contact)
        + "' to='" + (sent ? contact : "alice@localhost/phone") + "' type='chat' id='c" + n
        + "'><body>Copy of message number " + n + " &amp; some text to make it a little longer</body>"
        + "<active xmlns='http://jabber.org/protocol/chatstates'/></message>";
    return "<message from='alice@localhost' to='alice@localhost/bench' type='chat'><"
        + QByteArray(sent ? "sent" : "received") + " xmlns='urn:xmpp:carbons:2'><forwarded xmlns='urn:xmpp:forward:0'>"
        + inner + "</forwarded></" + QByteArray(sent ? "sent" : "received") + "></message>";
}

// Group chat in several rooms, each message from one of hundreds of occupants.
QByteArray roomMessage(int i)
{
    const QByteArray n = QByteArray::number(i);
    const int room = i % roomCount;
    const int occupant = (i * 7919 + i / roomCount) % occupantsPerRoom;
    return "<message from='" + roomJid(room) + "/Occupant " + QByteArray::number(occupant)
        + "' to='alice@localhost/bench' type='groupchat' id='g" + n + "'><body>Room message number " + n
        + " &amp; some text to make it a little longer</body><stanza-id xmlns='urn:xmpp:sid:0' by='" + roomJid(room)
        + "' id='r" + n + "'/></message>";
}

QByteArray message(Kind kind, int i)
{
    switch (kind) {
    case Kind::Chat:
        return chatMessage(i);
    case Kind::Carbons:
        return carbonMessage(i);
    case Kind::Rooms:
        return roomMessage(i);
    }
    return QByteArray();
}

// What the server sends before the messages: the own presence in each room joined.
QByteArray prelude(Kind kind)
{
    if (kind != Kind::Rooms)
        return QByteArray();
    QByteArray out;
    for (int room = 0; room < roomCount; ++room)
        out += "<presence from='" + roomJid(room)
            + "/alice' to='alice@localhost/bench'><x xmlns='http://jabber.org/protocol/muc#user'>"
              "<item affiliation='member' role='participant'/><status code='110'/></x></presence>";
    return out;
}

// The session as an account sets it up for the stream: carbons on, rooms joined.
void prepare(XMPP::Client &client, Kind kind)
{
    if (kind == Kind::Carbons)
        client.carbonsManager()->setEnabled(true);
    if (kind == Kind::Rooms) {
        for (int room = 0; room < roomCount; ++room)
            client.groupChatJoin(
                QStringLiteral("conference.localhost"), QStringLiteral("room%1").arg(room), QStringLiteral("alice"));
    }
}

// Moves the calling process off the reader's core, when the reader is pinned to one.
void leaveReaderCore()
{
    cpu_set_t reader;
    if (::sched_getaffinity(0, sizeof reader, &reader) != 0 || CPU_COUNT(&reader) != 1)
        return;
    cpu_set_t others;
    CPU_ZERO(&others);
    const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
    for (int cpu = 0; cpu < cpus && cpu < CPU_SETSIZE; ++cpu)
        if (!CPU_ISSET(cpu, &reader))
            CPU_SET(cpu, &others);
    if (CPU_COUNT(&others) > 0)
        ::sched_setaffinity(0, sizeof others, &others);
}

// The server side, in a child process so that neither the stream it makes up front nor
// its buffers count toward the reader's time or memory: optionally lets alice log in,
// then writes the messages in 64 KiB writes.
class Feeder {
public:
    Feeder(Kind kind, int count, bool login)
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
        int ready[2];
        if (::pipe(ready) != 0)
            qFatal("pipe");
        m_child = ::fork();
        if (m_child == 0) {
            ::close(ready[0]);
            leaveReaderCore();
            QByteArray stream = prelude(kind);
            for (int i = 0; i < count; ++i)
                stream += message(kind, i);
            char c = 1;
            if (::write(ready[1], &c, 1) != 1)
                ::_exit(1);
            run(login, stream);
            ::_exit(0);
        }
        ::close(ready[1]);
        char c;
        if (::read(ready[0], &c, 1) != 1)
            qFatal("feeder");
        ::close(ready[0]);
    }

    ~Feeder()
    {
        ::close(m_listener);
        ::kill(m_child, SIGTERM);
        ::waitpid(m_child, nullptr, 0);
    }

    quint16 port() const { return m_port; }

private:
    void run(bool login, const QByteArray &stream)
    {
        m_socket = ::accept(m_listener, nullptr, nullptr);
        if (login) {
            const QRegularExpression header(QStringLiteral("<stream:stream[^>]*>"));
            waitFor(header);
            sendAll(serverHeader
                + "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                  "<mechanism>PLAIN</mechanism></mechanisms></stream:features>");
            waitFor(QRegularExpression(QStringLiteral("</auth>")));
            sendAll("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>");
            waitFor(header);
            sendAll(
                serverHeader + "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></stream:features>");
            const QString iq
                = waitFor(QRegularExpression(QStringLiteral("<iq[^>]*id=[\"']([^\"']+)[\"'][\\s\\S]*</iq>")));
            sendAll("<iq type='result' id='" + iq.toUtf8()
                + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>alice@localhost/bench</jid></bind></iq>");
        } else {
            sendAll(serverHeader);
        }
        for (qsizetype at = 0; at < stream.size(); at += 65536)
            sendAll(stream.mid(at, 65536));
        // Stay until the reader is done with it.
        ::pause();
    }

    // Reads until the pattern matches what came in since the last match; returns its
    // first capture.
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
                return QString();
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

// The session's view of a stream that only parses: what ClientStream does on reading,
// without login, stream management or the console.
class ParsingStream : public XMPP::Stream {
public:
    explicit ParsingStream(QTcpSocket *socket)
        : m_socket(socket)
    {
        connect(socket, &QTcpSocket::readyRead, this, &ParsingStream::readSocket);
    }

    QDomDocument &doc() const override { return m_doc; }
    QString baseNS() const override { return QStringLiteral("jabber:client"); }
    bool stanzaAvailable() const override { return !m_incoming.isEmpty(); }
    XMPP::Stanza read() override { return m_incoming.isEmpty() ? XMPP::Stanza() : m_incoming.dequeue(); }
    void write(const XMPP::Stanza &) override { }

private:
    void readSocket()
    {
        m_parser.appendData(m_socket->readAll());
        for (XMPP::StreamParser::Event e = m_parser.readNext(); !e.isNull(); e = m_parser.readNext()) {
            if (e.type() == XMPP::StreamParser::Event::Element) {
                m_incoming.enqueue(createStanza(e.parsedElement()));
                // Each stanza as soon as it is parsed, as ClientStream hands them on.
                emit readyRead();
            } else if (e.type() == XMPP::StreamParser::Event::Error) {
                qFatal("parse error");
            }
        }
    }

    QTcpSocket *m_socket;
    mutable QDomDocument m_doc;
    XMPP::StreamParser m_parser;
    QQueue<XMPP::Stanza> m_incoming;
};

// Reads of the size a busy socket delivers; kept fixed so figures compare across runs.
constexpr qint64 readLimit = 256 * 1024;

struct Result {
    int messages = 0;
    qint64 ms = 0;
    long peakKiB = 0;
    double rate() const { return messages * 1000.0 / qMax<qint64>(1, ms); }
};

bool waitFor(const std::function<bool()> &done)
{
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > 600000)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    return true;
}

Result runTokeniser(Kind kind, int count)
{
    resetPhasePeak();
    Feeder feeder(kind, count, false);
    Result r;
    QTcpSocket socket;
    socket.setReadBufferSize(readLimit);
    QXmlStreamReader reader;
    QElapsedTimer timer;
    int depth = 0;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() {
        reader.addData(socket.readAll());
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType t = reader.readNext();
            if (t == QXmlStreamReader::StartElement) {
                ++depth;
            } else if (t == QXmlStreamReader::EndElement) {
                // Top-level messages only: a carbon's inner one is part of its carrier.
                if (--depth == 1 && reader.name() == QLatin1String("message"))
                    ++r.messages;
            }
        }
    });
    timer.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), feeder.port());
    waitFor([&]() { return r.messages >= count; });
    r.ms = timer.elapsed();
    r.peakKiB = peakRssKiB();
    return r;
}

Result runReceivePath(Kind kind, int count)
{
    resetPhasePeak();
    Feeder feeder(kind, count, false);
    Result r;
    QTcpSocket socket;
    socket.setReadBufferSize(readLimit);
    ParsingStream stream(&socket);
    XMPP::Client client;
    client.setStream(&stream);
    client.start(QStringLiteral("localhost"), QStringLiteral("alice"), QString(), QStringLiteral("bench"));
    prepare(client, kind);
    QObject::connect(&client, &XMPP::Client::messageReceived, [&](const XMPP::Message &) { ++r.messages; });
    QElapsedTimer timer;
    timer.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), feeder.port());
    waitFor([&]() { return r.messages >= count; });
    r.ms = timer.elapsed();
    r.peakKiB = peakRssKiB();
    return r;
}

Result runFullPath(Kind kind, int count)
{
    resetPhasePeak();
    Feeder feeder(kind, count, true);
    Result r;
    XMPP::AdvancedConnector connector;
    connector.setManualHost(QStringLiteral("127.0.0.1"), feeder.port());
    XMPP::ClientStream stream(&connector);
    stream.setAllowPlain(XMPP::ClientStream::AllowPlain);
    QObject::connect(&stream, &XMPP::ClientStream::needAuthParams, [&](bool user, bool pass, bool) {
        if (user)
            stream.setUsername(QStringLiteral("alice"));
        if (pass)
            stream.setPassword(QStringLiteral("secret"));
        stream.continueAfterParams();
    });
    QObject::connect(&stream, &XMPP::ClientStream::warning, [&](int) { stream.continueAfterWarning(); });
    bool failed = false;
    QObject::connect(&stream, &XMPP::Stream::error, [&](int e) {
        std::fprintf(
            stderr, "stream error %d, condition %d %s\n", e, stream.errorCondition(), qPrintable(stream.errorText()));
        failed = true;
    });
    if (qEnvironmentVariableIsSet("BENCH_WIRE")) {
        QObject::connect(&stream, &XMPP::ClientStream::outgoingXml,
            [](const QString &t) { std::fprintf(stderr, "C: %s\n", qPrintable(t.left(300))); });
        QObject::connect(&stream, &XMPP::ClientStream::incomingXml,
            [](const QString &t) { std::fprintf(stderr, "S: %s\n", qPrintable(t.left(300))); });
    }
    XMPP::Client client;
    client.start(QStringLiteral("localhost"), QStringLiteral("alice"), QString(), QStringLiteral("bench"));
    QElapsedTimer timer;
    QObject::connect(&client, &XMPP::Client::messageReceived, [&](const XMPP::Message &) { ++r.messages; });
    // From the end of SASL: bind and the messages.
    QObject::connect(&stream, &XMPP::ClientStream::authenticated, [&]() {
        prepare(client, kind);
        if (ByteStream *bs = connector.stream()) {
            for (QTcpSocket *socket : bs->findChildren<QTcpSocket *>())
                socket->setReadBufferSize(readLimit);
        }
        timer.start();
    });
    client.connectToServer(&stream, XMPP::Jid(QStringLiteral("alice@localhost/bench")));
    waitFor([&]() { return failed || r.messages >= count; });
    r.ms = timer.elapsed();
    r.peakKiB = peakRssKiB();
    return r;
}

#ifdef KIVORA_BENCH_PROGRAM_PATH
Result runProgramPath(Kind kind, int count)
{
    resetPhasePeak();
    Feeder feeder(kind, count, false);
    Result r;
    QTcpSocket socket;
    socket.setReadBufferSize(readLimit);
    ParsingStream stream(&socket);
    // The account as the program makes it, with the program's plug-in hooks.
    PluginManager plugins;
    TestEnvironment environment;
    environment.hooks = plugins.accountHooks();
    new ContactUpdatesManager(&environment);
    auto *contactList = new KivContactList(&environment, &environment);
    UserAccount record;
    record.id = QStringLiteral("bench-alice");
    record.name = QStringLiteral("alice");
    record.jid = QStringLiteral("alice@localhost");
    record.resource = QStringLiteral("bench");
    record.automaticResource = false;
    auto *account = new KivAccount(record, contactList);
    // The account has the run's call key made on a worker thread, once: not while timed.
    bool keyReady = false;
    XMPP::Dtls::whenKeyReady(account, [&keyReady]() { keyReady = true; });
    waitFor([&]() { return keyReady; });
    XMPP::Client &client = *account->client();
    client.setStream(&stream);
    client.start(QStringLiteral("localhost"), QStringLiteral("alice"), QString(), QStringLiteral("bench"));
    prepare(client, kind);
    // What the account then makes of each message (queue, journal, windows) is
    // bench_messages' figure; here the count stops where the other paths' does.
    QObject::disconnect(&client, &XMPP::Client::messageReceived, nullptr, nullptr);
    QObject::connect(&client, &XMPP::Client::messageReceived, [&](const XMPP::Message &) { ++r.messages; });
    QElapsedTimer timer;
    timer.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), feeder.port());
    waitFor([&]() { return r.messages >= count; });
    r.ms = timer.elapsed();
    r.peakKiB = peakRssKiB();
    // The account's console ring took every stanza; the console prints it when it opens.
    QElapsedTimer shown;
    shown.start();
    const qsizetype lines = account->xmlRingBuffer().size();
    std::printf(
        "  console ring: %lld lines printed in %.1f ms when read\n", (long long)lines, shown.nsecsElapsed() / 1e6);
    client.setStream(nullptr);
    return r;
}

// BENCH_PLUGINS=omemo (say) switches the program's plug-ins of those short names on first.
void loadPlugins()
{
    const QByteArray names = qgetenv("BENCH_PLUGINS");
    if (names.isEmpty())
        return;
    PluginManager *manager = PluginManager::instance();
    manager->loadAutoLoadPlugins(nullptr);
    for (const QByteArray &name : names.split(',')) {
        const QString shortName = QString::fromLatin1(name);
        KivOptions::instance()->setOption(QStringLiteral("plugins.auto-load.") + shortName, true);
        std::printf("plug-in %s: %s\n", name.constData(), manager->isPluginEnabled(shortName) ? "on" : "not on");
    }
}
#endif

void print(const char *name, const Result &r, const Result &tokeniser)
{
    std::printf("  %-13s %7d msgs %7lld ms %9.0f msg/s %6.1f %% of tokeniser  peak %7.1f MiB\n", name, r.messages, r.ms,
        r.rate(), 100.0 * r.rate() / tokeniser.rate(), r.peakKiB / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
#ifdef KIVORA_BENCH_PROGRAM_PATH
    // The account wants the program's data folders and a GUI application, as in the program.
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    loadPlugins();
#else
    QCoreApplication app(argc, argv);
#endif
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts += atoi(argv[i]);
    if (counts.isEmpty())
        counts = { 20000, 100000 };

    QList<Kind> kinds;
    for (const QByteArray &name : qgetenv("BENCH_STREAMS").split(',')) {
        for (Kind k : { Kind::Chat, Kind::Carbons, Kind::Rooms })
            if (name == kindName(k))
                kinds += k;
    }
    if (kinds.isEmpty())
        kinds = { Kind::Chat, Kind::Carbons, Kind::Rooms };

    for (Kind kind : kinds) {
        std::printf("%s stream, message size %d bytes (average of the first 100)\n", kindName(kind), [kind]() {
            qsizetype total = 0;
            for (int i = 0; i < 100; ++i)
                total += message(kind, i).size();
            return int(total / 100);
        }());
        for (int count : counts) {
            std::printf("%d messages:\n", count);
            // BENCH_PATHS=receive (say) runs one path alone, for a profiler.
            const QByteArray paths = qgetenv("BENCH_PATHS");
            const auto wanted = [&paths](const char *name) {
                return paths.isEmpty() || paths.contains(name);
            };
            Result tokeniser;
            if (wanted("tokeniser")) {
                tokeniser = runTokeniser(kind, count);
                print("tokeniser", tokeniser, tokeniser);
            }
            if (wanted("receive"))
                print("receive path", runReceivePath(kind, count), tokeniser);
            if (wanted("full"))
                print("full path", runFullPath(kind, count), tokeniser);
#ifdef KIVORA_BENCH_PROGRAM_PATH
            if (wanted("program"))
                print("program path", runProgramPath(kind, count), tokeniser);
#endif
            std::fflush(stdout);
        }
    }
    return 0;
}
