/*
 * Exercises S5BServer over real loopback sockets: which TCP requests it grants, refuses or drops,
 * and which UDP datagrams it passes on. initTestCase() registers a server producer, and bind()
 * takes a server from it on a free port for the tests that need one. TCP clients are a SocksClient
 * or a plain QTcpSocket, which usually sends bytes built by connectRequest(). Outcomes are read
 * from the server's signals and from what the peer receives. The framing test needs no server and
 * calls SocksUDP directly.
 */
#include "s5bserver.h"
#include "socksclient.h"
#include "tcpportreserver.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QPointer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

// Named, not anonymous: the unity build joins this file with the area's others.
namespace S5BLocalServerTest {

const QHostAddress loopback(QHostAddress::LocalHost);

// Grants the clients that ask for its key, as a waiting session does.
class KeyTaker : public QObject {
public:
    KeyTaker(XMPP::S5BServer *server, const QString &wanted)
        : key(wanted)
    {
        // Passing this as the context ends the connection with the taker, so the lambda cannot run
        // on a destroyed object.
        connect(server, &XMPP::S5BServer::incomingConnection, this, [this](SocksClient *client, const QString &k) {
            if (k != key)
                return;
            // The taker becomes the owner, so the accepted client is deleted with it at the end of
            // the test.
            client->setParent(this);
            client->grantConnect();
            taken = client;
        });
    }
    QString key;
    // Null until a client with the wanted key has been granted, and null again if that client is
    // deleted, so wait for it before use.
    QPointer<SocksClient> taken;
};

// A raw SOCKS5 peer: the exact bytes it sends and what the server answers.
QByteArray connectRequest(const QByteArray &host, quint16 port)
{
    // Greeting and request go out together, without waiting for the greeting's answer. 05 01 00
    // offers one method, no authentication; 05 01 00 03 asks to connect to a host name. One length
    // byte precedes the name, so host may have at most 255 bytes, and the port follows high byte
    // first.
    return QByteArray::fromHex("050100") + QByteArray::fromHex("05010003") + char(host.size()) + host + char(port >> 8)
        + char(port & 0xff);
}

class S5BLocalServerTest : public QObject {
    Q_OBJECT

    XMPP::TcpPortReserver reserver;
    XMPP::S5BServersProducer *scope = nullptr;

    // Port 0 lets the system choose a free port, so callers read it back with localPort(). The
    // caller keeps hold in scope for as long as it uses the returned raw pointer. The result is
    // null if the bound server is not an S5BServer.
    XMPP::S5BServer *bind(XMPP::TcpPortServerPtr *hold)
    {
        *hold = scope->bindServer(loopback, 0);
        return qobject_cast<XMPP::S5BServer *>(hold->data());
    }

private slots:
    void initTestCase()
    {
        // QSignalSpy can only record the SocksClient pointer of incomingConnection if its type is
        // registered.
        qRegisterMetaType<SocksClient *>();
        scope = new XMPP::S5BServersProducer;
        reserver.registerScope(QStringLiteral("s5b"), scope);
    }

    void registeredKeyIsGrantedAndCarriesBytes()
    {
        XMPP::TcpPortServerPtr hold;
        XMPP::S5BServer *server = bind(&hold);
        QVERIFY(server);
        QCOMPARE(reserver.scope(QStringLiteral("s5b")), scope);
        const QString key(40, QLatin1Char('a'));
        server->registerKey(key);
        QVERIFY(server->hasKey(key));
        KeyTaker taker(server, key);

        SocksClient client;
        QSignalSpy connected(&client, &SocksClient::connected);
        client.connectToHost(loopback.toString(), server->localPort(), key, 0);
        QVERIFY(connected.wait(5000));
        // The client's connected signal says nothing about the taker, so wait for its pointer
        // before the next check dereferences it.
        QVERIFY(KivoraTest::waitUntil([&] { return bool(taker.taken); }));
        client.write("kivora");
        QVERIFY(KivoraTest::waitUntil([&] { return taker.taken->bytesAvailable() >= 6; }));
        QCOMPARE(taker.taken->readAll(), QByteArray("kivora"));

        server->unregisterKey(key);
        QVERIFY(!server->hasKey(key));
    }

