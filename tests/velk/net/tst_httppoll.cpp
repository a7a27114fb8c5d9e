#include "httppoll.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCrypto>

#include <QtCore/QUrl>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <functional>

namespace {

const QHostAddress pollLoopback(QHostAddress::LocalHost);

struct Request {
    QByteArray head;
    QByteArray body;
};

// A scripted polling server: parses each POST and answers with what the test says.
class PollServer : public QObject {
public:
    using Responder = std::function<QByteArray(const Request &)>;

    explicit PollServer(bool keepAlive = false)
        : m_keepAlive(keepAlive)
    {
        m_server.listen(pollLoopback);
        connect(&m_server, &QTcpServer::newConnection, this, [this]() {
            QTcpSocket *s = m_server.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [this, s]() { read(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    Responder respond;
    QList<Request> requests;

private:
    void read(QTcpSocket *s)
    {
        QByteArray buf = s->property("buf").toByteArray() + s->readAll();
        const int end = int(buf.indexOf("\r\n\r\n"));
        if (end < 0) {
            s->setProperty("buf", buf);
            return;
        }
        Request r;
        r.head = buf.left(end);
        int length = 0;
        for (const QByteArray &line : r.head.split('\n')) {
            if (line.toLower().startsWith("content-length:"))
                length = line.mid(15).trimmed().toInt();
        }
        if (buf.size() < end + 4 + length) {
            s->setProperty("buf", buf);
            return;
        }
        r.body = buf.mid(end + 4, length);
        s->setProperty("buf", QByteArray());
        requests.append(r);
        s->write(respond(r));
        if (!m_keepAlive)
            s->disconnectFromHost();
    }

    QTcpServer m_server;
    bool m_keepAlive;
};

QByteArray ok(const QByteArray &id, const QByteArray &body = QByteArray(), bool withLength = false)
{
    QByteArray r = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nSet-Cookie: ID=" + id + "; expires=never\r\n";
    if (withLength)
        r += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
    return r + "\r\n" + body;
}

QString sha1Base64(const QByteArray &key)
{
    return QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toBase64());
}

// ident;key[;newkey],data
QList<QByteArray> fields(const QByteArray &body)
{
    return body.left(body.indexOf(',')).split(';');
}

QByteArray firstBytes(QTcpServer *server, int count)
{
    if (!server->hasPendingConnections() && !server->waitForNewConnection(3000))
        return QByteArray();
    return KivoraTest::readExactly(server->nextPendingConnection(), count);
}

} // namespace

class HttpPollTest : public QObject {
    Q_OBJECT

    QCA::Initializer m_init;

private slots:
    void chainKeysHashToTheirPredecessor()
    {
        const QString seed = QStringLiteral("seed");
        QCOMPARE(HttpPoll::chainKey(0, seed), seed);
        QCOMPARE(HttpPoll::chainKey(1, seed), sha1Base64("seed"));
        QCOMPARE(HttpPoll::chainKey(3, seed), sha1Base64(sha1Base64(sha1Base64("seed").toLatin1()).toLatin1()));
    }

    void exchangesBytesWithKeyChain_data()
    {
        QTest::addColumn<bool>("keepAlive");
        QTest::newRow("server closes") << false;
        QTest::newRow("keep-alive server with length") << true;
    }

    void exchangesBytesWithKeyChain()
    {
        QFETCH(bool, keepAlive);
        PollServer server(keepAlive);
        server.respond = [&](const Request &r) {
            if (server.requests.size() == 1)
                return ok("s1", "<stream>", keepAlive);
            return ok("s1", r.body.mid(r.body.indexOf(',') + 1).toUpper(), keepAlive);
        };

        HttpPoll poll;
        QSignalSpy connected(&poll, &HttpPoll::connected);
        QSignalSpy written(&poll, &HttpPoll::bytesWritten);
        poll.connectToUrl(QUrl(QString("http://127.0.0.1:%1/poll").arg(server.port())));
        QVERIFY(connected.wait(3000));
        QTRY_COMPARE(poll.bytesAvailable(), qint64(8));
        QCOMPARE(poll.readAll(), QByteArray("<stream>"));

        const Request &first = server.requests.first();
        QVERIFY(first.head.startsWith("POST /poll? HTTP/1.1\r\n"));
        QVERIFY(first.head.contains("\r\nHost: 127.0.0.1\r\n"));
        QVERIFY(first.head.contains("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
        QVERIFY(first.head.contains("\r\nConnection: close"));
        QCOMPARE(fields(first.body).size(), 2);
        QCOMPARE(fields(first.body).first(), QByteArray("0"));
        QVERIFY(first.body.endsWith(','));

        // 65 more exchanges run through one whole chain and into the next.
        QList<QByteArray> keys { fields(first.body).at(1) };
        QByteArray newChainFirst;
        for (int i = 1; i <= 65; ++i) {
            const QByteArray data = "msg" + QByteArray::number(i);
            written.clear();
            poll.write(data);
            QTRY_COMPARE_WITH_TIMEOUT(written.count(), 1, 3000);
            QCOMPARE(written.first().first().toLongLong(), qint64(data.size()));
            QTRY_COMPARE(poll.bytesAvailable(), qint64(data.size()));
            QCOMPARE(poll.readAll(), data.toUpper());

            const Request &r = server.requests.last();
            QCOMPARE(r.body.mid(r.body.indexOf(',') + 1), data);
            const QList<QByteArray> f = fields(r.body);
            QCOMPARE(f.first(), QByteArray("s1"));
            if (i < 63) {
                QCOMPARE(f.size(), 2);
                QCOMPARE(sha1Base64(f.at(1)), QString::fromLatin1(keys.last()));
            } else if (i == 63) {
                // The last key of the chain comes with the first of a fresh one.
                QCOMPARE(f.size(), 3);
                QCOMPARE(sha1Base64(f.at(1)), QString::fromLatin1(keys.last()));
                newChainFirst = f.at(2);
            } else {
                QCOMPARE(f.size(), 2);
                QCOMPARE(sha1Base64(f.at(1)), QString::fromLatin1(i == 64 ? newChainFirst : keys.last()));
            }
            keys.append(f.at(1));
        }
        // Fresh chains do not repeat the old one.
        QVERIFY(!keys.mid(0, 64).contains(newChainFirst));
    }

    void requestThroughProxyCarriesProxyHeaders()
    {
        PollServer proxy;
        proxy.respond = [](const Request &) {
            return ok("p1");
        };
        HttpPoll poll;
        poll.setAuth("pu", "pp");
        QSignalSpy connected(&poll, &HttpPoll::connected);
        poll.connectToHost("127.0.0.1", proxy.port(), QUrl("http://poll.example:5280/x?a=1"));
        QVERIFY(connected.wait(3000));
        const QByteArray head = proxy.requests.first().head;
        QVERIFY(head.startsWith("POST http://poll.example:5280/x?a=1 HTTP/1.1\r\n"));
        QVERIFY(head.contains(QByteArray("\r\nProxy-Authorization: Basic cHU6cHA=\r\n")));
        QVERIFY(head.contains("\r\nPragma: no-cache\r\n"));
        QVERIFY(head.contains("\r\nHost: poll.example\r\n"));
    }

    void sessionEndsAndErrors_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<int>("error"); // -1: connectionClosed
        QTest::addColumn<bool>("connects");
        QTest::newRow("0:0 after established") << ok("s") << ok("0:0") << -1 << true;
        QTest::newRow("0:0 on first request") << ok("0:0") << QByteArray() << 1 << false;
        QTest::newRow("error id") << ok("s") << ok("-3:0") << 1 << true;
        QTest::newRow("no cookie") << QByteArray("HTTP/1.0 200 OK\r\n\r\n") << QByteArray() << 1 << false;
        QTest::newRow("404") << QByteArray("HTTP/1.0 404 Not Found\r\n\r\n") << QByteArray() << 11 << false;
        QTest::newRow("503") << QByteArray("HTTP/1.0 503 Busy\r\n\r\n") << QByteArray() << 10 << false;
        QTest::newRow("407") << QByteArray("HTTP/1.0 407 Auth\r\n\r\n") << QByteArray() << 14 << false;
        QTest::newRow("403") << QByteArray("HTTP/1.0 403 No\r\n\r\n") << QByteArray() << 13 << false;
        QTest::newRow("malformed") << QByteArray("HTTP/1.0 200\r\n\r\n") << QByteArray() << 13 << false;
    }

    void sessionEndsAndErrors()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(int, error);
        QFETCH(bool, connects);
        PollServer server;
        server.respond = [&](const Request &) {
            return server.requests.size() == 1 ? first : second;
        };
        HttpPoll poll;
        QSignalSpy connected(&poll, &HttpPoll::connected);
        QSignalSpy closed(&poll, &HttpPoll::connectionClosed);
        QSignalSpy errors(&poll, &HttpPoll::error);
        poll.connectToUrl(QUrl(QString("http://127.0.0.1:%1/").arg(server.port())));
        if (connects) {
            QVERIFY(connected.wait(3000));
            poll.write("x");
        }
        QTRY_COMPARE_WITH_TIMEOUT(closed.count() + errors.count(), 1, 3000);
        QCOMPARE(connected.count(), connects ? 1 : 0);
        if (error < 0)
            QCOMPARE(closed.count(), 1);
        else
            QCOMPARE(errors.first().first().toInt(), error);
        QVERIFY(!poll.isOpen());
    }

    void endlessHeaderIsRefused_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("one endless line") << QByteArray("HTTP/1.1 200 OK\r\nVia: " + QByteArray(70000, 'a'));
        QTest::newRow("endless lines") << QByteArray(
            "HTTP/1.1 200 OK\r\n" + QByteArray("Via: aaaaaaaaaaaaaaaaaaaaaa\r\n").repeated(3000));
    }

    void endlessHeaderIsRefused()
    {
        QFETCH(QByteArray, answer);
        // The server keeps the connection open: only the header's size can end the wait.
        PollServer server(true);
        server.respond = [&](const Request &) {
            return answer;
        };
        HttpPoll poll;
        QSignalSpy errors(&poll, &HttpPoll::error);
        poll.connectToUrl(QUrl(QString("http://127.0.0.1:%1/").arg(server.port())));
        QVERIFY(errors.wait(3000));
        QCOMPARE(errors.first().first().toInt(), int(HttpPoll::StreamProxyProtocol));
        QVERIFY(!poll.isOpen());
    }

    void overLongBodyIsRefused_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("stated length beyond the limit")
            << QByteArray("HTTP/1.1 200 OK\r\nSet-Cookie: ID=s\r\nContent-Length: 1099511627776\r\n\r\nabc");
        QTest::newRow("body without a length beyond the limit") << ok("s", QByteArray(70000, 'x'));
    }

    void overLongBodyIsRefused()
    {
        QFETCH(QByteArray, answer);
        // The server keeps the connection open: only the body's size can end the wait.
        PollServer server(true);
        server.respond = [&](const Request &) {
            return answer;
        };
        HttpPoll poll;
        poll.setMaxBodySize(64 * 1024);
        QSignalSpy errors(&poll, &HttpPoll::error);
        QSignalSpy connected(&poll, &HttpPoll::connected);
        poll.connectToUrl(QUrl(QString("http://127.0.0.1:%1/").arg(server.port())));
        QVERIFY(errors.wait(3000));
        QCOMPARE(errors.first().first().toInt(), int(HttpPoll::StreamProxyProtocol));
        QCOMPARE(connected.count(), 0);
        QVERIFY(!poll.isOpen());
    }

    void bodyAtTheLimitIsRead()
    {
        PollServer server(true);
        server.respond = [&](const Request &) {
            return ok("s", QByteArray(64 * 1024, 'x'), true);
        };
        HttpPoll poll;
        poll.setMaxBodySize(64 * 1024);
        QSignalSpy connected(&poll, &HttpPoll::connected);
        poll.connectToUrl(QUrl(QString("http://127.0.0.1:%1/").arg(server.port())));
        QVERIFY(connected.wait(3000));
        QTRY_VERIFY_WITH_TIMEOUT(poll.bytesAvailable() >= 64 * 1024, 3000);
    }

    void closeWithNothingPendingIsQuiet()
    {
        PollServer server;
        server.respond = [](const Request &) {
            return ok("s");
        };
        HttpPoll poll;
        QSignalSpy connected(&poll, &HttpPoll::connected);
        poll.connectToUrl(QUrl(QString("http://127.0.0.1:%1/").arg(server.port())));
        QVERIFY(connected.wait(3000));
        QSignalSpy finished(&poll, &HttpPoll::delayedCloseFinished);
        QSignalSpy closed(&poll, &HttpPoll::connectionClosed);
        poll.close();
        QVERIFY(!poll.isOpen());
        KivoraTest::expectNothingFor(50);
        QCOMPARE(finished.count() + closed.count(), 0);
    }

    void httpsUsesTlsEvenWithExplicitPort()
    {
        QTcpServer server;
        QVERIFY(server.listen(pollLoopback));
        HttpPoll poll;
        poll.connectToUrl(QUrl(QString("https://127.0.0.1:%1/poll").arg(server.serverPort())));
        const QByteArray hello = firstBytes(&server, 3);
        QVERIFY(hello.size() >= 3);
        // A TLS handshake record, not "POST".
        QCOMPARE(uchar(hello.at(0)), uchar(0x16));
        QCOMPARE(uchar(hello.at(1)), uchar(0x03));
    }

    void httpsThroughProxyTunnelsBeforeTls()
    {
        QTcpServer proxy;
        QVERIFY(proxy.listen(pollLoopback));
        HttpPoll poll;
        poll.setAuth("pu", "pp");
        poll.connectToHost("127.0.0.1", proxy.serverPort(), QUrl("https://poll.example/p"));
        QVERIFY(proxy.waitForNewConnection(3000));
        QTcpSocket *s = proxy.nextPendingConnection();
        const QByteArray head = KivoraTest::readThrough(s, "\r\n\r\n");
        QVERIFY(head.startsWith("CONNECT poll.example:443 HTTP/1.1\r\n"));
        QVERIFY(head.contains(QByteArray("\r\nProxy-Authorization: Basic cHU6cHA=\r\n")));
        QVERIFY(!head.contains("POST"));
        s->write("HTTP/1.1 200 Connection established\r\n\r\n");
        const QByteArray hello = KivoraTest::readExactly(s, 3);
        QVERIFY(hello.size() >= 3);
        QCOMPARE(uchar(hello.at(0)), uchar(0x16));
    }
};

KIVORA_TEST(HttpPollTest)

#include "tst_httppoll.moc"
