/*
 * Runs a real ClientStream against a scripted server that floods it, nests too deep, compresses a
 * gigabyte, breaks TLS, falls silent or stops reading, and checks how the stream ends, how long it
 * takes and how far memory grows. A test adds a script of expect and send steps per connection,
 * builds a HostileClient with small limits on the server's port, starts it and turns the event
 * loop in waitUntil() until a condition holds. Limits and handlers have to be set before start().
 * A second group follows stream management: which counts the server hears while the owner holds
 * stanzas back, and what is sent again or reported lost when a connection ends.
 */
#include "scriptedserver.h"

#include <advancedconnector.h>
#include <bsocket.h>
#include <clientstream.h>
#include <coreprotocol.h>
#include <qcatlshandler.h>
#include <testcertificateauthority.h>
#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QHash>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtNetwork/QAbstractSocket>
#include <QtTest/QTest>

#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define KIVORA_ASAN
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIVORA_ASAN
#endif
#endif
#ifdef KIVORA_ASAN
// Declared by hand, and under the guard because just the AddressSanitizer runtime provides it. GCC
// announces the sanitizer with a macro, Clang through __has_feature, which is tested in a nested
// #if since a compiler without it could not parse the call.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

using KivoraTest::ScriptedServer;
using XMPP::ClientStream;