    // What a client sees of the server when its request is not one a session waits for.
    void refusedRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<QByteArray>("answer");
        const QByteArray greetingAnswer = QByteArray::fromHex("0500");
        // The refusal repeats the requested name and port. For "unknown" that is 4 bytes of head,
        // 1 of length, 7 of name and 2 of port, after the 2 bytes that accept the greeting.
        QTest::newRow("unknown key: reply 4") << connectRequest("unknown", 0)
                                              << greetingAnswer + QByteArray::fromHex("05040003") + char(7)
                + QByteArray("unknown") + QByteArray::fromHex("0000");
        // Dropped without a reply to the request; the greeting's answer may not get out.
        QTest::newRow("port 1: dropped") << connectRequest(QByteArray(40, 'a'), 1) << QByteArray();
        QTest::newRow("only user/password offered: dropped") << QByteArray::fromHex("050102") << QByteArray();
    }

    void refusedRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(QByteArray, answer);
        XMPP::TcpPortServerPtr hold;
        XMPP::S5BServer *server = bind(&hold);
        // The same key as in the "port 1" row, so that request is turned down for its port and not
        // for an unknown key.
        server->addKey(QString(40, QLatin1Char('a')));
        QSignalSpy incoming(server, &XMPP::S5BServer::incomingConnection);

