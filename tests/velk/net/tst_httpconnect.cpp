/*
 * Drives HttpConnect against proxies on loopback. TestProxy really forwards and checks
 * credentials, with EchoServer as the far end of the tunnel, while Scripted leaves each step to
 * the test, which reads the exact request and writes a chosen answer. Between them they cover the
 * request text, the mapping of status lines to errors, and the point where the header ends and
 * tunnel data begins. Both kinds of proxy listen on ports picked by the system, so the port has to
 * be asked for after construction.
 */
#include "httpconnect.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

namespace {

const QHostAddress connectLoopback(QHostAddress::LocalHost);

// A small forwarding HTTP CONNECT proxy on loopback that insists on Basic credentials.
class TestProxy : public QObject {
public:
    // Takes raw bytes, so the caller decides the encoding. The expected value is built once, for
    // example "Basic dTpw" for user u and password p.
    TestProxy(const QByteArray &user, const QByteArray &pass)
        : m_expected("Basic " + QByteArray(user + ':' + pass).toBase64())
    {
        m_server.listen(connectLoopback);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            QTcpSocket *client = m_server.nextPendingConnection();
            client->setParent(this);
            // Owned by the connection below, so it goes with the client.
            auto header = std::make_shared<QByteArray>();
            connect(client, &QTcpSocket::readyRead, this, [this, client, header]() {
                // A null header together with the property means that the request is already dealt
                // with, so later bytes belong to the tunnel. A fresh client also has a null header
                // but lacks the property.
                if (header->isNull() && client->property("upstream").isValid())
                    return;
                // The request may come in pieces, so it is collected until the blank line that
                // ends the head.
                header->append(client->readAll());
                if (!header->contains("\r\n\r\n"))
                    return;
                handle(client, *header);
                *header = QByteArray();
            });
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    QByteArray lastRequest;

private:
    void handle(QTcpSocket *client, const QByteArray &request)
    {
        lastRequest = request;
        const QList<QByteArray> lines = request.split('\n');
        const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
        QByteArray authorization;
        // 21 is the length of "Proxy-Authorization: ". The lines were split at the line feed, and
        // trimmed() removes the carriage return left at the end.
        for (const QByteArray &line : lines) {
            if (line.startsWith("Proxy-Authorization: "))
                authorization = line.mid(21).trimmed();
        }
        if (authorization != m_expected) {
            client->write("HTTP/1.0 407 Proxy Authentication Required\r\n\r\n");
            // The queued 407 still goes out, as disconnectFromHost() closes only after pending
            // bytes are written.
            client->disconnectFromHost();
            return;
        }
        const QByteArray target = requestLine.value(1);
        const int colon = int(target.lastIndexOf(':'));
        auto *upstream = new QTcpSocket(client);
        upstream->connectToHost(QString::fromLatin1(target.left(colon)), target.mid(colon + 1).toUShort());
        client->setProperty("upstream", true);
        // Header reading stops here. Whatever the client sends before the upstream is connected
        // waits in its socket buffer.
        disconnect(client, &QTcpSocket::readyRead, this, nullptr);
        // The 200 is written before the relays are set up, so no byte from the target can get
        // ahead of it. The relays use the receiving socket as context and are dropped when it is
        // destroyed.
        connect(upstream, &QTcpSocket::connected, client, [client, upstream]() {
            client->write("HTTP/1.0 200 Connection established\r\n\r\n");
            connect(
                client, &QTcpSocket::readyRead, upstream, [client, upstream]() { upstream->write(client->readAll()); });
            connect(
                upstream, &QTcpSocket::readyRead, client, [client, upstream]() { client->write(upstream->readAll()); });
            // Passes on what arrived while no handler was attached. Those bytes get no second
            // readyRead, so without this they would sit until the client sent more.
            upstream->write(client->readAll());
        });
        connect(upstream, &QTcpSocket::errorOccurred, client, [client]() {
            client->write("HTTP/1.0 503 Service Unavailable\r\n\r\n");
            client->disconnectFromHost();
        });
    }

    QTcpServer m_server;
    QByteArray m_expected;
};

// An echo server as the tunnel's target.
class EchoServer : public QObject {
public:
    EchoServer()
    {
        m_server.listen(connectLoopback);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            QTcpSocket *s = m_server.nextPendingConnection();
            // Answering in upper case lets a test tell bytes that went through the target from its
            // own bytes sent back by the proxy.
            connect(s, &QTcpSocket::readyRead, s, [s]() { s->write(s->readAll().toUpper()); });
        });
    }
    quint16 port() const { return m_server.serverPort(); }

private:
    QTcpServer m_server;
};

