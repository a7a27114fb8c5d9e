/*
 * Runs a real XMPP server through its test fixture and checks it from outside, over sockets, as a
 * client would. The free helpers build on each other: raw reads, then stream opening, TLS, login
 * and resource binding, all on one blocking socket. They report failure by return value, so
 * QVERIFY and QCOMPARE stay in the test methods. One server, started in initTestCase, serves the
 * tests that can share it; tests that stop, reconfigure or destroy a server build their own.
 */
#include "prosodyserver.h"
#include "testcertificateauthority.h"
#include "testregistry.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QUrl>
#include <QtCore/QXmlStreamReader>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QNetworkAccessManager>
#include <QtNetwork/QNetworkReply>
#include <QtNetwork/QNetworkRequest>
#include <QtNetwork/QSslConfiguration>
#include <QtNetwork/QSslSocket>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

#include <cerrno>
#include <csignal>

using KivoraTest::ProsodyServer;

namespace {

// Limit in milliseconds for a whole exchange in readUntil and askIq, and for single waits
// elsewhere.
const int ioTimeoutMs = 5000;

// The stream element is left unclosed because XMPP keeps it open for the whole session. The same
// header is sent again after a successful login.
QByteArray streamHeader(const QString &domain)
{
    return "<?xml version='1.0'?><stream:stream to='" + domain.toUtf8()
        + "' version='1.0' xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams'>";
}

// Reads until one of the markers shows up; the stream itself never ends, so no XML parse can tell.
bool readUntil(QAbstractSocket &socket, QByteArray &buffer, const QList<QByteArray> &markers)
{
    // One deadline covers the whole loop, so trickling bytes cannot extend the wait: if the first
    // chunk takes 3000 ms, 2000 ms are left for the rest.
    QDeadlineTimer deadline(ioTimeoutMs);
    for (;;) {
        buffer += socket.readAll();
        // The whole buffer is searched after each read because a marker can be split between
        // packets. Bytes past the marker stay in the buffer; the socket no longer has them.
        for (const QByteArray &marker : markers) {
            if (buffer.contains(marker))
                return true;
        }
        // waitForReadyRead() takes -1 as no limit, and the remaining time can reach 0 after the
        // check, so the wait is kept at 1 ms or more. A closed connection also ends the loop here.
        if (deadline.hasExpired() || !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            return false;
    }
}

// What the tests need from the server's first answer. A missing starttls and one without a
// required child both leave startTlsRequired false, so features has to be checked as well.
struct StreamOpening {
    QString from;
    QStringList features; // "namespace element"
    QStringList mechanisms;
    bool startTlsRequired = false;
};

// Walks the tokens with a depth counter: stream is 1, stream:features 2, a feature 3, its children
// 4. The data stops with the stream element still open, so the reader ends on a premature-end
// error; atEnd() is true after an error too, which finishes the loop with what was collected.
StreamOpening parseOpening(const QByteArray &data)
{
    StreamOpening opening;
    QXmlStreamReader xml(data);
    int depth = 0;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement) {
            --depth;
            continue;
        }
        if (token != QXmlStreamReader::StartElement)
            continue;
        ++depth;
        if (depth == 1) {
            opening.from = xml.attributes().value(QLatin1String("from")).toString();
        } else if (depth == 3) {
            opening.features += xml.namespaceUri().toString() + QLatin1Char(' ') + xml.name().toString();
        } else if (depth == 4 && opening.features.last().endsWith(QLatin1String(" starttls"))) {
            // An element at depth 4 has its parent appended at depth 3 just before, so last() is
            // never called on an empty list and names that parent.
            opening.startTlsRequired = xml.name() == QLatin1String("required");
        } else if (depth == 4 && xml.name() == QLatin1String("mechanism")) {
            opening.mechanisms += xml.readElementText();
            // Without this the next mechanism would be counted at depth 5 and skipped, leaving
            // only the first in the list.
            --depth; // readElementText() consumed the end element
        }
    }
    return opening;
}