namespace {

// The same name is the account's domain, the from of the stream header and the name in the issued
// certificate. They have to agree, as the client checks the certificate against the domain.
const QString domain = QStringLiteral("hostile.test");
// 262,144 bytes, given to the parser for both of its limits. Several tests size their input from
// it, so changing it moves those inputs along.
constexpr int parserLimit = 256 * 1024;
// Tests of a silent server accept an end between 9/10 and three times this, 450 to 1500 ms. Others
// use it the other way round, to show that something ended before the timeout could have.
constexpr int negotiationTimeoutMs = 500;
// Kept short for the test in which the server leaves a request unanswered. Tests whose script does
// not reply to <r/> for other reasons raise it, or the stream would be ended under them.
constexpr int ackTimeoutMs = 250;
// However a test ends, the process may not grow by more than this.
constexpr qint64 maxGrowth = 64 * 1024 * 1024;

const QByteArray hostileHeader = "<?xml version='1.0'?><stream:stream xmlns='jabber:client' "
                                 "xmlns:stream='http://etherx.jabber.org/streams' from='hostile.test' "
                                 "id='h1' version='1.0'>";
const QByteArray saslFeatures = "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>"
                                "<mechanism>PLAIN</mechanism></mechanisms></stream:features>";
// Offers STARTTLS and nothing else, so the client cannot log in before the connection is
// encrypted.
const QByteArray tlsFeatures = "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>"
                               "</stream:features>";
// The id has to equal that of the client's bind request, and the jid that of start(), with the
// resource hostile.
const QByteArray bindResult = "<iq type='result' id='bind_1'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'>"
                              "<jid>alice@hostile.test/hostile</jid></bind></iq>";
// Also closes the stream. Inside a stanza that is still open, this end tag matches nothing, which
// is what some rows below rely on.
const QByteArray conflictError = "<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                 "</stream:error></stream:stream>";

QRegularExpression clientHeader()
{
    // Stops at the first '>' and so takes just the opening tag. A login meets it twice without
    // TLS, and once more for a stream begun before STARTTLS.
    return QRegularExpression(QStringLiteral("<stream:stream[^>]*>"));
}

QByteArray bindFeatures(bool sm)
{
    return "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
        + QByteArray(sm ? "<sm xmlns='urn:xmpp:sm:3'/>" : "") + "</stream:features>";
}

// The server's side of STARTTLS or direct TLS, up to the end of the handshake.
ScriptedServer::Script tlsScript(bool directTls)
{
    ScriptedServer::Script s;
    // With direct TLS the handshake is the first thing on the connection, so the plain header, the
    // offer and <proceed/> are left out. In both cases the client opens a new stream inside TLS,
    // which is why the script appended afterwards begins with the client's header again.
    if (!directTls)
        s.expect(clientHeader())
            .send(hostileHeader + tlsFeatures)
            .expect(QRegularExpression(QStringLiteral("<starttls[^>]*>")))
            .send("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
    return s.startTls();
}

// A server that lets alice log in with PLAIN, thinking pauseMs before each answer, after
// what the script s already holds; tests append what follows.
ScriptedServer::Script loginScript(
    bool sm = false, bool resume = false, int pauseMs = 0, ScriptedServer::Script s = ScriptedServer::Script())
{
    // Two streams on one connection: the first offers PLAIN, the second, after the success, offers
    // the bind. The pause comes four times, before each answer, so pauseMs = 150 makes the login
    // last at least 600 ms.
    s.expect(clientHeader())
        .pause(pauseMs)
        .send(hostileHeader + saslFeatures)
        .expect("</auth>")
        .pause(pauseMs)
        .send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
        .expect(clientHeader())
        .pause(pauseMs)
        .send(hostileHeader + bindFeatures(sm))
        .expect("</iq>")
        .pause(pauseMs)
        .send(bindResult);
    // Without resume the server enables stream management but gives no id, and the client then has
    // nothing to resume with when the connection drops.
    if (sm)
        s.expect(QRegularExpression(QStringLiteral("<enable[^>]*>")))
            .send(resume ? "<enabled xmlns='urn:xmpp:sm:3' id='resume-1' resume='true'/>"
                         : "<enabled xmlns='urn:xmpp:sm:3'/>");
    return s;
}

// AddressSanitizer keeps freed blocks in quarantine, which swells the resident size
// without any growth of ours; there the live heap is what tells.
// Like QTest::qWaitFor, without its 10 ms naps: every exchange with the scripted server
// would pay them.
template<typename Predicate> bool waitUntil(Predicate done, int timeoutMs)
{
    // Tried before any event is handled, so a condition that already holds costs no turn of the
    // event loop.
    if (done())
        return true;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer tick;
    // The condition is polled from a 1 ms timer while the loop runs, so the client and the server
    // of the test make progress in between. It is called many times, and some callers sample
    // memory in it.
    QObject::connect(&tick, &QTimer::timeout, &loop, [&]() {
        if (done() || clock.elapsed() > timeoutMs)
            loop.quit();
    });
    tick.start(1);
    loop.exec();
    // Asked once more after the loop ends, so a timeout is told from success by the condition
    // itself and not by why the loop stopped.
    return done();
}

// The second field of statm counts resident pages: 1200 pages of 4096 bytes make 4,915,200 bytes.
// Where the file cannot be opened the result is 0 before and after, the growth is 0 and the memory
// bounds then hold by themselves.
qint64 residentBytes()
{
#ifdef KIVORA_ASAN
    return qint64(__sanitizer_get_current_allocated_bytes());
#else
    QFile f(QStringLiteral("/proc/self/statm"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    return f.readAll().split(' ').value(1).toLongLong() * sysconf(_SC_PAGESIZE);
#endif
}

// The highest resident size since resetPeakResident(), 0 where it is not known: what
// one call allocates and frees again escapes any sampling between events.
void resetPeakResident()
{
    // Writing 5 sets the kernel's peak mark back to the current size. If that fails, the mark
    // still covers the whole life of the process, so the growth can come out too large but not too
    // small.
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

qint64 peakResidentBytes()
{
#ifdef KIVORA_ASAN
    // The caller takes the larger of this and the sampled peak, so 0 leaves the sampled value in
    // force.
    return 0;
#else
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The line reads like 'VmHWM:   12345 kB'. mid(6) cuts the label, trimmed() the padding, and
    // the first word times 1024 gives 12,641,280 bytes.
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() * 1024;
    return 0;
#endif
}

// The client side as an account sets it up, with small limits and timeouts.
struct HostileClient {
    // StartTls begins in plain text and upgrades; DirectTls encrypts from the first byte. The
    // server's script has to be of the same kind, or both sides wait for each other.
    enum class Security { None, StartTls, DirectTls };

    // A member, not a pointer: it is destroyed after the destructor's body and so outlives the
    // stream that works through it.
    XMPP::AdvancedConnector connector;
    // Stays null without TLS, as does handler, and the stream is then built with a null handler.
    QCA::TLS *tls = nullptr;
    XMPP::QCATLSHandler *handler = nullptr;
    ClientStream *stream = nullptr;
    // A list and not a flag, so that a test can demand exactly one error: comparing with a single
    // entry also fails when the stream reports its end twice.
    QList<int> errors;
    QList<int> warnings;
    QList<XMPP::Stanza> received;
    // What the stream reports as written. Unlike the server's received bytes, it can be searched
    // even where the server has stopped reading.
    QStringList outgoingXml;
    bool authenticated = false;
    bool closed = false;
    // When set, the stream stays at its first warning until the test calls continueAfterWarning()
    // itself.
    bool holdWarnings = false;
    int certificateDelayMs = 0;
    // Counts completed handshakes. Zero or one tells whether a TLS test failed during the
    // handshake or after it.
    int handshakes = 0;
    QElapsedTimer clock;
    qint64 startMemory = 0;
    qint64 peakMemory = 0;

    explicit HostileClient(const ScriptedServer &server, Security security = Security::None)
    {
        connector.setManualHost(server.host(), server.port());
        // The connector has to know of direct TLS before it connects, since no stream header comes
        // first there.
        connector.setLegacySsl(security == Security::DirectTls);
        if (security != Security::None) {
            tls = new QCA::TLS;
            handler = new XMPP::QCATLSHandler(tls);
            handler->enableXmppCertificateCheck(true);
            // The stream waits after the handshake until continueAfterHandshake() is called. The
            // delay is read when the signal comes, so a test may set it after building the client;
            // with 0 the call follows on the next turn of the loop. The timer belongs to the
            // handler, so a decision still pending dies with it.
            QObject::connect(handler, &XMPP::QCATLSHandler::tlsHandshaken, handler, [this]() {
                ++handshakes;
                // The owner may take its time to look at the certificate.
                QTimer::singleShot(certificateDelayMs, handler, [this]() { handler->continueAfterHandshake(); });
            });
        }
        stream = new ClientStream(&connector, handler);
        // The scripts offer PLAIN alone, and many of them without TLS, so the login depends on
        // this permission.
        stream->setAllowPlain(ClientStream::AllowPlain);
        stream->setNegotiationTimeout(negotiationTimeoutMs);
        stream->setStreamManagementEnabled(true);
        stream->protocol()->setParserLimits(parserLimit, parserLimit);
        stream->protocol()->setAckTimeoutMs(ackTimeoutMs);
        // The stream stops for the credentials and goes on with continueAfterParams(). Leaving
        // that call out would stall each login here.
        QObject::connect(stream, &ClientStream::needAuthParams, stream, [this](bool user, bool pass, bool) {
            if (user)
                stream->setUsername(QStringLiteral("alice"));
            if (pass)
                stream->setPassword(QStringLiteral("secret"));
            stream->continueAfterParams();
        });
        // Without TLS the stream warns before it logs in and waits for an answer. The warning is
        // recorded first, so a test sees it whether or not the stream goes on.
        QObject::connect(stream, &ClientStream::warning, stream, [this](int w) {
            warnings += w;
            if (!holdWarnings)
                stream->continueAfterWarning();
        });
        QObject::connect(stream, &ClientStream::authenticated, stream, [this]() { authenticated = true; });
        QObject::connect(stream, &ClientStream::outgoingXml, stream, [this](const QString &t) { outgoingXml += t; });
        QObject::connect(stream, &XMPP::Stream::error, stream, [this](int e) { errors += e; });
        QObject::connect(stream, &XMPP::Stream::connectionClosed, stream, [this]() { closed = true; });
        // Reads until nothing is left, because one signal may stand for several stanzas. Tests
        // that read in their own way disconnect this handler first.
        QObject::connect(stream, &XMPP::Stream::readyRead, stream, [this]() {
            while (stream->stanzaAvailable())
                received += stream->read();
        });
    }

    ~HostileClient()
    {
        // The stream goes before the TLS object, because its handler was built on that object.
        delete stream;
        delete tls;
    }

    // The connected lambdas hold the address of this object, so a copy would leave them writing
    // into the first one. Declaring these also rules out a move.
    HostileClient(const HostileClient &) = delete;
    HostileClient &operator=(const HostileClient &) = delete;

    void start()
    {
        // The baseline is taken just before connecting, so what the test built earlier does not
        // count as growth. A second start() takes a new one.
        startMemory = peakMemory = residentBytes();
        clock.start();
        stream->connectToServer(XMPP::Jid(QStringLiteral("alice"), domain, QStringLiteral("hostile")), true);
    }

    // Waits for the stream to report its end (an error or a close), watching memory.
    bool waitForEnd(int timeoutMs = 5000)
    {
        // True for an error or a close alike, so the tests check afterwards which it was. The peak
        // is a sample from each poll; what one call allocates and frees between polls escapes it.
        return waitUntil(
            [this]() {
                peakMemory = qMax(peakMemory, residentBytes());
                return !errors.isEmpty() || closed;
            },
            timeoutMs);
    }

    // Relative to the last start(). Compare it with a bound only after the peak has been sampled,
    // by waitForEnd() or by the test itself.
    qint64 growth() const { return peakMemory - startMemory; }
};

// Both ends are included: (1, 3) gives m1, m2 and m3, and (4, 4) a single message. The body
// repeats the number.
QByteArray numberedMessages(int from, int to)
{
    QByteArray out;
    for (int i = from; i <= to; ++i)
        out += "<message from='bob@hostile.test' id='m" + QByteArray::number(i) + "'><body>" + QByteArray::number(i)
            + "</body></message>";
    return out;
}

const QByteArray ackRequest = "<r xmlns='urn:xmpp:sm:3'/>";

QRegularExpression ackWith(int h)
{
    // The space after <a keeps <auth> out, and the closing quote keeps h="10" from passing for
    // h="1". Other attributes may stand before h.
    return QRegularExpression(QStringLiteral("<a [^>]*h=\"%1\"").arg(h));
}

// Reads what the stream delivers, and holds the acknowledgement of the stanzas whose
// ids are listed, as an owner that stores them first would.
struct HoldingReader {
    ClientStream *stream;
    QStringList holdOn;
    QStringList ids;
    // Hold numbers by stanza id. A number of 0 means that there was nothing to hold.
    QHash<QString, quint64> holds;

    explicit HoldingReader(ClientStream *s, const QStringList &hold)
        : stream(s)
        , holdOn(hold)
    {
        // Removes the connections to readyRead made so far, the client's own reader included, so
        // client.received stays empty in these tests and ids takes its place.
        QObject::disconnect(stream, &XMPP::Stream::readyRead, nullptr, nullptr);
        QObject::connect(stream, &XMPP::Stream::readyRead, stream, [this]() {
            while (stream->stanzaAvailable()) {
                const XMPP::Stanza st = stream->read();
                // A hold concerns the stanza read last, so it is taken right after read() and
                // before the loop fetches the next one.
                ids += st.id();
                if (holdOn.contains(st.id()))
                    holds.insert(st.id(), stream->holdAcknowledgement());
            }
        });
    }
};

} // namespace

class TestHostileServer : public QObject {
    Q_OBJECT
    QCA::Initializer m_init;
    // The QCA initializer stands before these members, so it is built before them and destroyed
    // after them. Keep that order when adding members that use QCA.
    KivoraTest::TestCertificateAuthority m_ca;
    KivoraTest::TestCertificateAuthority::Certificate m_certificate;

    // The client ended the connection, so it stopped reading whatever the server sends.
    static bool clientHungUp(const ScriptedServer &server, int connection = 0)
    {
        // Polled, since the server sees the hang-up some turns after the client has reported its
        // end. The index selects the connection when the client has come more than once.
        return waitUntil([&]() { return server.connection(connection).peerClosed; }, 3000);
    }

    // The server sends `xml` (after logging the client in, or right after the stream
    // header); the client must end with a parse error, deliver nothing, hang up and stay
    // within its memory bound.
    static void endsWithParseError(bool login, const QByteArray &xml)
    {
        // Without login the script waits for the client's header and sends xml as it is, so xml
        // then has to bring a stream header of its own.
        ScriptedServer server;
        QVERIFY(server.listen());
        ScriptedServer::Script script = login ? loginScript() : ScriptedServer::Script().expect(clientHeader());
        server.addScript(script.send(xml));
        HostileClient client(server);
        client.start();

        QVERIFY(client.waitForEnd());
        // One error and no more. Together with the empty list of stanzas it shows that nothing of
        // the bad input got through before the stream ended.
        QCOMPARE(client.errors, QList<int> { ClientStream::ParseError });
        QVERIFY(client.received.isEmpty());
        QVERIFY(clientHungUp(server));
        QVERIFY2(client.growth() < maxGrowth, qPrintable(QString::number(client.growth())));
    }

private slots:
    // Qt Test runs this before the other slots and skips them if it fails, so they can take the
    // certificate for granted. It is issued once, as the tests do not change it.
    void initTestCase()
    {
        QVERIFY2(m_ca.isValid(), qPrintable(m_ca.errorString()));
        m_certificate = m_ca.issue(domain, QStringList { domain });
        QVERIFY2(!m_certificate.isNull(), qPrintable(m_ca.errorString()));
    }

    void endlessInputStopsAtTheSizeLimit_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QByteArray>("opening");
        QTest::addColumn<QByteArray>("chunk");

        // Each chunk is 16 KiB, so the limit of 256 KiB is passed after about sixteen of them. The
        // server goes on sending until the client hangs up.
        const QByteArray text(16 * 1024, 'x');
        // A '>' is allowed in text, in an attribute value and in a comment, yet it is also what
        // ends a tag. A reader that looks for it finds one at every byte and still has no complete
        // element.
        const QByteArray angles(16 * 1024, '>');
        QTest::newRow("body text instead of features") << false << hostileHeader + "<message><body>" << text;
        QTest::newRow("body text after features") << false << hostileHeader + saslFeatures + "<message><body>" << text;
        QTest::newRow("body text after login") << true << QByteArray("<message><body>") << text;
        // Here no single text is long: 4096 empty elements of four bytes make the same 16 KiB, and
        // the limit has to be reached by the stanza as a whole.
        QTest::newRow("children after login") << true << QByteArray("<message>") << QByteArray("<b/>").repeated(4096);
        QTest::newRow("text between stanzas") << true << QByteArray() << text;
        QTest::newRow("text with '>' between stanzas") << true << QByteArray() << angles;
        // The value of id is left open, so none of the following '>' ends the tag and the stream
        // header stays incomplete.
        QTest::newRow("stream header attribute")
            << false << QByteArray("<?xml version='1.0'?><stream:stream xmlns='jabber:client' id='") << angles;
        QTest::newRow("comment between stanzas") << true << QByteArray("<!--") << angles;
    }

    void endlessInputStopsAtTheSizeLimit()
    {
        QFETCH(bool, login);
        QFETCH(QByteArray, opening);
        QFETCH(QByteArray, chunk);
        ScriptedServer server;
        QVERIFY(server.listen());
        ScriptedServer::Script script = login ? loginScript() : ScriptedServer::Script().expect(clientHeader());
        server.addScript(script.send(opening).sendForever(chunk));
        HostileClient client(server);
        client.start();

        QVERIFY(client.waitForEnd());
        QCOMPARE(client.errors, QList<int> { ClientStream::ParseError });
        // In the rows that log in, the flood has to come after the login. This check makes sure
        // that the parser and not a failed login ended them.
        QCOMPARE(client.authenticated, login);
        QVERIFY(client.received.isEmpty());
        QVERIFY(clientHungUp(server));
        // More than the limit has to have left the server, or something other than the size would
        // have ended the stream.
        QVERIFY(server.connection(0).bytesSent > parserLimit);
        QVERIFY2(client.growth() < maxGrowth, qPrintable(QString::number(client.growth())));
    }

    void floodWhileTheOwnerAnswersAWarningStaysBounded()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // No TLS on offer: the stream asks its owner before it goes on, and reads nothing meanwhile.
        server.addScript(ScriptedServer::Script()
                             .expect(clientHeader())
                             .send(hostileHeader + saslFeatures)
                             .sendForever(QByteArray("<message><body>flood</body></message>").repeated(2000)));
        HostileClient client(server);
        // Set before start(), as the warning comes once the features are read and would otherwise
        // be answered at once.
        client.holdWarnings = true;
        client.start();
        QVERIFY(waitUntil([&]() { return !client.warnings.isEmpty(); }, 3000));
        QCOMPARE(client.warnings, QList<int> { ClientStream::WarningNoTls });
        // The server gets rid of more than 16 MiB while the stream is waiting. With growth under 8
        // MiB, at least half of that cannot have been kept, and the server was not just slowed
        // down either.
        QVERIFY(waitUntil(
            [&]() {
                client.peakMemory = qMax(client.peakMemory, residentBytes());
                return server.connection(0).bytesSent > 16 * 1024 * 1024;
            },
            10000));
        // Twice the limits may wait unread; everything beyond is dropped.
        QVERIFY2(client.growth() < 8 * 1024 * 1024, qPrintable(QString::number(client.growth())));

        // The flood is no less fatal for having waited: once the stream goes on, it ends with a
        // parse error and delivers none of the messages.
        client.stream->continueAfterWarning();
        QVERIFY(client.waitForEnd());
        QCOMPARE(client.errors, QList<int> { ClientStream::ParseError });
        QVERIFY(client.received.isEmpty());
        QVERIFY(clientHungUp(server));
        QVERIFY2(client.growth() < maxGrowth, qPrintable(QString::number(client.growth())));
    }

    void floodWhileTheOwnerJudgesTheCertificateIsRefused()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setCertificate(m_certificate.certificatePem, m_certificate.keyPem);
        server.addScript(
            tlsScript(true).sendForever(QByteArray("<message><body>flood</body></message>").repeated(2000)));
        HostileClient client(server, HostileClient::Security::DirectTls);
        // The owner is still looking at the certificate when the test ends.
        client.certificateDelayMs = 60000;
        client.start();

        QVERIFY(client.waitForEnd());
        // The handshake was completed, so the flood met the client in the wait for the owner's
        // decision, which at 60 seconds lies far beyond the five that waitForEnd() allows.
        QCOMPARE(client.handshakes, 1);
        // The kind of error matters here: a negotiation timeout would be reported as a stream
        // condition, so this shows that the unread data ended the connection.
        QCOMPARE(client.errors, QList<int> { ClientStream::TlsError });
        QCOMPARE(client.stream->errorCondition(), int(ClientStream::TlsFailed));
        QVERIFY(clientHungUp(server));
        QVERIFY2(client.growth() < 16 * 1024 * 1024, qPrintable(QString::number(client.growth())));
    }

    // Compression is taken whenever a server offers it: a few compressed kilobytes that
    // inflate to a gigabyte must end the stream at the parser's limits, and never hold
    // the event loop up.
    void compressionBombEndsTheStream_data()
    {
        QTest::addColumn<bool>("overTls");
        QTest::addColumn<QByteArray>("opening");
        // The byte that is repeated a gigabyte long. One repeated byte compresses extremely well,
        // which is what keeps the data on the wire small.
        QTest::addColumn<char>("fill");

        QTest::newRow("zero bytes after the header") << false << hostileHeader << '\0';
        QTest::newRow("spaces after the features") << false << hostileHeader + saslFeatures << ' ';
        QTest::newRow("digits in a body") << false << hostileHeader + saslFeatures + "<message><body>" << '0';
        QTest::newRow("digits in a body over TLS") << true << hostileHeader + saslFeatures + "<message><body>" << '0';
    }

    void compressionBombEndsTheStream()
    {
        QFETCH(bool, overTls);
        QFETCH(QByteArray, opening);
        QFETCH(char, fill);
        // The offer and the later exchange use two different namespaces. The mechanisms are
        // offered beside compression, so the client could go on without it, and the test checks at
        // the end that it did not.
        const QByteArray compressionFeatures
            = "<stream:features><compression xmlns='http://jabber.org/features/compress'>"
              "<method>zlib</method></compression><mechanisms "
              "xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
              "</mechanisms></stream:features>";
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setCertificate(m_certificate.certificatePem, m_certificate.keyPem);
        ScriptedServer::Script script = overTls ? tlsScript(false) : ScriptedServer::Script();
        // Compression starts after <compressed/>, and the client then opens a new stream inside
        // it. From there the opening and 1,073,741,824 fill bytes go out compressed, inside TLS
        // where the row asks for it.
        server.addScript(script.expect(clientHeader())
                             .send(hostileHeader + compressionFeatures)
                             .expect("</compress>")
                             .send("<compressed xmlns='http://jabber.org/protocol/compress'/>")
                             .startCompression()
                             .expect(clientHeader())
                             .send(opening)
                             .sendCompressedFill(fill, qint64(1) << 30));
        HostileClient client(server, overTls ? HostileClient::Security::StartTls : HostileClient::Security::None);
        client.stream->setCompressionEnabled(true);

        // The longest the event loop went without turning while the bomb came in.
        QElapsedTimer sinceTick;
        // The timer is due each 5 ms. If one call keeps the loop busy for 300 ms, the next tick
        // finds 300 ms on the clock, so the largest value is the longest time without a turn.
        qint64 longestGap = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, &tick, [&]() { longestGap = qMax(longestGap, sinceTick.restart()); });
        // Directly before start(), so the kernel's peak covers this run alone.
        resetPeakResident();
        client.start();
        // Has to run before the first tick, since restart() needs a started timer. Starting it
        // after start() leaves the connecting call itself out of the gap.
        sinceTick.start();
        tick.start(5);

        QVERIFY(client.waitForEnd(20000));
        tick.stop();
        // A sample between events would miss a large buffer that is filled and freed within one
        // call; the kernel's own mark does not.
        client.peakMemory = qMax(client.peakMemory, peakResidentBytes());
        QCOMPARE(client.errors, QList<int> { ClientStream::ParseError });
        QVERIFY(client.received.isEmpty());
        QVERIFY(clientHungUp(server));
        // Shows that the client took the offer. Without this the test could pass on a stream that
        // was not compressed at all.
        QVERIFY(server.connection(0).received.contains("<method>zlib</method>"));
        QVERIFY2(client.growth() < maxGrowth, qPrintable(QString::number(client.growth())));
        QVERIFY2(longestGap < 500 * KivoraTest::slowdown(), qPrintable(QString::number(longestGap)));
    }

