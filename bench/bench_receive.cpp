// Receive-path throughput: the same stream of chat messages over a loopback socket,
// read three ways in one run, each printing messages per second and peak memory:
//  - tokeniser: a bare QXmlStreamReader, the ceiling;
//  - receive path: StreamParser -> Stanza -> XMPP::Client's message push task ->
//    messageReceived, over a minimal stream that only parses;
//  - full path: the same through ClientStream (PLAIN login and bind first) and Client.
// Run by hand: bin/bench_receive [messages ...]   (default 20000 100000)
#include "processmemory.h"

#include <advancedconnector.h>
#include <bytestream.h>
#include <client.h>
#include <clientstream.h>
#include <message.h>
#include <streamparser.h>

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

// An offline message as a server delivers it after login: body, chat state, delay
// stamp and archive id.
QByteArray message(int i)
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

// The server side, in a child process so that neither the stream it makes up front nor
// its buffers count toward the reader's time or memory: optionally lets alice log in,
// then writes the messages in 64 KiB writes.
class Feeder {
public:
    Feeder(int count, bool login)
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
            QByteArray stream;
            for (int i = 0; i < count; ++i)
                stream += message(i);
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
                m_incoming.enqueue(createStanza(e.element()));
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

Result runTokeniser(int count)
{
    resetPhasePeak();
    Feeder feeder(count, false);
    Result r;
    QTcpSocket socket;
    socket.setReadBufferSize(readLimit);
    QXmlStreamReader reader;
    QElapsedTimer timer;
    QObject::connect(&socket, &QTcpSocket::readyRead, [&]() {
        reader.addData(socket.readAll());
        while (!reader.atEnd()) {
            const QXmlStreamReader::TokenType t = reader.readNext();
            if (t == QXmlStreamReader::EndElement && reader.name() == QLatin1String("message"))
                ++r.messages;
        }
    });
    timer.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), feeder.port());
    waitFor([&]() { return r.messages >= count; });
    r.ms = timer.elapsed();
    r.peakKiB = peakRssKiB();
    return r;
}

Result runReceivePath(int count)
{
    resetPhasePeak();
    Feeder feeder(count, false);
    Result r;
    QTcpSocket socket;
    socket.setReadBufferSize(readLimit);
    ParsingStream stream(&socket);
    XMPP::Client client;
    client.setStream(&stream);
    client.start(QStringLiteral("localhost"), QStringLiteral("alice"), QString(), QStringLiteral("bench"));
    QObject::connect(&client, &XMPP::Client::messageReceived, [&](const XMPP::Message &) { ++r.messages; });
    QElapsedTimer timer;
    timer.start();
    socket.connectToHost(QStringLiteral("127.0.0.1"), feeder.port());
    waitFor([&]() { return r.messages >= count; });
    r.ms = timer.elapsed();
    r.peakKiB = peakRssKiB();
    return r;
}

Result runFullPath(int count)
{
    resetPhasePeak();
    Feeder feeder(count, true);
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

void print(const char *name, const Result &r, const Result &tokeniser)
{
    std::printf("  %-13s %7d msgs %7lld ms %9.0f msg/s %6.1f %% of tokeniser  peak %7.1f MiB\n", name, r.messages, r.ms,
        r.rate(), 100.0 * r.rate() / tokeniser.rate(), r.peakKiB / 1024.0);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts += atoi(argv[i]);
    if (counts.isEmpty())
        counts = { 20000, 100000 };

    std::printf("message size %d bytes\n", int(message(12345).size()));
    for (int count : counts) {
        std::printf("%d messages:\n", count);
        const Result tokeniser = runTokeniser(count);
        print("tokeniser", tokeniser, tokeniser);
        print("receive path", runReceivePath(count), tokeniser);
        print("full path", runFullPath(count), tokeniser);
        std::fflush(stdout);
    }
    return 0;
}