// Works on a fresh connection and on one that has just logged in, where XMPP requires a new
// stream. On failure *opening is left unchanged.
bool openStream(QAbstractSocket &socket, const QString &domain, StreamOpening *opening)
{
    socket.write(streamHeader(domain));
    QByteArray buffer;
    if (!readUntil(socket, buffer, { QByteArrayLiteral("</stream:features>") }))
        return false;
    *opening = parseOpening(buffer);
    return true;
}

// Replaces the default authorities instead of adding to them, so only chains ending at the given
// certificate pass. Has to run before the handshake, which uses the configuration set at that
// time.
void trustOnly(QSslSocket &socket, const QByteArray &caPem)
{
    QSslConfiguration config = socket.sslConfiguration();
    config.setCaCertificates(QSslCertificate::fromData(caPem, QSsl::Pem));
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.setSslConfiguration(config);
}

// Connects to the fixture's address but has the certificate checked against peerName, so one port
// can be tested under several names.
bool connectDirectTls(QSslSocket &socket, ProsodyServer &server, const QString &peerName)
{
    trustOnly(socket, server.caCertificatePem());
    socket.connectToHostEncrypted(server.host(), server.directTlsPort(), peerName);
    return socket.waitForEncrypted(ioTimeoutMs);
}

// A refused connection fails at once; the full 1000 ms pass only when no reply comes at all.
bool tcpPortAccepts(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(1000);
}

// SASL PLAIN over direct TLS: prosody checks it against the stored SCRAM keys.
QString authenticate(QSslSocket &socket, ProsodyServer &server, const QString &user, const QString &password)
{
    // Each early return names the step that broke, so a failed QCOMPARE shows it. The socket stays
    // connected afterwards, which bindSession relies on.
    if (!connectDirectTls(socket, server, server.domain()))
        return QStringLiteral("no tls: ") + socket.errorString();
    StreamOpening opening;
    if (!openStream(socket, server.domain(), &opening))
        return QStringLiteral("no features");
    // PLAIN is an optional identity, NUL, user, NUL, password. The identity is empty here, so user
    // alice with password pw gives NUL alice NUL pw. The first byte is built with an explicit
    // length because a literal would end at its NUL.
    const QByteArray credentials = QByteArray(1, '\0') + user.toUtf8() + '\0' + password.toUtf8();
    socket.write(
        "<auth xmlns='urn:ietf:params:xml:ns:xmpp-sasl' mechanism='PLAIN'>" + credentials.toBase64() + "</auth>");
    QByteArray answer;
    // A success element can be self-closing, so its start is the marker; for a failure the closing
    // tag is awaited.
    if (!readUntil(socket, answer, { QByteArrayLiteral("<success"), QByteArrayLiteral("</failure>") }))
        return QStringLiteral("no answer");
    return answer.contains("<success") ? QStringLiteral("success") : QStringLiteral("failure");
}

// Opens a new connection for each attempt and drops it on return, so attempts share no stream
// state.
QString logIn(ProsodyServer &server, const QString &user, const QString &password)
{
    QSslSocket socket;
    return authenticate(socket, server, user, password);
}

// Sends an IQ and returns everything up to the end of its answer.
QByteArray askIq(QSslSocket &socket, const QByteArray &iq, const QByteArray &id)
{
    socket.write(iq);
    QByteArray buffer;
    QDeadlineTimer deadline(ioTimeoutMs);
    while (!deadline.hasExpired()) {
        // The id is matched in single quotes, and the closing iq tag counts only after it, so the
        // end of an earlier stanza is not mistaken for the answer. The result begins at the id
        // attribute, and an error answer is returned like any other, so callers must look inside.
        const qsizetype start = buffer.indexOf(QByteArray("id='" + id + "'"));
        if (start >= 0 && buffer.indexOf("</iq>", start) >= 0)
            return buffer.mid(start);
        if (!socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
            break;
        buffer += socket.readAll();
    }
    // Empty stands for a timeout or a lost connection; the contains() checks of the callers then
    // fail.
    return QByteArray();
}

// Brings a connection to the point where stanzas can be sent: login, second stream, resource
// binding. The request names no resource, so the server picks one and the check stops at the
// slash: for alice, the jid has to begin with alice@localhost/.
bool bindSession(QSslSocket &socket, ProsodyServer &server, const QString &user)
{
    const ProsodyServer::Account account = server.account(user);
    if (authenticate(socket, server, user, account.password) != QLatin1String("success"))
        return false;
    StreamOpening opening;
    if (!openStream(socket, server.domain(), &opening))
        return false;
    return askIq(socket, "<iq type='set' id='bind'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/></iq>", "bind")
        .contains(QByteArray("<jid>" + account.jid().toUtf8() + '/'));
}

} // namespace