    void deepNestingIsRefused_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QByteArray>("xml");

        // Deep enough that a reader or a destructor working by recursion would be in danger of
        // exhausting the stack.
        const int levels = 100000;
        const QByteArray open = QByteArray("<a>").repeated(levels);
        const QByteArray close = QByteArray("</a>").repeated(levels);
        QTest::newRow("instead of features") << false << hostileHeader + "<stream:features>" + open;
        QTest::newRow("stanza left open") << true << "<message>" + open;
        QTest::newRow("stanza closed") << true << "<message>" + open + close + "</message>";
        // Before login ends, even a stanza is part of the negotiation.
        QTest::newRow("stanza before the features")
            << false
            << hostileHeader + "<message>" + QByteArray("<a>").repeated(XMPP::StreamParser::DefaultMaxDepth)
                + QByteArray("</a>").repeated(XMPP::StreamParser::DefaultMaxDepth) + "</message>";
    }

    void deepNestingIsRefused()
    {
        QFETCH(bool, login);
        QFETCH(QByteArray, xml);
        endsWithParseError(login, xml);
    }

    // A stanza past a limit of the parser, from whoever, is dropped: the stream goes on,
    // counts it as handled, and answers a request with a policy violation.
    void stanzaPastALimitIsDroppedAndTheStreamGoesOn_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<QString>("answer");

        // The message around these adds a level of its own, so the innermost <a> lies one level
        // deeper than the constant.
        const int depth = XMPP::StreamParser::DefaultMaxDepth;
        const QByteArray deep = QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
        const QByteArray from = "from='mallory@hostile.test/x' to='alice@hostile.test/hostile'";
        QTest::newRow("deep message") << "<message " + from + " id='d1' type='chat'><body>hi</body>" + deep
                + "</message>" << QString();
        QTest::newRow("deep presence") << "<presence " + from + ">" + deep + "</presence>" << QString();
        // The lookaheads let the attributes stand in any order. The error has to go back to the
        // sender with the id of the request, or the sender could not match it.
        QTest::newRow("deep iq get")
            << "<iq " + from + " type='get' id='d2'><query xmlns='urn:x'>" + deep + "</query></iq>"
            << QStringLiteral(
                   "<iq(?=[^>]* id=\"d2\")(?=[^>]* type=\"error\")(?=[^>]* to=\"mallory@hostile.test/x\")[^>]*>\\s*"
                   "<error type=\"modify\">\\s*<policy-violation "
                   "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>");
        // A request from the server itself carries no from, so its answer must have no to; the
        // negative lookahead checks that.
        QTest::newRow("deep iq set from the server")
            << "<iq type='set' id='d3'><query xmlns='jabber:iq:roster'>" + deep + "</query></iq>"
            << QStringLiteral("<iq(?=[^>]* id=\"d3\")(?=[^>]* type=\"error\")(?![^>]* to=)[^>]*>\\s*<error "
                              "type=\"modify\">\\s*<policy-violation "
                              "xmlns=\"urn:ietf:params:xml:ns:xmpp-stanzas\"/>");
        // A result gets no answer, since in XMPP just get and set requests may be answered, even
        // with an error.
        QTest::newRow("deep iq result") << "<iq " + from + " type='result' id='d4'>" + deep + "</iq>" << QString();
        QByteArray attributes;
        // The names differ because a repeated attribute would make the XML malformed, which is
        // another case. The 5000 attributes take 43,890 bytes, well under the byte limit, so it is
        // their number that counts.
        for (int i = 0; i < 5000; ++i)
            attributes += " a" + QByteArray::number(i) + "=''";
        QTest::newRow("too many attributes")
            << "<message " + from + "><body" + attributes + "/></message>" << QString();
        // The limit's number of children with the message on top of them, again in few bytes, so
        // the count of nodes is what is exceeded.
        QTest::newRow("too many nodes") << "<message " + from + ">"
                + QByteArray("<a/>").repeated(XMPP::StreamParser::DefaultMaxElementNodes)
                + "</message>" << QString();
        // 262,144 / 1024 + 16 gives 272 blocks of 1024 bytes, 278,528 in all: 16 KiB past the
        // limit. The '>' at the end of each block is plain text here.
        QTest::newRow("too many bytes") << "<message " + from + "><body>"
                + QByteArray(QByteArray(1023, 'x') + '>').repeated(parserLimit / 1024 + 16)
                + "</body></message>" << QString();
    }

    void stanzaPastALimitIsDroppedAndTheStreamGoesOn()
    {
        QFETCH(QByteArray, xml);
        QFETCH(QString, answer);
        ScriptedServer server;
        QVERIFY(server.listen());
        // Stream management is on because its count is the proof: the dropped stanza and the one
        // behind it make h="2". Were the dropped one left out, the server would hear 1 and send it
        // again after a resumption.
        ScriptedServer::Script script = loginScript(true);
        script.send(xml + "<message from='bob@hostile.test' id='next'><body>next</body></message>"
            + "<r xmlns='urn:xmpp:sm:3'/>");
        if (!answer.isEmpty())
            script.expect(QRegularExpression(answer));
        // Both stanzas count as handled.
        script.expect(QRegularExpression(QStringLiteral("<a xmlns=\"urn:xmpp:sm:3\" h=\"2\"/>")))
            .send("<message from='bob@hostile.test' id='after'><body>after</body></message>");
        server.addScript(script);
        HostileClient client(server);
        // The script does not answer acknowledgement requests.
        client.stream->protocol()->setAckTimeoutMs(10000);
        client.start();

        // The message called after is sent once the script has seen the answer and the count, so
        // waiting for two stanzas waits for those as well.
        QVERIFY(waitUntil(
            [&]() { return client.received.size() >= 2 || !client.errors.isEmpty() || client.closed; }, 5000));
        QVERIFY(client.errors.isEmpty());
        QVERIFY(!client.closed);
        QVERIFY(client.stream->isActive());
        QStringList ids;
        for (const XMPP::Stanza &s : std::as_const(client.received))
            ids += s.id();
        // The dropped stanza is absent, and the messages behind it arrive whole and in order, so
        // the parser found the right place to go on.
        QCOMPARE(ids, (QStringList { QStringLiteral("next"), QStringLiteral("after") }));
        QVERIFY(server.connection(0).scriptDone);
        // Where no answer is due, the bytes the server received are searched. Where one is due, it
        // has to have been reported as written exactly once.
        if (answer.isEmpty())
            QVERIFY(!server.connection(0).received.contains("policy-violation"));
        else
            QCOMPARE(client.outgoingXml.filter(QStringLiteral("policy-violation")).size(), 1);
    }

    // The answer to a request of ours past the limits asked for it: read past, and in its
    // place the owner gets an error from its sender, so the request ends at once.
    void answerPastItsLimitsEndsItsRequestWithAnError()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // 1000 elements of 29 bytes make 29,000, far below the general limit. It is the narrower
        // limits set for q1 that this answer exceeds.
        const QByteArray big = "<iq from='mallory@hostile.test/x' type='result' id='q1'><query xmlns='urn:x'>"
            + QByteArray("<feature var='urn:kivora:x'/>").repeated(1000) + "</query></iq>";
        server.addScript(loginScript(true)
                             .expect("id=\"q1\"")
                             .send(big + "<message from='bob@hostile.test' id='next'><body>next</body></message>"));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        // The limits are registered before the request is written, so they are in place whenever
        // the answer comes.
        QObject::connect(client.stream, &ClientStream::authenticated, client.stream, [&]() {
            client.stream->expectReplyWithin(QStringLiteral("q1"), 4096, 1000);
            client.stream->write(client.stream->createStanza(XMPP::Stanza::IQ,
                XMPP::Jid(QStringLiteral("mallory@hostile.test/x")), QStringLiteral("get"), QStringLiteral("q1")));
        });
        client.start();
        QVERIFY(waitUntil([&]() { return client.received.size() >= 2 || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.errors.isEmpty());
        QVERIFY(client.stream->isActive());
        // The error stands where the answer would have stood, before the message that followed it,
        // and names the sender of the oversized answer, so the owner can treat it like any failed
        // request.
        const XMPP::Stanza answer = client.received.at(0);
        QCOMPARE(answer.id(), QStringLiteral("q1"));
        QCOMPARE(answer.type(), QStringLiteral("error"));
        QCOMPARE(answer.from().full(), QStringLiteral("mallory@hostile.test/x"));
        QCOMPARE(answer.error().condition, int(XMPP::Stanza::Error::ResourceConstraint));
        QCOMPARE(client.received.at(1).id(), QStringLiteral("next"));
    }

    void droppedStanzasAreLoggedOncePerSender()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        const int depth = XMPP::StreamParser::DefaultMaxDepth;
        const QByteArray deep = QByteArray("<a>").repeated(depth) + QByteArray("</a>").repeated(depth);
        QByteArray xml;
        // Three rounds from two senders make six dropped messages, of which two may be logged.
        for (int i = 0; i < 3; ++i)
            xml += "<message from='mallory@hostile.test/x'>" + deep + "</message><message from='eve@hostile.test'>"
                + deep + "</message>";
        server.addScript(loginScript().send(xml + "<message from='bob@hostile.test' id='next'/>"));
        // Each ignoreMessage() uses up one matching warning and fails the test if it does not
        // come. failOnWarning() below catches any further one, so together they demand exactly one
        // per sender.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropped a message from mallory@")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Dropped a message from eve@")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral("^Dropped")));
        HostileClient client(server);
        client.start();
        QVERIFY(waitUntil([&]() { return !client.received.isEmpty() || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(client.received.size(), 1);
    }

    // The owner holds the acknowledgement of m2 until it has stored it: the server hears
    // of m1 only, then, once the hold goes, of all three.
    void heldStanzaIsAcknowledgedOnRelease()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // With m2 held, the request behind m3 gets h=1. The script then expects h=3 without asking
        // again, so releasing the hold has to send the new count by itself. m4 is a later request
        // and gets h=4.
        server.addScript(loginScript(true)
                             .send(numberedMessages(1, 3) + ackRequest)
                             .expect(ackWith(1))
                             .expect(ackWith(3))
                             .send(numberedMessages(4, 4) + ackRequest)
                             .expect(ackWith(4))
                             .send(numberedMessages(5, 5)));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        HoldingReader reader(client.stream, { QStringLiteral("m2") });
        client.start();
        QVERIFY(waitUntil([&]() { return reader.ids.size() == 3 || !client.errors.isEmpty(); }, 5000));
        QVERIFY(reader.holds.value(QStringLiteral("m2")) != 0);
        // Waits for the first count before looking for the absence of h="3"; looking earlier would
        // prove nothing, as no answer might have gone out yet.
        QVERIFY(waitUntil([&]() { return server.connection(0).received.contains("h=\"1\""); }, 5000));
        QVERIFY(!server.connection(0).received.contains("h=\"3\""));
        client.stream->releaseAcknowledgement(reader.holds.value(QStringLiteral("m2")));
        // m5 leaves the server only after h=4 has arrived, so five ids mean that the counts came
        // as the script wants them.
        QVERIFY(waitUntil([&]() { return reader.ids.size() == 5 || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.errors.isEmpty());
        QVERIFY(server.connection(0).scriptDone);
    }

    // An IQ, two messages and a request arrive in one read, and the owner answers the IQ
    // while it handles it: the messages are parsed within that write, but the owner has
    // not read them, let alone held them. The count the server hears never covers them
    // early, and so never goes back once the owner holds them.
    void requestReadDuringTheOwnersWriteCountsOnlyWhatTheOwnerRead()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // Sent in one piece so that the messages and the request are already in the client's hands
        // when it answers the IQ. The script's second request waits for a stanza that the test
        // writes after reading everything.
        server.addScript(loginScript(true)
                             .send("<iq type='get' id='q1' from='hostile.test'><query xmlns='urn:kivora:test'/></iq>"
                                 + numberedMessages(1, 2) + ackRequest)
                             .expect("id='read'")
                             .send(ackRequest)
                             .expect(QRegularExpression(QStringLiteral("<a [^>]*/>"))));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        QObject::disconnect(client.stream, &XMPP::Stream::readyRead, nullptr, nullptr);
        QList<quint64> holds;
        QObject::connect(client.stream, &XMPP::Stream::readyRead, client.stream, [&]() {
            while (client.stream->stanzaAvailable()) {
                const XMPP::Stanza s = client.stream->read();
                client.received += s;
                // The IQ is answered at once, inside the handler, which is the write that makes
                // the stream parse on. The messages are held, so the count may reach 1, for the
                // IQ, until the release.
                if (s.kind() == XMPP::Stanza::IQ) {
                    XMPP::Stanza answer
                        = client.stream->createStanza(XMPP::Stanza::IQ, s.from(), QStringLiteral("result"), s.id());
                    client.stream->write(answer);
                } else {
                    holds += client.stream->holdAcknowledgement();
                }
            }
        });
        client.start();
        QVERIFY(waitUntil([&]() { return client.received.size() == 3 || !client.errors.isEmpty(); }, 5000));
        // A 0 would mean that a message was read but could not be held.
        QVERIFY(!holds.contains(0));
        // Tells the script that the owner has read and held both messages. The request that
        // follows therefore asks for the count in that state.
        client.stream->writeDirect(QStringLiteral("<presence id='read'/>"));
        QVERIFY(waitUntil([&]() { return server.connection(0).scriptDone || !client.errors.isEmpty(); }, 5000));
        const auto countsSent = [&server]() {
            QList<int> counts;
            const QRegularExpression ack(QStringLiteral("<a [^>]*h=\"(\\d+)\""));
            // Collects the h values in the order in which the server received them, so the same
            // lambda serves for the bound before the release and for the order after it.
            for (auto it = ack.globalMatch(QString::fromUtf8(server.connection(0).received)); it.hasNext();)
                counts += it.next().captured(1).toInt();
            return counts;
        };
        // Until the release, the count stops short of the held messages.
        const QList<int> beforeRelease = countsSent();
        QVERIFY(!beforeRelease.isEmpty());
        for (const int h : beforeRelease)
            QVERIFY2(h <= 1, qPrintable(QStringLiteral("%1 before the release").arg(h)));
        for (const quint64 hold : std::as_const(holds))
            client.stream->releaseAcknowledgement(hold);
        QVERIFY(waitUntil(
            [&]() { return server.connection(0).received.contains("h=\"3\"") || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.errors.isEmpty());
        const QList<int> counts = countsSent();
        // One IQ and two messages: after both releases the count has to arrive at 3.
        QCOMPARE(counts.last(), 3);
        // A handled count that went down would contradict what the server has already been told.
        // Equal neighbours are fine, as two requests may find the same state.
        for (int i = 1; i < counts.size(); ++i)
            QVERIFY2(counts.at(i) >= counts.at(i - 1),
                qPrintable(QStringLiteral("%1 after %2").arg(counts.at(i)).arg(counts.at(i - 1))));
    }

    // Two holds, the later one released first: the count stays behind the earlier one.
    void holdsReleasedOutOfOrderKeepTheEarliest()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // m2 and m3 are held, so h is 1. Releasing m3 changes nothing while m2 is held, and the
        // second request gets 1 again. Releasing m2 frees m2 to m5 together, and 5 is sent
        // unasked.
        server.addScript(loginScript(true)
                             .send(numberedMessages(1, 4) + ackRequest)
                             .expect(ackWith(1))
                             .send(numberedMessages(5, 5))
                             .expect("released")
                             .send(ackRequest)
                             .expect(ackWith(1))
                             .expect(ackWith(5))
                             .send(numberedMessages(6, 6)));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        HoldingReader reader(client.stream, { QStringLiteral("m2"), QStringLiteral("m3") });
        client.start();
        QVERIFY(waitUntil([&]() { return reader.ids.size() == 5 || !client.errors.isEmpty(); }, 5000));
        client.stream->releaseAcknowledgement(reader.holds.value(QStringLiteral("m3")));
        // Tells the script that the release happened, in a stanza it counts like any other.
        client.stream->writeDirect(QStringLiteral("<presence id='released'/>"));
        // Both answers have to be seen before m2 is released, or the second request could be met
        // by the count after the release.
        QVERIFY(waitUntil([&]() { return server.connection(0).received.count("h=\"1\"") == 2; }, 5000));
        client.stream->releaseAcknowledgement(reader.holds.value(QStringLiteral("m2")));
        // Released twice, or an id never given: nothing happens.
        client.stream->releaseAcknowledgement(reader.holds.value(QStringLiteral("m2")));
        client.stream->releaseAcknowledgement(123456789);
        // m6 follows the count of 5, so its arrival shows that the release of m2 had its effect.
        QVERIFY(waitUntil([&]() { return reader.ids.size() == 6 || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.errors.isEmpty());
        // Exactly the counts 1, 1 and 5. Neither the release of m3, nor the repeated one, nor the
        // unknown number may write another.
        QCOMPARE(server.connection(0).received.count("<a "), 3);
    }

    // A hold outlives its stream: releasing it afterwards writes nothing and ends nothing.
    void holdReleasedAfterTheStreamEndedDoesNothing()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // m1 is the first stanza, so holding it keeps the count at 0 although m2 was read as well.
        // The server closes once it has that answer.
        server.addScript(loginScript(true).send(numberedMessages(1, 2) + ackRequest).expect(ackWith(0)).close());
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        HoldingReader reader(client.stream, { QStringLiteral("m1") });
        client.start();
        QVERIFY(client.waitForEnd());
        QCOMPARE(reader.ids, (QStringList { QStringLiteral("m1"), QStringLiteral("m2") }));
        client.stream->releaseAcknowledgement(reader.holds.value(QStringLiteral("m1")));
        // The release comes after the close. It must neither revive the stream nor add a second
        // <a/> to the bytes the server received.
        QVERIFY(!client.stream->isActive());
        QCOMPARE(server.connection(0).received.count("<a "), 1);
        // Nothing read on the new stream, nothing to hold.
        QCOMPARE(client.stream->holdAcknowledgement(), quint64(0));
    }

    // The connection drops while m2 is held: the resumption tells the server that m1 was
    // handled, the server sends m2 and m3 again, and the owner does not get them twice.
    void resumptionSendsTheHeldCount()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // The pause gives the client time to read all three messages before the connection goes,
        // as the test is about stanzas that were read and held, not about ones lost on the way.
        server.addScript(loginScript(true, true).send(numberedMessages(1, 3)).pause(200).close());
        // The second connection has no bind, as a resumed session keeps its address. <resume/> has
        // to carry h="1", for m1. The server then repeats m2 and m3 and adds m4, and the request
        // behind them still gets 1 because m2 is held across the connections.
        server.addScript(
            ScriptedServer::Script()
                .expect(clientHeader())
                .send(hostileHeader + saslFeatures)
                .expect("</auth>")
                .send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
                .expect(clientHeader())
                .send(hostileHeader + bindFeatures(true))
                .expect(QRegularExpression(QStringLiteral("<resume [^>]*h=\"1\"")))
                .send("<resumed xmlns='urn:xmpp:sm:3' previd='resume-1' h='0'/>" + numberedMessages(2, 4) + ackRequest)
                .expect(ackWith(1))
                .expect(ackWith(4))
                .send(numberedMessages(5, 5)));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        HoldingReader reader(client.stream, { QStringLiteral("m2") });
        client.start();
        QVERIFY(waitUntil([&]() { return reader.ids.size() == 4 || !client.errors.isEmpty() || client.closed; }, 5000));
        // Four ids out of six delivered messages: m2 and m3 came twice and were passed on once.
        QCOMPARE(server.connectionCount(), 2);
        QCOMPARE(client.warnings.count(ClientStream::WarningResuming), 1);
        QVERIFY(waitUntil([&]() { return server.connection(1).received.contains("h=\"1\"/>"); }, 5000));
        // The number was given on the first connection and is still valid on the second. Its
        // release brings the count to 4.
        client.stream->releaseAcknowledgement(reader.holds.value(QStringLiteral("m2")));
        QVERIFY(waitUntil([&]() { return reader.ids.size() == 5 || !client.errors.isEmpty() || client.closed; }, 5000));
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(reader.ids,
            (QStringList { QStringLiteral("m1"), QStringLiteral("m2"), QStringLiteral("m3"), QStringLiteral("m4"),
                QStringLiteral("m5") }));
    }

    // The connection under a managed session drops with three messages written and one
    // acknowledged. Resumed, the stream writes again what the server says it lacks and
    // tells the owner which; refused with the server's count, it reports only what that
    // count leaves out, and binds a new session.
    void resumptionTellsWhatWentAgainOrWasLost_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QStringList>("sentAgain");
        QTest::addColumn<QStringList>("notSent");
        // Of three messages, h='1' covered m1 on the first connection, and h='2' here covers m2,
        // so m3 alone goes again.
        QTest::newRow("resumed") << QByteArray("<resumed xmlns='urn:xmpp:sm:3' previd='resume-1' h='2'/>")
                                 << QStringList { QStringLiteral("m3") } << QStringList();
        QTest::newRow("refused with a count")
            << QByteArray("<failed xmlns='urn:xmpp:sm:3' h='2'>"
                          "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>")
            << QStringList() << QStringList { QStringLiteral("m3") };
        // Without a count the client knows no more than the acknowledgement of the first
        // connection, h='1', so m2 counts as lost beside m3.
        QTest::newRow("refused without a count")
            << QByteArray("<failed xmlns='urn:xmpp:sm:3'>"
                          "<item-not-found xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></failed>")
            << QStringList() << QStringList { QStringLiteral("m2"), QStringLiteral("m3") };
    }

    void resumptionTellsWhatWentAgainOrWasLost()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QStringList, sentAgain);
        QFETCH(QStringList, notSent);
        const bool resumed = answer.startsWith("<resumed");
        ScriptedServer server;
        QVERIFY(server.listen());
        // The acknowledgement goes out when the body of the third message has come in, and the
        // pause lets the client read it before the close.
        server.addScript(
            loginScript(true, true).expect("m3</body>").send("<a xmlns='urn:xmpp:sm:3' h='1'/>").pause(200).close());
        ScriptedServer::Script again = ScriptedServer::Script()
                                           .expect(clientHeader())
                                           .send(hostileHeader + saslFeatures)
                                           .expect("</auth>")
                                           .send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
                                           .expect(clientHeader())
                                           .send(hostileHeader + bindFeatures(true))
                                           .expect(QRegularExpression(QStringLiteral("<resume [^>]*>")))
                                           .send(answer);
        // Resumed, the server waits to see m3 a second time. Refused, the same connection goes on
        // with a bind and a new <enable/>, so no further login is needed.
        if (resumed)
            again.expect("m3</body>");
        else
            again.expect("</iq>")
                .send(bindResult)
                .expect(QRegularExpression(QStringLiteral("<enable[^>]*>")))
                .send("<enabled xmlns='urn:xmpp:sm:3'/>");
        server.addScript(again);
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        QStringList wentAgain;
        QStringList lost;
        QObject::connect(client.stream, &ClientStream::stanzasSentAgain, client.stream,
            [&wentAgain](const QList<XMPP::Stanza> &stanzas) {
                for (const XMPP::Stanza &s : stanzas)
                    wentAgain += s.id();
            });
        QObject::connect(
            client.stream, &ClientStream::stanzasNotSent, client.stream, [&lost](const QList<XMPP::Stanza> &stanzas) {
                for (const XMPP::Stanza &s : stanzas)
                    lost += s.id();
            });
        client.start();
        // The messages are written once the session is managed, so that m1 is the first stanza of
        // its count and h='1' stands for it.
        QVERIFY(waitUntil([&]() { return client.stream->streamManagementActive(); }, 3000));
        for (int i = 1; i <= 3; ++i) {
            XMPP::Stanza m = client.stream->createStanza(XMPP::Stanza::Message,
                XMPP::Jid(QStringLiteral("bob@hostile.test")), QString(), QStringLiteral("m%1").arg(i));
            QDomElement body = client.stream->doc().createElement(QStringLiteral("body"));
            body.appendChild(client.stream->doc().createTextNode(QStringLiteral("m%1").arg(i)));
            m.appendChild(body);
            client.stream->write(m);
        }
        // The second script is done when the client has resent m3 or has asked for a new managed
        // session.
        QVERIFY(waitUntil([&]() { return server.connectionCount() == 2 && server.connection(1).scriptDone; }, 5000));
        // Waits for at least the expected number of reports. A missing one shows as a timeout, a
        // misplaced one in the comparisons that follow.
        QVERIFY(waitUntil([&]() { return wentAgain.size() + lost.size() >= sentAgain.size() + notSent.size(); }, 3000));
        QCOMPARE(wentAgain, sentAgain);
        QCOMPARE(lost, notSent);
        QVERIFY(client.errors.isEmpty());
    }

    // However the stream of a resumable session ends, by an error of either side or a
    // close of the server's, the session ends with it: what the server did not
    // acknowledge is reported, and the next login starts a new session.
    void endedStreamEndsTheManagedSession_data()
    {
        QTest::addColumn<QByteArray>("ending");
        QTest::addColumn<QList<int>>("errors");

        // Two of the endings are errors, one sent by the server and one found by the client. The
        // third is an orderly close and so expects no error.
        QTest::newRow("server's stream error") << QByteArray(
            "<stream:error><not-well-formed xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
            "</stream:error></stream:stream>") << QList<int> { ClientStream::StreamConditionError };
        QTest::newRow("server's bad xml")
            << QByteArray("<message><body>bad</wrong></message>") << QList<int> { ClientStream::ParseError };
        QTest::newRow("server closes the stream") << QByteArray("</stream:stream>") << QList<int>();
    }

    void endedStreamEndsTheManagedSession()
    {
        QFETCH(QByteArray, ending);
        QFETCH(QList<int>, errors);
        ScriptedServer server;
        QVERIFY(server.listen());
        // The acknowledgement and the ending go out together, so the client has to take the first
        // into account before it gives up the session.
        server.addScript(loginScript(true, true).expect("m3</body>").send("<a xmlns='urn:xmpp:sm:3' h='1'/>" + ending));
        // The next login must enable stream management anew; a resumption stalls here.
        server.addScript(loginScript(true, true));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        QStringList notSent;
        QObject::connect(client.stream, &ClientStream::stanzasNotSent, client.stream,
            [&notSent](const QList<XMPP::Stanza> &stanzas) {
                for (const XMPP::Stanza &s : stanzas)
                    notSent += s.id();
            });
        client.start();
        QVERIFY(waitUntil([&]() { return client.stream->streamManagementActive(); }, 3000));
        for (int i = 1; i <= 3; ++i) {
            XMPP::Stanza m = client.stream->createStanza(XMPP::Stanza::Message,
                XMPP::Jid(QStringLiteral("bob@hostile.test")), QString(), QStringLiteral("m%1").arg(i));
            QDomElement body = client.stream->doc().createElement(QStringLiteral("body"));
            body.appendChild(client.stream->doc().createTextNode(QStringLiteral("m%1").arg(i)));
            m.appendChild(body);
            client.stream->write(m);
        }

        QVERIFY(client.waitForEnd());
        QCOMPARE(client.errors, errors);
        // A stream ends either with an error or with a close, not with both.
        QCOMPARE(client.closed, errors.isEmpty());
        // The server handled m1 only.
        QVERIFY(waitUntil([&]() { return notSent.size() >= 2; }, 3000));
        QCOMPARE(notSent, (QStringList { QStringLiteral("m2"), QStringLiteral("m3") }));

        // Still true from the first login, so it has to be cleared to say something about the
        // second.
        client.authenticated = false;
        client.start();
        QVERIFY(waitUntil(
            [&]() { return client.stream->streamManagementActive() || client.errors.size() > errors.size(); }, 3000));
        QCOMPARE(client.errors, errors);
        QCOMPARE(server.connectionCount(), 2);
        // outgoingXml covers both connections: on neither may the client have tried to resume,
        // though the first one gave it an id to do so.
        QVERIFY(client.outgoingXml.filter(QStringLiteral("<resume ")).isEmpty());
        QVERIFY(client.authenticated);
    }

    void takenUnacknowledgedStanzasOutliveTheStream_data()
    {
        // Decides whose document the written stanzas belong to, the stream's or their own.
        QTest::addColumn<bool>("ownDocument");
        QTest::newRow("made on the stream") << false;
        // As stanzas not sent on an earlier connection are sent again: the document goes
        // with the stanza, right after the write.
        QTest::newRow("a document of their own") << true;
    }

    // What a resumable session's server has not acknowledged, taken by the owner that ends
    // the stream: the copies outlive the protocol's document, which the end resets.
    void takenUnacknowledgedStanzasOutliveTheStream()
    {
        QFETCH(bool, ownDocument);
        ScriptedServer server;
        QVERIFY(server.listen());
        // The client's answer to the request shows it has read the acknowledgement before it.
        server.addScript(loginScript(true, true)
                             .expect("m3</body>")
                             .send("<a xmlns='urn:xmpp:sm:3' h='1'/><r xmlns='urn:xmpp:sm:3'/>")
                             .expect("<a xmlns"));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        client.start();
        QVERIFY(waitUntil([&]() { return client.stream->streamManagementActive(); }, 3000));
        for (int i = 1; i <= 3; ++i) {
            XMPP::Stanza m = client.stream->createStanza(XMPP::Stanza::Message,
                XMPP::Jid(QStringLiteral("bob@hostile.test")), QString(), QStringLiteral("m%1").arg(i));
            QDomElement body = client.stream->doc().createElement(QStringLiteral("body"));
            body.appendChild(client.stream->doc().createTextNode(QStringLiteral("m%1").arg(i)));
            m.appendChild(body);
            // m lives for one turn of the loop, so nothing in the test keeps it, or a document of
            // its own, alive until takeNotSent() is called.
            if (ownDocument)
                m.detachedDocument({});
            client.stream->write(m);
        }
        QVERIFY(waitUntil([&]() { return server.connectionCount() == 1 && server.connection(0).scriptDone; }, 3000));
        // Called while the stream is still up, and h='1' has been read, so m2 and m3 are what
        // remains.
        const QList<XMPP::Stanza> taken = client.stream->takeNotSent();
        QStringList texts;
        // Reads the id and the text of the child as well, so an element whose content was lost
        // with its document would show.
        for (const XMPP::Stanza &s : taken)
            texts += s.id() + QLatin1Char('=') + s.element().firstChildElement(QStringLiteral("body")).text();
        QCOMPARE(texts, (QStringList { QStringLiteral("m2=m2"), QStringLiteral("m3=m3") }));
    }

    // A stanza written as text (a plug-in's, the XML console's) is counted as the server
    // counts it: its acknowledgement must not take a later stanza for a handled one.
    void stanzaWrittenAsTextIsCountedLikeAnyOther()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // h='2' covers m1, written as text, and m2. If the text were not counted, the client would
        // apply the 2 to m2 and m3 and have nothing left to report.
        server.addScript(loginScript(true, true)
                             .expect("m3</body>")
                             .send("<a xmlns='urn:xmpp:sm:3' h='2'/><r xmlns='urn:xmpp:sm:3'/>")
                             .expect("<a xmlns"));
        HostileClient client(server);
        client.stream->protocol()->setAckTimeoutMs(10000);
        client.start();
        QVERIFY(waitUntil([&]() { return client.stream->streamManagementActive(); }, 3000));
        client.stream->writeDirect(QStringLiteral("<message to='bob@hostile.test' id='m1'><body>m1</body></message>"));
        for (int i = 2; i <= 3; ++i) {
            XMPP::Stanza m = client.stream->createStanza(XMPP::Stanza::Message,
                XMPP::Jid(QStringLiteral("bob@hostile.test")), QString(), QStringLiteral("m%1").arg(i));
            QDomElement body = client.stream->doc().createElement(QStringLiteral("body"));
            body.appendChild(client.stream->doc().createTextNode(QStringLiteral("m%1").arg(i)));
            m.appendChild(body);
            client.stream->write(m);
        }
        QVERIFY(waitUntil([&]() { return server.connectionCount() == 1 && server.connection(0).scriptDone; }, 3000));
        QStringList ids;
        // m3 alone remains; the stanza written as text is among the acknowledged ones.
        for (const XMPP::Stanza &s : client.stream->takeNotSent())
            ids += s.id();
        QCOMPARE(ids, QStringList { QStringLiteral("m3") });
    }

    void nestingWithinTheLimitIsDelivered()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // The message is a level too, so this nesting reaches the limit exactly. Together with the
        // tests one level deeper it pins the limit down from both sides.
        const int levels = XMPP::StreamParser::DefaultMaxDepth - 1;
        server.addScript(loginScript().send("<message from='bob@hostile.test'>" + QByteArray("<a>").repeated(levels)
            + QByteArray("</a>").repeated(levels) + "</message>"));
        HostileClient client(server);
        client.start();
        QVERIFY(waitUntil([&]() { return !client.received.isEmpty() || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(client.received.size(), 1);
    }

    void burstReachesTheOwnerInOrderWithoutNesting()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // Enough stanzas, of more than 200 bytes each, that many of them wait in the client while
        // the first is handled.
        const int count = 300;
        QByteArray burst;
        QStringList expected;
        for (int i = 0; i < count; ++i) {
            burst += "<message from='bob@hostile.test' id='m" + QByteArray::number(i) + "'><body>"
                + QByteArray(200, 'x') + "</body></message>";
            expected += QStringLiteral("m%1").arg(i);
        }
        server.addScript(loginScript().send(burst));
        HostileClient client(server);
        QObject::disconnect(client.stream, &XMPP::Stream::readyRead, nullptr, nullptr);
        QStringList ids;
        int depth = 0;
        int deepest = 0;
        QObject::connect(client.stream, &XMPP::Stream::readyRead, client.stream, [&]() {
            // Goes up on entering the handler and down on leaving it. If the write below made the
            // stream signal again from inside, depth would be 2 during that inner call and deepest
            // would keep it.
            deepest = qMax(deepest, ++depth);
            while (client.stream->stanzaAvailable()) {
                const XMPP::Stanza s = client.stream->read();
                ids += s.id();
                // Writing makes the stream work (and parse on) inside this call.
                client.stream->write(client.stream->createStanza(XMPP::Stanza::Message,
                    XMPP::Jid(QStringLiteral("bob@hostile.test")), QString(), QStringLiteral("r") + s.id()));
            }
            --depth;
        });
        client.start();
        QVERIFY(waitUntil([&]() { return ids.size() >= count || !client.errors.isEmpty(); }, 10000));
        QVERIFY(client.errors.isEmpty());
        // The loop may read several stanzas in one call, so the order is compared over the whole
        // burst and not per signal.
        QCOMPARE(ids, expected);
        QCOMPARE(deepest, 1);
    }

    void documentTypeDeclarationIsRefused_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QByteArray>("xml");

        QByteArray dtd = "<?xml version='1.0'?><!DOCTYPE stream:stream [<!ENTITY lol0 'lollollollollollollollollol'>";
        // Each entity is ten times the one before: lol1 stands for ten copies of lol0, lol2 for
        // 100, and lol9 would be a thousand million.
        for (int i = 1; i < 10; ++i) {
            dtd += "<!ENTITY lol" + QByteArray::number(i) + " '";
            dtd += QByteArray("&lol" + QByteArray::number(i - 1) + ";").repeated(10);
            dtd += "'>";
        }
        dtd += "]>";
        // The declaration of the XML version is cut off, since dtd begins with one and a DOCTYPE
        // has to stand between it and the root element.
        const QByteArray header = hostileHeader.mid(hostileHeader.indexOf("<stream:stream"));
        // Each reference stays under the reader's own expansion limit, so only refusing
        // the declaration stops the multiplication.
        const QByteArray laughs = QByteArray("&lol2;").repeated(20000);
        QTest::newRow("before the stream header")
            << false << dtd + header + "<stream:features><x>" + laughs + "</x></stream:features>";
        // With no declaration in sight the reference is an error by itself, and it must not reach
        // the owner as an empty body.
        QTest::newRow("undeclared entity in a stanza") << true << QByteArray("<message><body>&lol9;</body></message>");
        QTest::newRow("declaration inside the stream") << true << dtd.mid(dtd.indexOf("<!DOCTYPE"));
    }

    void documentTypeDeclarationIsRefused()
    {
        QFETCH(bool, login);
        QFETCH(QByteArray, xml);
        endsWithParseError(login, xml);
    }

    void invalidUtf8IsNotWellFormed_data()
    {
        QTest::addColumn<bool>("login");
        QTest::addColumn<QByteArray>("xml");

        QByteArray header = hostileHeader;
        // The bytes 0xff and 0xfe do not occur in UTF-8 at all. They sit in the stream header, so
        // the fault has to be found before any login.
        header.replace("from='hostile.test'", "from='host\xff\xfeile.test'");
        QTest::newRow("stream header") << false << header + saslFeatures;
        // 0xc3 opens a sequence of two bytes, but 0x28 is no continuation byte.
        QTest::newRow("truncated sequence in a stanza")
            << true << QByteArray("<message><body>bad \xc3\x28 byte</body></message>");
        // An overlong form of '<'. A decoder that accepted it would see </body>, so the text would
        // turn into markup.
        QTest::newRow("overlong encoding in a stanza") << true << QByteArray("<message><body>\xc0\xbc/body></message>");
        // UTF-8 must not encode half of a surrogate pair, although the three bytes have the right
        // shape for a sequence.
        QTest::newRow("encoded surrogate in an attribute")
            << true << QByteArray("<message id='\xed\xa0\x80'><body>x</body></message>");
    }

    void invalidUtf8IsNotWellFormed()
    {
        QFETCH(bool, login);
        QFETCH(QByteArray, xml);
        endsWithParseError(login, xml);
    }

    void streamErrorInsideAStanza_data()
    {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("serverCloses");
        QTest::addColumn<bool>("parseError");

        // The error begins in the middle of </body>, where '<' is not allowed, so the XML is
        // broken at that point.
        QTest::newRow("inside an end tag") << "<message><body>hi</bo" + conflictError << false << true;
        // The error element itself is well-formed here and becomes a child of body. The
        // </stream:stream> behind it breaks the XML, as body is still open.
        QTest::newRow("stanza still open") << "<message><body>hi" + conflictError << false << true;
        // Nothing closes the stream in this row, so what was sent is well-formed as far as it goes
        // and the connection just ends.
        QTest::newRow("stanza open, then tcp closed") << QByteArray(
            "<message><body>hi<stream:error><conflict xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
            "</stream:error>") << true << false;
    }

    void streamErrorInsideAStanza()
    {
        QFETCH(QByteArray, xml);
        QFETCH(bool, serverCloses);
        QFETCH(bool, parseError);
        ScriptedServer server;
        QVERIFY(server.listen());
        ScriptedServer::Script script = loginScript();
        script.send(xml);
        if (serverCloses)
            script.close();
        server.addScript(script);
        HostileClient client(server);
        client.start();

        QVERIFY(client.waitForEnd());
        QVERIFY(client.authenticated);
        // A half-read stanza is not the server's stream error, nor a stanza.
        if (parseError)
            QCOMPARE(client.errors, QList<int> { ClientStream::ParseError });
        else
            QVERIFY(client.closed && client.errors.isEmpty());
        QVERIFY(client.received.isEmpty());
        QVERIFY(!client.stream->isActive());
        // Where the server itself closes, the hang-up proves nothing about the client.
        if (!serverCloses)
            QVERIFY(clientHungUp(server));
    }

    void tlsBrokenMidRecord_data()
    {
        QTest::addColumn<bool>("directTls");
        QTest::addColumn<bool>("corrupt");

        QTest::newRow("starttls, half a record, tcp close") << false << false;
        QTest::newRow("direct tls, half a record, tcp close") << true << false;
        QTest::newRow("starttls, corrupt record") << false << true;
        QTest::newRow("direct tls, corrupt record") << true << true;
    }

    void tlsBrokenMidRecord()
    {
        QFETCH(bool, directTls);
        QFETCH(bool, corrupt);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setCertificate(m_certificate.certificatePem, m_certificate.keyPem);
        ScriptedServer::Script script = tlsScript(directTls);
        // Waits for the client's header inside TLS, so the handshake is over on both sides before
        // the record is damaged.
        script.expect(clientHeader());
        if (corrupt)
            script.sendCorruptTlsRecord(hostileHeader + saslFeatures);
        else
            script.sendTruncatedTlsRecord(hostileHeader + saslFeatures).close();
        server.addScript(script);
        HostileClient client(
            server, directTls ? HostileClient::Security::DirectTls : HostileClient::Security::StartTls);
        client.start();

        QVERIFY(client.waitForEnd());
        QCOMPARE(client.handshakes, 1);
        QVERIFY(server.connection(0).tlsError.isEmpty());
        QVERIFY(!client.authenticated);
        QVERIFY(!client.stream->isActive());
        // A damaged record is a failure of TLS and has to be reported as one. Half a record
        // followed by the end of the connection is treated as the loss of the connection.
        if (corrupt) {
            QCOMPARE(client.errors, QList<int> { ClientStream::TlsError });
            QCOMPARE(client.stream->errorCondition(), int(ClientStream::TlsFailed));
            QVERIFY(clientHungUp(server));
        } else {
            // A peer that drops TCP is a closed connection, TLS or not: the account reconnects.
            QVERIFY(client.closed);
            QVERIFY(client.errors.isEmpty());
        }
        // Under 500 ms the negotiation timeout cannot have played a part, so the stream reacted to
        // the fault itself.
        QVERIFY(client.clock.elapsed() < negotiationTimeoutMs);
    }

    void silentServerTimesOutDuringLogin_data()
    {
        QTest::addColumn<int>("stage");
        QTest::newRow("no stream header") << 0;
        QTest::newRow("no features") << 1;
        QTest::newRow("no answer to auth") << 2;
        QTest::newRow("half an answer to auth") << 3;
        QTest::newRow("no answer to bind") << 4;
    }

    void silentServerTimesOutDuringLogin()
    {
        QFETCH(int, stage);
        ScriptedServer server;
        QVERIFY(server.listen());
        ScriptedServer::Script script;
        // The stages build on each other: 1 sends the header, 2 adds the features and waits for
        // the login, and 3 and 4 add half an answer or a whole one and the bind offer.
        if (stage >= 1)
            script.expect(clientHeader()).send(hostileHeader);
        if (stage >= 2)
            script.send(saslFeatures).expect("</auth>");
        // The element is opened but not closed, so bytes have arrived and still there is no
        // answer. Such a fragment must not keep the login alive.
        if (stage == 3)
            script.send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>");
        if (stage == 4)
            script.send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
                .expect(clientHeader())
                .send(hostileHeader + bindFeatures(false))
                .expect("</iq>");
        server.addScript(script);
        HostileClient client(server);
        client.start();

        QVERIFY(client.waitForEnd());
        // Read straight after the end, before the other checks can wait and add to it.
        const qint64 elapsed = client.clock.elapsed();
        // The client got as far as the stage: the silence is the server's, not a script stuck
        // on something the client never sent.
        QVERIFY(server.connection(0).scriptDone);
        QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
        QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamConnectionTimeout));
        // The lower bound, 450 ms, shows that the client did not give up early. The upper, 1500
        // ms, shows that the timeout was not started over again and again.
        QVERIFY2(elapsed >= negotiationTimeoutMs * 9 / 10 && elapsed < 3 * negotiationTimeoutMs,
            qPrintable(QString::number(elapsed)));
        QVERIFY(clientHungUp(server));
    }

    void silentServerTimesOutBeforeTheTlsHandshake_data()
    {
        QTest::addColumn<bool>("directTls");
        QTest::newRow("starttls") << false;
        QTest::newRow("direct tls") << true;
    }

    void silentServerTimesOutBeforeTheTlsHandshake()
    {
        QFETCH(bool, directTls);
        ScriptedServer server;
        QVERIFY(server.listen());
        ScriptedServer::Script script;
        // STARTTLS is agreed in plain text first, so the client is waiting for the handshake when
        // the silence begins. With direct TLS the script is empty and the silence starts at once.
        if (!directTls)
            script = tlsScript(false);
        // Without a certificate the server never answers the client's hello.
        server.addScript(script);
        HostileClient client(
            server, directTls ? HostileClient::Security::DirectTls : HostileClient::Security::StartTls);
        client.start();

        QVERIFY(client.waitForEnd());
        const qint64 elapsed = client.clock.elapsed();
        QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
        QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamConnectionTimeout));
        // No handshake took place, so the timeout has to cover the time before it and not just the
        // XML exchange.
        QCOMPARE(client.handshakes, 0);
        QVERIFY2(elapsed >= negotiationTimeoutMs * 9 / 10 && elapsed < 3 * negotiationTimeoutMs,
            qPrintable(QString::number(elapsed)));
        QVERIFY(clientHungUp(server));
    }

    void slowCertificateDecisionIsNotTimedOut_data()
    {
        QTest::addColumn<bool>("directTls");
        QTest::newRow("starttls") << false;
        QTest::newRow("direct tls") << true;
    }

    void slowCertificateDecisionIsNotTimedOut()
    {
        QFETCH(bool, directTls);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setCertificate(m_certificate.certificatePem, m_certificate.keyPem);
        // The complete login runs inside TLS, appended to the handshake, so the test also shows
        // that the timeout works normally after the decision.
        server.addScript(loginScript(false, false, 0, tlsScript(directTls)));
        HostileClient client(
            server, directTls ? HostileClient::Security::DirectTls : HostileClient::Security::StartTls);
        // 750 ms, half as long again as the negotiation timeout of 500. The time the owner takes
        // must not be charged to the server.
        client.certificateDelayMs = negotiationTimeoutMs * 3 / 2;
        client.start();

        QVERIFY(waitUntil([&]() { return client.authenticated || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(client.handshakes, 1);
        // Rules out that the login went on without waiting for the decision.
        QVERIFY(client.clock.elapsed() > client.certificateDelayMs);
    }

    void slowAnswersWithinTheTimeoutLogIn()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // Each answer comes within the timeout; the whole login takes longer than it. The
        // timeout is shorter than elsewhere, so that waiting it out after the login is cheap.
        const int timeoutMs = 250;
        // 150 ms before each of four answers: every single wait is under the 250 ms, while the
        // login as a whole takes at least 600 and passes the 500 checked below. So the timeout has
        // to start anew with each answer.
        server.addScript(loginScript(false, false, timeoutMs * 3 / 5));
        HostileClient client(server);
        client.stream->setNegotiationTimeout(timeoutMs);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated || !client.errors.isEmpty(); }, 5000));
        QVERIFY(client.authenticated);
        QVERIFY(client.clock.elapsed() > 2 * timeoutMs);
        // Logged in, the stream no longer expects answers by a deadline.
        KivoraTest::expectNothingFor(timeoutMs + 50);
        QVERIFY(client.errors.isEmpty());
        QVERIFY(client.stream->isActive());
    }

    void streamErrorReachesTheServerBeforeTheClose_data()
    {
        QTest::addColumn<int>("security");
        QTest::addColumn<bool>("silent");
        QTest::newRow("plain, not well-formed") << int(HostileClient::Security::None) << false;
        QTest::newRow("starttls, not well-formed") << int(HostileClient::Security::StartTls) << false;
        QTest::newRow("direct tls, not well-formed") << int(HostileClient::Security::DirectTls) << false;
        QTest::newRow("starttls, no features") << int(HostileClient::Security::StartTls) << true;
        QTest::newRow("direct tls, no features") << int(HostileClient::Security::DirectTls) << true;
    }

    void streamErrorReachesTheServerBeforeTheClose()
    {
        QFETCH(int, security);
        QFETCH(bool, silent);
        const auto kind = HostileClient::Security(security);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setCertificate(m_certificate.certificatePem, m_certificate.keyPem);
        ScriptedServer::Script script;
        if (kind != HostileClient::Security::None)
            script = tlsScript(kind == HostileClient::Security::DirectTls);
        // A silent server sends its header and nothing more, and the client ends the stream on its
        // timeout. The other rows log in first and then send mismatched tags.
        if (silent)
            script.expect(clientHeader()).send(hostileHeader);
        else
            script = loginScript(false, false, 0, script).send("<message><body>bad</wrong></message>");
        server.addScript(script);
        HostileClient client(server, kind);
        client.start();

        QVERIFY(client.waitForEnd());
        // The hang-up is awaited before the bytes are searched, so whatever the client wrote last
        // has arrived.
        QVERIFY(clientHungUp(server));
        // Each fault has its own condition. In the TLS rows it can be found in clear text because
        // the server keeps what it has decrypted.
        const QByteArray condition = silent ? "<connection-timeout" : "<not-well-formed";
        QVERIFY2(
            server.connection(0).received.contains(condition), server.connection(0).received.right(300).constData());
    }

    // What the server sent right behind the bind result is already read when the owner
    // writes its first stanzas from authenticated(); it may only reach the owner once its
    // handler is done, as when joining rooms whose presence is in before the next join.
    void stanzasReadDuringTheOwnersWriteWaitForTheEventLoop_data()
    {
        QTest::addColumn<bool>("direct");
        QTest::newRow("stanza") << false;
        QTest::newRow("text") << true;
    }

    void stanzasReadDuringTheOwnersWriteWaitForTheEventLoop()
    {
        QFETCH(bool, direct);
        QByteArray behind;
        for (int room = 0; room < 3; ++room)
            behind += "<presence from='room" + QByteArray::number(room) + "@conference.hostile.test/alice' id='p"
                + QByteArray::number(room) + "'/>";
        ScriptedServer server;
        QVERIFY(server.listen());
        // The presences leave in the same send as the bind result, which is what puts them in the
        // client's hands before its owner hears of the login. The two messages follow once the
        // third join has arrived.
        server.addScript(ScriptedServer::Script()
                             .expect(clientHeader())
                             .send(hostileHeader + saslFeatures)
                             .expect("</auth>")
                             .send("<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>")
                             .expect(clientHeader())
                             .send(hostileHeader + bindFeatures(false))
                             .expect("</iq>")
                             .send(bindResult + behind)
                             .expect("id=\"join2\"")
                             .send(numberedMessages(1, 2)));
        HostileClient client(server);
        QList<qsizetype> receivedDuringHandler;
        QObject::connect(client.stream, &ClientStream::authenticated, client.stream, [&]() {
            for (int room = 0; room < 3; ++room) {
                const QString to = QStringLiteral("room%1@conference.hostile.test/alice").arg(room);
                const QString id = QStringLiteral("join%1").arg(room);
                // Both ways of writing have to keep the presences back. The text uses double
                // quotes because the script looks for id="join2".
                if (direct) {
                    client.stream->writeDirect(QStringLiteral("<presence to=\"%1\" id=\"%2\"/>").arg(to, id));
                } else {
                    XMPP::Stanza join
                        = client.stream->createStanza(XMPP::Stanza::Presence, XMPP::Jid(to), QString(), id);
                    client.stream->write(join);
                }
                // Noted after each write, inside the handler: a presence delivered during one of
                // the writes would show as a number above 0.
                receivedDuringHandler += client.received.size();
            }
        });
        client.start();

        QVERIFY(waitUntil([&]() { return client.received.size() == 5 || !client.errors.isEmpty(); }, 10000));
        QVERIFY(client.errors.isEmpty());
        QCOMPARE(receivedDuringHandler, (QList<qsizetype> { 0, 0, 0 }));
        QStringList ids;
        for (const XMPP::Stanza &st : std::as_const(client.received))
            ids += st.id();
        // The three presences come first although they waited, so holding them back did not change
        // the order.
        QCOMPARE(ids, (QStringList { "p0", "p1", "p2", "m1", "m2" }));
    }

    void silentServerAfterLoginIsNoticed_data()
    {
        QTest::addColumn<bool>("resume");
        QTest::newRow("without resumption") << false;
        QTest::newRow("with resumption") << true;
    }

    void silentServerAfterLoginIsNoticed()
    {
        QFETCH(bool, resume);
        ScriptedServer server;
        QVERIFY(server.listen());
        // The client's request for an acknowledgement stays unanswered, since the server no longer
        // reads. With resume the session can be taken up again, and without it the loss is final.
        server.addScript(loginScript(true, resume).stopReading());
        // The reconnection to resume finds the server accepting but mute.
        server.addScript(ScriptedServer::Script());
        HostileClient client(server);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));
        QVERIFY(client.stream->streamManagementActive());

        QVERIFY(client.waitForEnd(6000));
        // Two timeouts in a row: the missing acknowledgement makes the client reconnect to resume,
        // and the mute second server lets the negotiation time out. That second one is what the
        // owner gets as an error.
        if (resume) {
            QCOMPARE(client.warnings, (QList<int> { ClientStream::WarningNoTls, ClientStream::WarningResuming }));
            QCOMPARE(server.connectionCount(), 2);
            QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
            QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamConnectionTimeout));
        } else {
            // An unanswered acknowledgement request ends the stream as a lost connection.
            QVERIFY(client.closed);
            QVERIFY(client.errors.isEmpty());
            QCOMPARE(server.connectionCount(), 1);
        }
        // One request was sent and not repeated during the wait. The space in the search text
        // keeps <resume out.
        QVERIFY(client.outgoingXml.filter(QStringLiteral("<r ")).size() == 1);
        QVERIFY(!client.stream->isActive());
    }

    // A server that stops answering after login is asked for a sign of life once it has
    // been quiet for the interval of the session's kind, and given up the timeout later.
    void frozenServerIsNoticedInTime_data()
    {
        QTest::addColumn<bool>("sm");
        QTest::newRow("with stream management") << true;
        QTest::newRow("without stream management") << false;
    }

    void frozenServerIsNoticedInTime()
    {
        QFETCH(bool, sm);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.addScript(loginScript(sm));
        HostileClient client(server);
        // The times of the other kind of session are far too long to end this test.
        const int interval = 300;
        const int timeout = 200;
        const int never = 60000;
        // The first argument belongs to sessions without stream management, the second to those
        // with it. Exactly one of them is short, so the stream has to pick the right one to end in
        // time.
        client.stream->setPingInterval(sm ? never : interval, sm ? interval : never);
        client.stream->setPingTimeout(sm ? never : timeout, sm ? timeout : never);
        client.stream->protocol()->setAckTimeoutMs(never);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));
        QElapsedTimer clock;
        clock.start();

        QVERIFY(client.waitForEnd(5000));
        const qint64 elapsed = clock.elapsed();
        // The interval of 300 and the timeout of 200 add up to 500 ms, so the end is accepted from
        // 450 to 2500 ms after the login.
        QVERIFY2(elapsed >= (interval + timeout) * 9 / 10 && elapsed < 5 * (interval + timeout),
            qPrintable(QString::number(elapsed)));
        // A managed session is probed with <r/> and given up as a closed connection; an ordinary
        // one is probed with a ping and ends with a timeout error. In both cases one probe goes
        // out.
        if (sm) {
            QVERIFY(client.closed);
            QCOMPARE(client.outgoingXml.filter(QStringLiteral("<r ")).size(), 1);
        } else {
            QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
            QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamConnectionTimeout));
            QCOMPARE(client.outgoingXml.filter(QStringLiteral("urn:xmpp:ping")).size(), 1);
        }
    }

    // The owner holds up the event loop past the wait for the server's answer, as a long
    // turn of the program's own would: the answer that came meanwhile is read, not taken
    // for silence, and the stream goes on.
    void heldUpEventLoopIsNoSilentServer_data()
    {
        QTest::addColumn<bool>("overTls");
        QTest::newRow("plain") << false;
        // Decrypted on a later turn than the socket was read.
        QTest::newRow("tls") << true;
    }

    void heldUpEventLoopIsNoSilentServer()
    {
        QFETCH(bool, overTls);
        ScriptedServer server;
        QVERIFY(server.listen());
        if (overTls)
            server.setCertificate(m_certificate.certificatePem, m_certificate.keyPem);
        // The server answers the first ping and no later one, so the test waits just until the
        // second ping is written.
        server.addScript(loginScript(false, false, 0, overTls ? tlsScript(true) : ScriptedServer::Script())
                             .expect("ping_1")
                             .send("<iq type='result' id='ping_1' from='hostile.test'/>"));
        HostileClient client(server, overTls ? HostileClient::Security::DirectTls : HostileClient::Security::None);
        const int timeout = 200;
        client.stream->setPingInterval(100);
        client.stream->setPingTimeout(timeout);
        bool held = false;
        QObject::connect(client.stream, &ClientStream::outgoingXml, client.stream, [&](const QString &text) {
            // Blocks the loop once, for the first ping; blocking for later ones would blur what
            // the test shows.
            if (held || !text.contains(QLatin1String("ping_1")))
                return;
            held = true;
            // On the next turn, once the wait for the answer has begun: a turn that runs far
            // past it is the fault this case plays, not a wait of the test's.
            QTimer::singleShot(0, client.stream, [&] {
                // Spins for 5 * 200 + 1500 = 2500 ms without handling events, against a timeout of
                // 200. The server's answer has to be looked for after this before the silence is
                // judged.
                QElapsedTimer turn;
                turn.start();
                while (turn.elapsed() < 5 * timeout + 1500) { }
            });
        });
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));
        QVERIFY(waitUntil(
            [&]() {
                // A second ping is sent only by a stream that survived the first, so it is the
                // sign of success.
                return client.outgoingXml.filter(QStringLiteral("ping_2")).size() == 1 || !client.errors.isEmpty()
                    || client.closed;
            },
            10000));
        QVERIFY(held);
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.stream->errorText()));
        QVERIFY(client.stream->isActive());
    }

    // Writes chat messages of about `bytes` in all at once, through a socket whose system
    // buffer is kept small: most of it waits in the stream.
    static void writeBacklog(HostileClient &client, qint64 bytes)
    {
        // The connector's stream has to be a BSocket to get at the system socket, and the client
        // has to be connected already, so this is called after the login.
        auto *socket = qobject_cast<BSocket *>(client.connector.stream());
        QVERIFY(socket && socket->abstractSocket());
        socket->abstractSocket()->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        // The cap is not what these tests are about.
        ClientStream *stream = client.stream;
        // 256 MiB, far above the backlogs written here, so the stream cannot end for having too
        // much unsent output.
        stream->setMaxUnsentBytes(256 * 1024 * 1024);
        const QString text(4096, QLatin1Char('x'));
        // Counts the body text alone, so a little more goes on the wire: 2 MiB make 512 messages.
        // They are written without a turn of the event loop in between.
        for (qint64 written = 0; written < bytes; written += text.size()) {
            XMPP::Stanza m = stream->createStanza(
                XMPP::Stanza::Message, XMPP::Jid(QStringLiteral("bob@hostile.test")), QStringLiteral("chat"));
            QDomElement body = stream->doc().createElement(QStringLiteral("body"));
            body.appendChild(stream->doc().createTextNode(text));
            m.appendChild(body);
            stream->write(m);
        }
    }

    // A server far behind in reading what the client wrote, but reading: its answer to
    // the sign of life asked for behind that output comes late, and the stream waits for
    // it as long as its bytes keep leaving.
    void slowReaderBehindOurOutputIsNotGivenUp()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // The ping sits behind the backlog, so the server reaches it only after reading all of
        // that output, and its answer cannot come sooner.
        server.addScript(loginScript()
                             .readSlowly(16 * 1024, 10)
                             .expect("ping_1")
                             .send("<iq type='result' id='ping_1' from='hostile.test'/>"));
        HostileClient client(server);
        // Even on a busy machine the slow server takes some of the output within the timeout.
        client.stream->setPingInterval(100);
        client.stream->setPingTimeout(500);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));
        writeBacklog(client, 2 * 1024 * 1024);

        // The long bound is for the slow reading. An error or a close ends the wait at once, so a
        // failure does not take the full 30 seconds.
        QVERIFY(waitUntil(
            [&]() { return server.connection(0).scriptDone || client.closed || !client.errors.isEmpty(); }, 30000));
        QVERIFY2(client.errors.isEmpty(), qPrintable(client.stream->errorText()));
        QVERIFY(!client.closed);
        QVERIFY(server.connection(0).scriptDone);
        // Answered: the stream goes on.
        QVERIFY(waitUntil([&]() { return client.outgoingXml.filter(QStringLiteral("ping_2")).size() == 1; }, 5000));
        QVERIFY(client.errors.isEmpty());
        QVERIFY(client.stream->isActive());
    }

    // A server that reads nothing and answers nothing is given up once nothing has left
    // for the timeout, however much output waits.
    void serverThatReadsAndAnswersNothingIsGivenUp()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        // Stops reading right after the login, so once the buffers of both ends are full no more
        // bytes leave.
        server.addScript(loginScript().stopReading());
        HostileClient client(server);
        const int interval = 100;
        const int timeout = 300;
        client.stream->setPingInterval(interval);
        client.stream->setPingTimeout(timeout);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));
        QElapsedTimer clock;
        clock.start();
        writeBacklog(client, 2 * 1024 * 1024);

        QVERIFY(client.waitForEnd(10000));
        QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
        QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamConnectionTimeout));
        // Without the backlog rule of the slow reader, waiting output could put off the end for as
        // long as there is some. The bound is generous against the 400 ms of interval and timeout.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
    }

    void serverStallingInItsTlsHelloTimesOut_data()
    {
        QTest::addColumn<bool>("directTls");
        QTest::newRow("starttls") << false;
        QTest::newRow("direct tls") << true;
    }

    void serverStallingInItsTlsHelloTimesOut()
    {
        QFETCH(bool, directTls);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.setCertificate(m_certificate.certificatePem, m_certificate.keyPem);
        ScriptedServer::Script script;
        // The same steps as in tlsScript(), but without its handshake at the end, because
        // stallInTlsHello() takes the place of startTls().
        if (!directTls)
            script.expect(clientHeader())
                .send(hostileHeader + tlsFeatures)
                .expect(QRegularExpression(QStringLiteral("<starttls[^>]*>")))
                .send("<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>");
        server.addScript(script.stallInTlsHello());
        HostileClient client(
            server, directTls ? HostileClient::Security::DirectTls : HostileClient::Security::StartTls);
        client.start();

        QVERIFY(client.waitForEnd());
        const qint64 elapsed = client.clock.elapsed();
        // The server did send something, so this differs from the test of a mute server: bytes of
        // an unfinished handshake must not hold the timeout off.
        QVERIFY(server.connection(0).bytesSent > 0);
        QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
        QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamConnectionTimeout));
        QCOMPARE(client.handshakes, 0);
        QVERIFY2(elapsed >= negotiationTimeoutMs * 9 / 10 && elapsed < 3 * negotiationTimeoutMs,
            qPrintable(QString::number(elapsed)));
        QVERIFY(clientHungUp(server));
    }

    void serverThatStopsReadingEndsTheStream()
    {
        ScriptedServer server;
        QVERIFY(server.listen());
        server.addScript(loginScript().stopReading());
        HostileClient client(server);
        // 262,144 bytes, the text of 64 of the messages below.
        const qint64 cap = 256 * 1024;
        client.stream->setMaxUnsentBytes(cap);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));

        // Far more than the socket buffers of both ends take in.
        const QString text(4096, QLatin1Char('x'));
        qint64 written = 0;
        // The 64 MiB bound ends the loop if the cap does not, and the checks below then fail on
        // the missing error.
        while (client.errors.isEmpty() && !client.closed && written < 64 * 1024 * 1024) {
            XMPP::Stanza m = client.stream->createStanza(
                XMPP::Stanza::Message, XMPP::Jid(QStringLiteral("bob@hostile.test")), QStringLiteral("chat"));
            QDomElement body = client.stream->doc().createElement(QStringLiteral("body"));
            body.appendChild(client.stream->doc().createTextNode(text));
            m.appendChild(body);
            client.stream->write(m);
            written += text.size();
            client.peakMemory = qMax(client.peakMemory, residentBytes());
            // Lets the stream write, fill the socket buffers and report its end. Without it the
            // loop would not give the client a chance to send anything.
            QCoreApplication::processEvents();
        }
        QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
        // Reported as a lack of resources and not as a timeout, so the owner can tell that its own
        // output was the reason.
        QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamResourceConstraint));
        QVERIFY(!client.stream->errorText().isEmpty());
        // The server reads nothing, so it cannot see the hang-up either.
        QVERIFY(!client.stream->isActive());
        QVERIFY2(client.growth() < maxGrowth, qPrintable(QString::number(client.growth())));
    }

    // Small stanzas cost far more in memory than on the wire: the cap counts what those
    // not yet written out hold, so a flood stays bounded at the default cap.
    void floodOfSmallStanzasStaysWithinTheCap_data()
    {
        QTest::addColumn<bool>("sm");
        QTest::newRow("plain") << false;
        QTest::newRow("stream management") << true;
    }

    void floodOfSmallStanzasStaysWithinTheCap()
    {
        QFETCH(bool, sm);
        ScriptedServer server;
        QVERIFY(server.listen());
        server.addScript(loginScript(sm).stopReading());
        HostileClient client(server);
        // Only the cap may end the stream here.
        client.stream->protocol()->setAckTimeoutMs(600000);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));

        const QString text(50, QLatin1Char('x'));
        int count = 0;
        // 50 bytes of text per stanza, and up to two million of them. The cap is left at its
        // default here, as it is the default that has to hold.
        while (client.errors.isEmpty() && !client.closed && count < 2000000) {
            XMPP::Stanza m = client.stream->createStanza(
                XMPP::Stanza::Message, XMPP::Jid(QStringLiteral("bob@hostile.test")), QStringLiteral("chat"));
            QDomElement body = client.stream->doc().createElement(QStringLiteral("body"));
            body.appendChild(client.stream->doc().createTextNode(text));
            m.appendChild(body);
            client.stream->write(m);
            // The loop is turned and memory sampled once per hundred stanzas, since doing both for
            // each one would dominate the time of the test.
            if (++count % 100 == 0) {
                client.peakMemory = qMax(client.peakMemory, residentBytes());
                QCoreApplication::processEvents();
            }
        }
        QCOMPARE(client.errors, QList<int> { ClientStream::StreamConditionError });
        QCOMPARE(client.stream->errorCondition(), int(ClientStream::StreamResourceConstraint));
        // A last sample, for what was written since the last multiple of a hundred.
        client.peakMemory = qMax(client.peakMemory, residentBytes());
        QVERIFY2(client.growth() < maxGrowth, qPrintable(QString::number(client.growth())));
    }

    void answerToOurRequestMayPassTheElementLimit_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<bool>("delivered");

        // The return type is spelled out so that the sum in the last line becomes a QByteArray
        // inside the lambda, whatever type the + yields.
        auto roster = [](const QByteArray &id, int items) -> QByteArray {
            QByteArray xml = "<iq type='result' id='" + id + "'><query xmlns='jabber:iq:roster'>";
            for (int i = 0; i < items; ++i)
                xml += "<item jid='contact" + QByteArray::number(i) + "@hostile.test' name='Contact "
                    + QByteArray::number(i) + "' subscription='both'><group>Friends</group></item>";
            return xml + "</query></iq>";
        };
        // Beyond both the byte and the node limit of what a server may send unasked.
        QTest::newRow("roster of 20,000 contacts") << roster("roster_1", 20000) << true;
        QTest::newRow("answer to an id never asked for") << roster("roster_2", 20000) << false;
        // Carries the id that the client did ask for, but it is a message and not an iq. The id
        // alone must not lift the limit.
        QTest::newRow("unasked message as large")
            << "<message id='roster_1'><body>" + QByteArray(2 * parserLimit, 'x') + "</body></message>" << false;
    }

    void answerToOurRequestMayPassTheElementLimit()
    {
        QFETCH(QByteArray, answer);
        QFETCH(bool, delivered);
        ScriptedServer server;
        QVERIFY(server.listen());
        // The answer goes out once the roster request has come in, so its id is known to the
        // client before the first byte arrives.
        server.addScript(loginScript().expect("jabber:iq:roster").send(answer));
        HostileClient client(server);
        client.start();
        QVERIFY(waitUntil([&]() { return client.authenticated; }, 3000));

        // Sent to no address, which means the account's own server, with the id that the delivered
        // row answers. Writing it is what lets the answer with this id pass the limit.
        XMPP::Stanza request = client.stream->createStanza(
            XMPP::Stanza::IQ, XMPP::Jid(), QStringLiteral("get"), QStringLiteral("roster_1"));
        request.appendChild(
            client.stream->doc().createElementNS(QStringLiteral("jabber:iq:roster"), QStringLiteral("query")));
        client.stream->write(request);

        if (delivered) {
            // A roster item takes at least 100 bytes, so 20,000 of them come to more than
            // 2,000,000, over seven times the limit. Hence the longer wait.
            QVERIFY(waitUntil([&]() { return !client.received.isEmpty() || !client.errors.isEmpty(); }, 20000));
            QVERIFY(client.errors.isEmpty());
            QCOMPARE(client.received.size(), 1);
            QCOMPARE(client.received.first().id(), QStringLiteral("roster_1"));
        } else {
            // The oversized stanza that is merely dropped in an earlier test exceeds the limit by
            // about 16 KiB. These are at least twice the limit, and here the stream is expected to
            // end.
            QVERIFY(client.waitForEnd());
            QCOMPARE(client.errors, QList<int> { ClientStream::ParseError });
            QVERIFY(client.received.isEmpty());
        }
    }
};

KIVORA_TEST(TestHostileServer)
#include "tst_hostileserver.moc"