        QTcpSocket peer;
        peer.connectToHost(loopback, server->localPort());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(request);
        QByteArray received;
        QVERIFY(KivoraTest::waitUntil([&] {
            received += peer.readAll();
            return peer.state() == QAbstractSocket::UnconnectedState;
        }));
        // Picks up bytes still buffered once the peer is seen as disconnected.
        received += peer.readAll();
        // An empty answer marks a dropped request: nothing or just the two-byte greeting answer
        // may arrive, but no part of a reply.
        if (answer.isEmpty())
            QVERIFY2(received.size() <= 2, received.toHex().constData());
        else
            QCOMPARE(received.toHex(), answer.toHex());
        QCOMPARE(incoming.count(), 0);
    }

    // The spy sees the request but nobody calls grantConnect(). The key is known, so the signal is
    // emitted once, and the client still ends with a host-not-found error.
    void receiverThatDoesNotGrantLeavesTheClientRefused()
    {
        XMPP::TcpPortServerPtr hold;
        XMPP::S5BServer *server = bind(&hold);
        const QString key(40, QLatin1Char('b'));
        server->addKey(key);
        QSignalSpy incoming(server, &XMPP::S5BServer::incomingConnection);

        SocksClient client;
        QSignalSpy error(&client, &SocksClient::error);
        client.connectToHost(loopback.toString(), server->localPort(), key, 0);
        QVERIFY(error.wait(5000));
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamHostNotFound));
        QCOMPARE(incoming.count(), 1);
    }

    void silentClientIsDropped()
    {
        XMPP::TcpPortServerPtr hold;
        XMPP::S5BServer *server = bind(&hold);
        // Far shorter than the 5000 ms wait below, so a peer that connects and sends nothing is
        // dropped well within it.
        server->setRequestTimeoutMs(150);
        QTcpSocket peer;
        peer.connectToHost(loopback, server->localPort());
        QVERIFY(peer.waitForConnected(5000));
        QVERIFY(KivoraTest::waitUntil([&] { return peer.state() == QAbstractSocket::UnconnectedState; }, 5000));
    }

    void repeatedWrongKeysAreRefusedAtOnce()
    {
        XMPP::TcpPortServerPtr hold;
        XMPP::S5BServer *server = bind(&hold);
        // With a limit of 2, both rounds of the loop still get a full refusal, and the third
        // connection is closed without a byte.
        server->setDenialLimit(2, 60000);
        const QByteArray wrong = connectRequest("guess", 0);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QTcpSocket peer;
            peer.connectToHost(loopback, server->localPort());
            QVERIFY(peer.waitForConnected(5000));
            peer.write(wrong);
            QByteArray received;
            QVERIFY(KivoraTest::waitUntil([&] {
                received += peer.readAll();
                return peer.state() == QAbstractSocket::UnconnectedState;
            }));
            // 2 bytes answer the greeting; the refusal is 4 of head, 1 of length, 5 for "guess"
            // and 2 of port.
            QCOMPARE(received.size(), 2 + 12);
        }
        // Now the greeting is not even answered.
        QTcpSocket peer;
        peer.connectToHost(loopback, server->localPort());
        QVERIFY(peer.waitForConnected(5000));
        peer.write(wrong);
        QByteArray received;
        QVERIFY(KivoraTest::waitUntil([&] {
            received += peer.readAll();
            return peer.state() == QAbstractSocket::UnconnectedState;
        }));
        QVERIFY(received.isEmpty());
    }

    void datagramsForRegisteredKeysArePassedOn()
    {
        XMPP::TcpPortServerPtr hold;
        XMPP::S5BServer *server = bind(&hold);
        QVERIFY(server->hasUdp());
        const QString key(40, QLatin1Char('c'));
        server->addKey(key);
        QSignalSpy udp(server, &XMPP::S5BServer::incomingUdp);

        QUdpSocket peer;
        QVERIFY(peer.bind(loopback, 0));
        const auto send = [&](const QString &k, quint16 port, const QByteArray &payload) {
            peer.writeDatagram(SocksUDP::frame(k, port, payload), loopback, server->localPort());
        };
        send(QStringLiteral("other"), 1, "dropped: unknown key");
        send(key, 7, "dropped: port other than 0 and 1");
        peer.writeDatagram("\x00\x00\x01garbage", loopback, server->localPort());
        // The two acceptable datagrams go last, so an earlier one wrongly passed on would show up
        // in the count and in the order.
        send(key, 1, "kivora@example.org/desk");
        send(key, 0, "data");
        QVERIFY(KivoraTest::waitUntil([&] { return udp.count() == 2; }));
        // Reaching two is not enough: a late third signal would break the exact count checked
        // next.
        KivoraTest::expectNothingFor(50);
        QCOMPARE(udp.count(), 2);
        // The flag tells the two accepted ports apart: true for a datagram framed with port 1,
        // false for port 0.
        QCOMPARE(udp.at(0).at(0).toBool(), true);
        QCOMPARE(udp.at(0).at(1).value<QHostAddress>(), loopback);
        // This is the sender's own UDP port, where an answer must go, not the port written in the
        // frame.
        QCOMPARE(udp.at(0).at(2).toInt(), int(peer.localPort()));
        QCOMPARE(udp.at(0).at(3).toString(), key);
        QCOMPARE(udp.at(0).at(4).toByteArray(), QByteArray("kivora@example.org/desk"));
        QCOMPARE(udp.at(1).at(0).toBool(), false);
        QCOMPARE(udp.at(1).at(4).toByteArray(), QByteArray("data"));

        // Sent as it is, without a SOCKS header: the peer reads back exactly these bytes.
        QVERIFY(server->writeUdp(loopback, peer.localPort(), "answer"));
        QVERIFY(KivoraTest::waitUntil([&] { return peer.hasPendingDatagrams(); }));
        // The size is only valid while a datagram is pending, hence the wait above; a smaller
        // buffer would cut the datagram off.
        QByteArray answer(int(peer.pendingDatagramSize()), Qt::Uninitialized);
        peer.readDatagram(answer.data(), answer.size());
        QCOMPARE(answer, QByteArray("answer"));
    }

    void framingReadsBack_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<quint16>("port");
        QTest::newRow("key") << QString(40, QLatin1Char('d')) << quint16(1);
        QTest::newRow("ipv4") << QStringLiteral("10.77.0.1") << quint16(0);
        // 8010 is 0x1f4a, the one port here that needs both bytes, so swapped or lost bytes would
        // show.
        QTest::newRow("ipv6") << QStringLiteral("fe80::1") << quint16(8010);
    }

    void framingReadsBack()
    {
        QFETCH(QString, host);
        QFETCH(quint16, port);
        QString readHost;
        // No row uses 99, so a port that unframe() left unset cannot pass for a result.
        quint16 readPort = 99;
        QByteArray payload;
        QVERIFY(SocksUDP::unframe(SocksUDP::frame(host, port, "payload"), &readHost, &readPort, &payload));
        QCOMPARE(readHost, host);
        QCOMPARE(readPort, port);
        QCOMPARE(payload, QByteArray("payload"));
        QVERIFY(!SocksUDP::unframe(QByteArray::fromHex("000001"), &readHost, &readPort, &payload));
        QVERIFY(!SocksUDP::unframe(QByteArray::fromHex("0000010100000000ffff"), &readHost, &readPort, &payload));
    }
};

KIVORA_TEST(S5BLocalServerTest)

} // namespace S5BLocalServerTest

#include "tst_s5bserver.moc"