// Qt Test runs the private slots in declaration order between initTestCase and cleanupTestCase; a
// slot ending in _data supplies the rows for the slot it is named after.
class ProsodyServerTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void plainPortOffersRequiredStartTls();
    void directTlsVerifiesAgainstTestCaAndOffersScram();
    void certificateCoversDomainAndComponents_data();
    void certificateCoversDomainAndComponents();
    void accountsLogInWithTheirPasswords_data();
    void accountsLogInWithTheirPasswords();
    void componentPortsSpeakTheirProtocols();
    void componentsServeALoggedInClient();
    void addUserRefusesBadOrTakenNames_data();
    void addUserRefusesBadOrTakenNames();
    void destroyingFixtureStopsServerAndRemovesFolder();
    void twoServersRunSideBySide();
    void restartKeepsPortsAndAccounts();
    void portsStayTheServersWhileItIsDown();
    void configOptionsOverrideDefaults();
    void startFailsWhenAPortIsTaken();
    void restartMovesOnWhenItsPortWasTaken();

private:
    // Exists before any _data slot runs, so those can ask it for domains. Changes made through it
    // stay visible to later tests: dave.o-k remains registered once added.
    QScopedPointer<ProsodyServer> m_server;
};

void ProsodyServerTest::initTestCase()
{
    m_server.reset(new ProsodyServer);
    QString error;
    QVERIFY2(m_server->start(&error), qPrintable(error));
    QVERIFY(m_server->isRunning());
}

void ProsodyServerTest::cleanupTestCase()
{
    m_server.reset();
}

void ProsodyServerTest::plainPortOffersRequiredStartTls()
{
    QTcpSocket socket;
    socket.connectToHost(m_server->host(), m_server->c2sPort());
    QVERIFY(socket.waitForConnected(ioTimeoutMs));
    StreamOpening opening;
    QVERIFY(openStream(socket, m_server->domain(), &opening));

    QCOMPARE(opening.from, m_server->domain());
    QVERIFY2(opening.features.contains(QLatin1String("urn:ietf:params:xml:ns:xmpp-tls starttls")),
        qPrintable(opening.features.join(QLatin1String(", "))));
    QVERIFY(opening.startTlsRequired);
    // Encryption is required, so no credentials may travel before TLS.
    QVERIFY(opening.mechanisms.isEmpty());
}

void ProsodyServerTest::directTlsVerifiesAgainstTestCaAndOffersScram()
{
    QSslSocket socket;
    QVERIFY2(connectDirectTls(socket, *m_server, QStringLiteral("localhost")), qPrintable(socket.errorString()));
    // A socket can also become encrypted with its errors ignored, so the list is checked too.
    QVERIFY(socket.sslHandshakeErrors().isEmpty());

    StreamOpening opening;
    QVERIFY(openStream(socket, m_server->domain(), &opening));
    QCOMPARE(opening.from, m_server->domain());
    QVERIFY2(opening.mechanisms.contains(QLatin1String("SCRAM-SHA-1")),
        qPrintable(opening.mechanisms.join(QLatin1String(", "))));
    QVERIFY(!opening.features.contains(QLatin1String("urn:ietf:params:xml:ns:xmpp-tls starttls")));
    // Registration is offered by default; configOptionsOverrideDefaults depends on that when it
    // expects the feature to be gone.
    QVERIFY(opening.features.contains(QLatin1String("http://jabber.org/features/iq-register register")));
}