// accept() has to succeed before readRequest() or any use of socket, which is null until then. The
// accepted socket belongs to the server and goes with it.
struct Scripted {
    Scripted() { server.listen(connectLoopback); }
    bool accept()
    {
        // A connection that is already queued is taken at once. Otherwise this blocks for up to
        // three seconds.
        if (!server.hasPendingConnections() && !server.waitForNewConnection(3000))
            return false;
        socket = server.nextPendingConnection();
        return true;
    }
    // The request's head; the test fails when it doesn't end.
    QByteArray readRequest() { return KivoraTest::readThrough(socket, "\r\n\r\n"); }
    QTcpServer server;
    QTcpSocket *socket = nullptr;
};

} // namespace

class HttpConnectTest : public QObject {
    Q_OBJECT

private slots:
    void tunnelsThroughProxyWithBasicAuth()
    {
        EchoServer echo;
        // The proxy gets the password's UTF-8 bytes while the stream gets the QString, so the
        // login succeeds only if HttpConnect encodes it as UTF-8 too.
        TestProxy proxy("proxyuser", QString::fromUtf8("pässwörd").toUtf8());
        HttpConnect stream;
        stream.setAuth("proxyuser", QString::fromUtf8("pässwörd"));
        QSignalSpy connected(&stream, &HttpConnect::connected);
        QSignalSpy written(&stream, &HttpConnect::bytesWritten);
        stream.connectToHost(connectLoopback.toString(), proxy.port(), "127.0.0.1", echo.port());
        QVERIFY(connected.wait(3000));
        QVERIFY(stream.isOpen());
        stream.write("through the tunnel");
        // The text has 18 characters, and upper-casing ASCII keeps the length.
        QTRY_COMPARE_WITH_TIMEOUT(stream.bytesAvailable(), qint64(18), 3000);
        QCOMPARE(stream.readAll(), QByteArray("THROUGH THE TUNNEL"));
        // The CONNECT request's own bytes are never reported.
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written.first().first().toLongLong(), qint64(18));
    }

    void wrongCredentialsFailAuthentication()
    {
        TestProxy proxy("proxyuser", "right");
        HttpConnect stream;
        stream.setAuth("proxyuser", "wrong");
        QSignalSpy error(&stream, &HttpConnect::error);
        // Nothing has to listen on port 9: the proxy answers 407 before it would contact the
        // target.
        stream.connectToHost(connectLoopback.toString(), proxy.port(), "127.0.0.1", 9);
        QVERIFY(error.wait(3000));
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamProxyAuthFailed));
        QCOMPARE(stream.errorText(), QString("Authentication failed"));
    }

    void sendsTheExactRequest_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("expected");
        // setAuth() is still called with the password "p", but without a user no authorization
        // line may appear.
        QTest::newRow("no user, password set") << QString() << "xmpp.example"
                                               << QByteArray("CONNECT xmpp.example:5222 HTTP/1.0\r\n"
                                                             "Pragma: no-cache\r\n\r\n");
        // dTpw is the Base64 form of "u:p".
        QTest::newRow("user") << "u"
                              << "xmpp.example"
                              << QByteArray("CONNECT xmpp.example:5222 HTTP/1.0\r\n"
                                            "Proxy-Authorization: Basic dTpw\r\n"
                                            "Pragma: no-cache\r\n\r\n");
        // The brackets keep the colons of the address apart from the one before the port.
        QTest::newRow("ipv6 literal") << QString() << "2001:db8::1"
                                      << QByteArray("CONNECT [2001:db8::1]:5222 HTTP/1.0\r\n"
                                                    "Pragma: no-cache\r\n\r\n");
    }

    void sendsTheExactRequest()
    {
        QFETCH(QString, user);
        QFETCH(QString, target);
        QFETCH(QByteArray, expected);
        Scripted proxy;
        HttpConnect stream;
        stream.setAuth(user, "p");
        stream.connectToHost(connectLoopback.toString(), proxy.server.serverPort(), target, 5222);
        QVERIFY(proxy.accept());
        // Compares the whole head, so the order of the lines and their endings count as well.
        QCOMPARE(proxy.readRequest(), expected);
    }

    void statusLinesMapToErrors_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Code 13 covers several cases that differ only in their text: a 403, an unexpected status
        // and a malformed number. A status line without a reason phrase gives 13 with no text,
        // even though its number is 200.
        QTest::newRow("407") << QByteArray("HTTP/1.0 407 Proxy Auth\r\n\r\n") << 14 << "Authentication failed";
        QTest::newRow("404") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\n") << 11 << "Host not found";
        QTest::newRow("403") << QByteArray("HTTP/1.0 403 Forbidden\r\n\r\n") << 13 << "Access denied";
        QTest::newRow("503") << QByteArray("HTTP/1.1 503 Unavailable\r\n\r\n") << 10 << "Connection refused";
        QTest::newRow("500") << QByteArray("HTTP/1.1 500 Oops\r\n\r\n") << 13 << "Invalid reply";
        QTest::newRow("not a number") << QByteArray("HTTP/1.0 2x0 OK\r\n\r\n") << 13 << "Invalid reply";
        QTest::newRow("no reason phrase") << QByteArray("HTTP/1.0 200\r\n\r\n") << 13 << QString();
        // A header that never ends is refused once it is far longer than any real one.
        QTest::newRow("endless header line")
            << QByteArray("HTTP/1.0 200 OK\r\nVia: " + QByteArray(70000, 'a')) << 13 << QString();
        // No single line is long here, so the limit has to apply to the header as a whole and not
        // to one line.
        QTest::newRow("endless header lines")
            << QByteArray("HTTP/1.0 200 OK\r\n" + QByteArray("Via: aaaaaaaaaaaaaaaaaaaaaa\r\n").repeated(3000)) << 13
            << QString();
    }

    void statusLinesMapToErrors()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, code);
        QFETCH(QString, text);
        Scripted proxy;
        HttpConnect stream;
        QSignalSpy error(&stream, &HttpConnect::error);
        QSignalSpy connected(&stream, &HttpConnect::connected);
        stream.connectToHost(connectLoopback.toString(), proxy.server.serverPort(), "t.example", 1);
        QVERIFY(proxy.accept());
        QVERIFY(proxy.readRequest().startsWith("CONNECT t.example:1 HTTP/1.0\r\n"));
        proxy.socket->write(answer);
        QVERIFY(error.wait(3000));
        QCOMPARE(error.first().first().toInt(), code);
        QCOMPARE(stream.errorText(), text);
        // A failed negotiation must not have announced a connection at any point before the error.
        QCOMPARE(connected.count(), 0);
    }

    void answerSplitAcrossReadsIsAssembled()
    {
        Scripted proxy;
        HttpConnect stream;
        QSignalSpy connected(&stream, &HttpConnect::connected);
        stream.connectToHost(connectLoopback.toString(), proxy.server.serverPort(), "t.example", 1);
        QVERIFY(proxy.accept());
        QVERIFY(proxy.readRequest().startsWith("CONNECT t.example:1 HTTP/1.0\r\n"));
        // The last six bytes are the final line feed and "early". The loop sends everything before
        // them, which leaves the header one byte short of complete.
        const QByteArray answer = "HTTP/1.0 200 OK\r\nVia: test\r\n\r\nearly";
        for (char c : answer.left(answer.size() - 6)) {
            proxy.socket->write(&c, 1);
            // Flushing after each byte stops the socket from gathering them into one write, so the
            // client gets many small reads.
            proxy.socket->flush();
            QCoreApplication::processEvents(); // on its way before the next byte
        }
        KivoraTest::expectNothingFor(20);
        QCOMPARE(connected.count(), 0);
        // The end of the header and the first tunnel bytes now come in one write. The five bytes
        // after the line feed have to reach the reader and not be dropped with the header.
        proxy.socket->write(answer.right(6));
        QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 3000);
        QTRY_COMPARE(stream.bytesAvailable(), qint64(5));
        QCOMPARE(stream.readAll(), QByteArray("early"));
    }

    // In the request line a space ends the target and a line break ends the line, so the rest of
    // such a name would be read as other parts of the request.
    void targetWithLineBreakOrSpaceIsRefused_data()
    {
        QTest::addColumn<QString>("target");
        QTest::newRow("crlf") << "a.example:1 HTTP/1.0\r\nX-Evil: 1\r\n\r\nCONNECT b.example";
        QTest::newRow("lf") << "a.example\nb";
        QTest::newRow("space") << "a.example b";
    }

    void targetWithLineBreakOrSpaceIsRefused()
    {
        QFETCH(QString, target);
        Scripted proxy;
        HttpConnect stream;
        QSignalSpy error(&stream, &HttpConnect::error);
        stream.connectToHost(connectLoopback.toString(), proxy.server.serverPort(), target, 1);
        // The error comes from the event loop and not from within connectToHost(), so a caller may
        // connect its handlers after the call.
        QCOMPARE(error.count(), 0);
        QVERIFY(error.wait(3000));
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamHostNotFound));
        // The name is turned down before the proxy is contacted, so the server sees no connection.
        QVERIFY(!proxy.server.hasPendingConnections());
    }

    void unreachableProxyIsReported()
    {
        quint16 port;
        {
            // The inner scope closes the probe, which frees its port before the stream tries it.
            QTcpServer probe;
            probe.listen(connectLoopback);
            port = probe.serverPort();
        }
        HttpConnect stream;
        QSignalSpy error(&stream, &HttpConnect::error);
        stream.connectToHost(connectLoopback.toString(), port, "t.example", 1);
        QVERIFY(error.wait(3000));
        // A refusal by the proxy itself has its own code, apart from the refusal that a 503
        // reports for the target.
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamProxyUnreachable));
    }
};

KIVORA_TEST(HttpConnectTest)

#include "tst_httpconnect.moc"