void ProsodyServerTest::certificateCoversDomainAndComponents_data()
{
    QTest::addColumn<QString>("peerName");
    QTest::addColumn<bool>("trustTestCa");
    QTest::addColumn<bool>("handshakeSucceeds");

    // The rows use the same address and port and vary only the name the certificate has to cover.
    QTest::newRow("domain") << m_server->domain() << true << true;
    QTest::newRow("muc") << m_server->mucDomain() << true << true;
    QTest::newRow("proxy65") << m_server->proxyDomain() << true << true;
    QTest::newRow("upload") << m_server->uploadDomain() << true << true;
    QTest::newRow("address") << m_server->host() << true << true;
    // The counter-check: a correct name, but without the test authority. It shows that the other
    // rows pass because of that authority and not because verification is off.
    QTest::newRow("system authorities only") << m_server->domain() << false << false;
}

void ProsodyServerTest::certificateCoversDomainAndComponents()
{
    QFETCH(QString, peerName);
    QFETCH(bool, trustTestCa);
    QFETCH(bool, handshakeSucceeds);

    QSslSocket socket;
    if (trustTestCa)
        trustOnly(socket, m_server->caCertificatePem());
    else
        socket.setPeerVerifyMode(QSslSocket::VerifyPeer);
    socket.connectToHostEncrypted(m_server->host(), m_server->directTlsPort(), peerName);
    QCOMPARE(socket.waitForEncrypted(ioTimeoutMs), handshakeSucceeds);
    // A timeout would also make waitForEncrypted() return false; a recorded handshake error shows
    // that verification was the cause.
    if (!handshakeSucceeds)
        QVERIFY2(!socket.sslHandshakeErrors().isEmpty(), qPrintable(socket.errorString()));
}

void ProsodyServerTest::accountsLogInWithTheirPasswords_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("rightPassword");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("alice") << "alice" << true << "success";
    QTest::newRow("carol") << "carol" << true << "success";
    QTest::newRow("bob, wrong password") << "bob" << false << "failure";
    QTest::newRow("unknown user") << "mallory" << false << "failure";
    QTest::newRow("added while running") << "dave.o-k" << true << "success";
}

void ProsodyServerTest::accountsLogInWithTheirPasswords()
{
    QFETCH(QString, user);
    QFETCH(bool, rightPassword);
    QFETCH(QString, outcome);

    // Added to the shared server while it runs, so the login shows that no restart is needed. The
    // apostrophe, space and accented letter exercise quoting and UTF-8, and the 13 characters meet
    // the minimum of 12 checked below.
    if (user == QLatin1String("dave.o-k") && !m_server->account(user).isValid())
        QVERIFY(m_server->addUser(user, QStringLiteral("dave's sécret")));
    const ProsodyServer::Account account = m_server->account(user);
    if (rightPassword) {
        QVERIFY(account.isValid());
        QCOMPARE(account.jid(), user + QLatin1String("@localhost"));
        QVERIFY(account.password.size() >= 12);
    }
    const QString password = rightPassword ? account.password : QStringLiteral("not-the-password");
    QCOMPARE(logIn(*m_server, user, password), outcome);
}

void ProsodyServerTest::componentPortsSpeakTheirProtocols()
{
    QTcpSocket http;
    http.connectToHost(m_server->host(), m_server->httpPort());
    QVERIFY(http.waitForConnected(ioTimeoutMs));
    http.write("GET /file_share/ HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray answer;
    // Reading stops at the first line break because only the status line matters. Any status will
    // do: the port has to speak HTTP, not to have that page.
    QVERIFY(readUntil(http, answer, { QByteArrayLiteral("\r\n") }));
    QVERIFY2(answer.startsWith("HTTP/1.1 "), answer.constData());

    // SOCKS5 greeting offering "no authentication", as proxy65 expects.
    QTcpSocket socks;
    socks.connectToHost(m_server->host(), m_server->proxy65Port());
    QVERIFY(socks.waitForConnected(ioTimeoutMs));
    // Version 5, one method offered, method 0. The length is passed because the last byte is NUL
    // and would otherwise be lost. The expected reply, 5 then 0, accepts that method.
    socks.write(QByteArray("\x05\x01\x00", 3));
    QByteArray choice;
    QDeadlineTimer deadline(ioTimeoutMs);
    // The two reply bytes may arrive separately, so reading goes on until both are there or the
    // time is up.
    while (choice.size() < 2 && socks.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        choice += socks.readAll();
    QCOMPARE(choice.left(2), QByteArray("\x05\x00", 2));
}

void ProsodyServerTest::componentsServeALoggedInClient()
{
    QSslSocket socket;
    QVERIFY(bindSession(socket, *m_server, QStringLiteral("alice")));

    const QByteArray items = askIq(socket,
        "<iq type='get' id='items' to='localhost'>"
        "<query xmlns='http://jabber.org/protocol/disco#items'/></iq>",
        "items");
    for (const QString &component : { m_server->mucDomain(), m_server->proxyDomain(), m_server->uploadDomain() })
        QVERIFY2(items.contains(QByteArray("jid='" + component.toUtf8() + "'")), items.constData());

    // The streamhost must be the loopback address and port the fixture reports.
    const QByteArray streamHost = askIq(socket,
        "<iq type='get' id='socks' to='" + m_server->proxyDomain().toUtf8()
            + "'><query xmlns='http://jabber.org/protocol/bytestreams'/></iq>",
        "socks");
    QVERIFY2(streamHost.contains("host='127.0.0.1'"), streamHost.constData());
    QVERIFY2(streamHost.contains(QByteArray("port='" + QByteArray::number(m_server->proxy65Port()) + "'")),
        streamHost.constData());

    // An upload slot points at the fixture's HTTP port, and the file can be put and fetched there.
    const QByteArray slot = askIq(socket,
        "<iq type='get' id='slot' to='" + m_server->uploadDomain().toUtf8()
            + "'><request xmlns='urn:xmpp:http:upload:0' filename='hello.txt' size='5'"
              " content-type='text/plain'/></iq>",
        "slot");
    const QRegularExpression putPattern(QStringLiteral("<put url='([^']+)'"));
    const QRegularExpressionMatch put = putPattern.match(QString::fromUtf8(slot));
    QVERIFY2(put.hasMatch(), slot.constData());
    // The address was cut out of XML by pattern, not by a parser, so escaped ampersands have to be
    // restored before QUrl reads it.
    const QUrl url(put.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&")));
    QCOMPARE(url.host(), m_server->host());
    QCOMPARE(url.port(), int(m_server->httpPort()));

    QNetworkAccessManager http;
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("text/plain"));
    // A slot can name headers that the upload must repeat; they are copied as received. With none,
    // the loop does nothing.
    const QRegularExpression headerPattern(QStringLiteral("<header name='([^']+)'>([^<]*)</header>"));
    for (const QRegularExpressionMatch &header : headerPattern.globalMatch(QString::fromUtf8(slot)))
        request.setRawHeader(header.captured(1).toUtf8(), header.captured(2).toUtf8());
    // The body is five bytes long, matching the size announced in the slot request.
    QScopedPointer<QNetworkReply> upload(http.put(request, QByteArrayLiteral("hello")));
    // QNetworkReply needs a running event loop, unlike the blocking sockets above, so the wait has
    // to process events.
    QTRY_VERIFY_WITH_TIMEOUT(upload->isFinished(), ioTimeoutMs);
    QCOMPARE(upload->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 201);
    QScopedPointer<QNetworkReply> download(http.get(QNetworkRequest(url)));
    QTRY_VERIFY_WITH_TIMEOUT(download->isFinished(), ioTimeoutMs);
    QCOMPARE(download->readAll(), QByteArrayLiteral("hello"));
}

void ProsodyServerTest::addUserRefusesBadOrTakenNames_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("new") << "erin" << true;
    QTest::newRow("taken") << "alice" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("upper case") << "Erin" << false;
    QTest::newRow("path") << "../erin" << false;
    QTest::newRow("slash") << "er/in" << false;
    QTest::newRow("at") << "erin@localhost" << false;
}

void ProsodyServerTest::addUserRefusesBadOrTakenNames()
{
    QFETCH(QString, user);
    QFETCH(bool, accepted);

    // This server is never started: accounts can be added and looked up before it runs. Without an
    // explicit list it has three accounts, alice among them, so an accepted name makes four.
    ProsodyServer server;
    const QString oldPassword = server.account(QStringLiteral("alice")).password;
    const bool existed = server.account(user).isValid();
    QCOMPARE(server.addUser(user, QStringLiteral("secret")), accepted);
    // In the taken row accepted is false but existed is true, so alice has to stay valid, and the
    // next check makes sure her password was not replaced.
    QCOMPARE(server.account(user).isValid(), accepted || existed);
    QCOMPARE(server.account(QStringLiteral("alice")).password, oldPassword);
    QCOMPARE(server.accounts().size(), accepted ? 4 : 3);
    // Nothing may be written outside the server's own folder.
    QVERIFY(!QFileInfo::exists(server.dataDirectory() + QStringLiteral("/erin.dat")));
    // Joined to a folder directly below localhost, ../erin would end up as localhost/erin.dat.
    QVERIFY(!QFileInfo::exists(server.dataDirectory() + QStringLiteral("/localhost/erin.dat")));
}

void ProsodyServerTest::destroyingFixtureStopsServerAndRemovesFolder()
{
    QString folder;
    qint64 pid = 0;
    quint16 port = 0;
    {
        ProsodyServer server({ QStringLiteral("alice") });
        QVERIFY(server.start());
        // Copied while the fixture is alive, because the checks run after its destructor.
        folder = server.directory();
        pid = server.processId();
        port = server.c2sPort();
        // kill() treats 0 as the caller's own process group, so the probe below needs a positive
        // id.
        QVERIFY(pid > 0);
        QVERIFY(QFileInfo::exists(server.logFile()));
        QVERIFY(QFileInfo::exists(server.configFile()));
    }
    QVERIFY(!QFileInfo::exists(folder));
    // Signal 0 delivers nothing and only tests for existence. A child that has exited but was not
    // waited for still exists for kill(), so ESRCH also shows that it was reaped.
    QVERIFY(::kill(pid_t(pid), 0) == -1 && errno == ESRCH);
    QVERIFY(!tcpPortAccepts(port));
}

void ProsodyServerTest::twoServersRunSideBySide()
{
    ProsodyServer first({ QStringLiteral("alice") });
    ProsodyServer second({ QStringLiteral("alice") });
    QVERIFY(first.start());
    QVERIFY(second.start());

    const QList<quint16> ports { first.c2sPort(), first.directTlsPort(), first.httpPort(), first.proxy65Port(),
        second.c2sPort(), second.directTlsPort(), second.httpPort(), second.proxy65Port(), m_server->c2sPort() };
    // Nine ports go in; a single clash would leave eight in the set.
    QCOMPARE(QSet<quint16>(ports.begin(), ports.end()).size(), ports.size());
    QVERIFY(first.directory() != second.directory());
    QVERIFY(first.caCertificatePem() != second.caCertificatePem());

    // Each server knows only its own alice.
    const QString firstPassword = first.account(QStringLiteral("alice")).password;
    const QString secondPassword = second.account(QStringLiteral("alice")).password;
    QVERIFY(firstPassword != secondPassword);
    QCOMPARE(logIn(first, QStringLiteral("alice"), firstPassword), QStringLiteral("success"));
    QCOMPARE(logIn(second, QStringLiteral("alice"), secondPassword), QStringLiteral("success"));
    // The counter-check to the two logins above: were the stored accounts shared, this password
    // would be accepted here too.
    QCOMPARE(logIn(second, QStringLiteral("alice"), firstPassword), QStringLiteral("failure"));
}

void ProsodyServerTest::restartKeepsPortsAndAccounts()
{
    ProsodyServer server({ QStringLiteral("alice") });
    QVERIFY(server.start());
    const quint16 port = server.c2sPort();
    const qint64 firstPid = server.processId();

    // stop() has to be complete when it returns, since the checks below follow without any wait.
    server.stop();
    QVERIFY(!server.isRunning());
    QVERIFY(!tcpPortAccepts(port));
    QVERIFY(::kill(pid_t(firstPid), 0) == -1 && errno == ESRCH);

    QVERIFY(server.start());
    QCOMPARE(server.c2sPort(), port);
    QCOMPARE(logIn(server, QStringLiteral("alice"), server.account(QStringLiteral("alice")).password),
        QStringLiteral("success"));
}

// While a restart has the server down, the kernel may give its port to any socket of the
// machine (an outgoing connection, held on in TIME_WAIT after it closes): it must not.
void ProsodyServerTest::portsStayTheServersWhileItIsDown()
{
    ProsodyServer server({ QStringLiteral("alice") });
    QVERIFY(server.start());
    const quint16 port = server.c2sPort();
    server.stop();

    QTcpSocket other;
    // The socket lives until the end of the test, so a port it had obtained would still be held
    // during the restart below.
    other.bind(QHostAddress::LocalHost, port, QAbstractSocket::DontShareAddress);
    QVERIFY(!tcpPortAccepts(port));
    QVERIFY(server.start());
    QCOMPARE(server.c2sPort(), port);
    QCOMPARE(logIn(server, QStringLiteral("alice"), server.account(QStringLiteral("alice")).password),
        QStringLiteral("success"));
}

void ProsodyServerTest::configOptionsOverrideDefaults()
{
    // No login happens here, so an empty account list is enough.
    ProsodyServer server(QStringList {});
    server.setConfigOption(QStringLiteral("allow_registration"), QStringLiteral("false"));
    QVERIFY(server.start());

    QSslSocket socket;
    QVERIFY(connectDirectTls(socket, server, server.domain()));
    StreamOpening opening;
    QVERIFY(openStream(socket, server.domain(), &opening));
    QVERIFY(!opening.features.contains(QLatin1String("http://jabber.org/features/iq-register register")));
}

void ProsodyServerTest::startFailsWhenAPortIsTaken()
{
    // Without the check, the probe would reach the squatter and call the server ready.
    QTcpServer squatter;
    // Port 0 lets the kernel pick a free one. The option then becomes a Lua table holding it, for
    // example { 40000 }.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, 0));
    ProsodyServer server(QStringList {});
    server.setConfigOption(QStringLiteral("proxy65_ports"), QStringLiteral("{ %1 }").arg(squatter.serverPort()));

    QString error;
    QVERIFY(!server.start(&error));
    QVERIFY(!server.isRunning());
    QVERIFY2(error.contains(QLatin1String("port")), qPrintable(error));
}

void ProsodyServerTest::restartMovesOnWhenItsPortWasTaken()
{
    ProsodyServer server({ QStringLiteral("alice") });
    QVERIFY(server.start());
    const quint16 oldPort = server.c2sPort();
    server.stop();

    QTcpServer squatter;
    // The listener keeps the old port for the rest of the test, so start() can only succeed by
    // choosing another one. The login then shows that the account survived the move.
    QVERIFY(squatter.listen(QHostAddress::LocalHost, oldPort));
    QVERIFY(server.start());
    QVERIFY(server.c2sPort() != oldPort);
    QCOMPARE(logIn(server, QStringLiteral("alice"), server.account(QStringLiteral("alice")).password),
        QStringLiteral("success"));
}

KIVORA_TEST(ProsodyServerTest)
#include "tst_prosodyserver.moc"
