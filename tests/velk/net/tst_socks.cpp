#include "socksclient.h"
#include "socksserver.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QPointer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

const QHostAddress loopback(QHostAddress::LocalHost);

// A proxy whose every byte the test writes and reads itself.
class ScriptedPeer {
public:
    ScriptedPeer() { server.listen(loopback); }

    quint16 port() const { return server.serverPort(); }

    bool accept()
    {
        if (!server.hasPendingConnections() && !server.waitForNewConnection(3000))
            return false;
        socket = server.nextPendingConnection();
        return socket != nullptr;
    }

    // Exactly count bytes from the client; the test fails when they don't come.
    QByteArray read(int count) { return KivoraTest::readExactly(socket, count); }

    void send(const QByteArray &bytes, bool byteByByte = false)
    {
        if (!byteByByte) {
            socket->write(bytes);
            socket->flush();
            return;
        }
        // Each byte is on its way to the client before the next one is written.
        for (char c : bytes) {
            socket->write(&c, 1);
            socket->flush();
            QCoreApplication::processEvents();
        }
    }

    QTcpServer server;
    QTcpSocket *socket = nullptr;
};

QByteArray reply(quint8 code)
{
    QByteArray r = QByteArray::fromHex("05000001070000011f90");
    r[1] = char(code);
    return r;
}

// The owner side of a SocksServer: a policy that can be set per test.
class ServerOwner : public QObject {
public:
    explicit ServerOwner(SocksServer *server, const QString &user = QString(), const QString &pass = QString())
        : m_server(server)
        , m_user(user)
        , m_pass(pass)
    {
        connect(server, &SocksServer::incomingReady, this, [this]() {
            SocksClient *c = m_server->takeIncoming();
            client = c;
            connect(c, &SocksClient::incomingMethods, this, [this, c](int methods) {
                offered = methods;
                c->chooseMethod(m_user.isEmpty() ? SocksClient::MethodNoAuth : SocksClient::MethodUserPass);
            });
            connect(c, &SocksClient::incomingAuth, this, [this, c](const QString &user, const QString &pass) {
                gotUser = user;
                gotPass = pass;
                c->authGrant(user == m_user && pass == m_pass);
            });
            connect(c, &SocksClient::incomingConnectRequest, this, [this, c](const QString &host, int port) {
                requestHost = host;
                requestPort = port;
                c->grantConnect();
            });
            connect(c, &SocksClient::incomingUDPAssociateRequest, this, [this, c]() {
                udpRequested = true;
                c->grantUDPAssociate(relayHost, relayPort);
            });
        });
    }

    QPointer<SocksClient> client;
    int offered = -1;
    QString gotUser, gotPass, requestHost;
    int requestPort = -1;
    bool udpRequested = false;
    QString relayHost;
    int relayPort = 0;

private:
    SocksServer *m_server;
    QString m_user, m_pass;
};

SocksServer *listeningServer(QObject *parent)
{
    auto *server = new SocksServer(parent);
    auto *listener = new QTcpServer;
    listener->listen(loopback);
    server->setServer(listener);
    return server;
}

} // namespace

class SocksTest : public QObject {
    Q_OBJECT

private slots:
    void clientAndServerTunnelBytes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QString>("target");
        QTest::newRow("no auth, host name") << QString() << QString() << "files.example";
        QTest::newRow("user/pass, ipv4") << "alice"
                                         << "s3cret"
                                         << "192.0.2.7";
        QTest::newRow("utf-8 credentials, ipv6")
            << QString::fromUtf8("jürgen") << QString::fromUtf8("pässwörd") << "2001:db8::7";
    }

    void clientAndServerTunnelBytes()
    {
        QFETCH(QString, user);
        QFETCH(QString, pass);
        QFETCH(QString, target);
        QObject scope;
        SocksServer *server = listeningServer(&scope);
        ServerOwner owner(server, user, pass);

        SocksClient client;
        client.setAuth(user, pass);
        QSignalSpy connected(&client, &SocksClient::connected);
        client.connectToHost(loopback.toString(), server->server()->serverPort(), target, 5222);
        QVERIFY(connected.wait(3000));
        QCOMPARE(owner.offered,
            user.isEmpty() ? int(SocksClient::MethodNoAuth)
                           : int(SocksClient::MethodNoAuth | SocksClient::MethodUserPass));
        QCOMPARE(owner.gotUser, user);
        QCOMPARE(owner.gotPass, pass);
        QCOMPARE(owner.requestHost, target);
        QCOMPARE(owner.requestPort, 5222);
        QVERIFY(owner.client);

        QSignalSpy serverRead(owner.client.data(), &SocksClient::readyRead);
        QSignalSpy written(&client, &SocksClient::bytesWritten);
        client.write("hello");
        QTRY_COMPARE(owner.client->bytesAvailable(), qint64(5));
        QCOMPARE(owner.client->readAll(), QByteArray("hello"));
        // Only stream bytes are reported written, never the negotiation.
        QTRY_COMPARE(written.count(), 1);
        QCOMPARE(written.first().first().toLongLong(), qint64(5));

        owner.client->write("world");
        QTRY_COMPARE(client.bytesAvailable(), qint64(5));
        QCOMPARE(client.readAll(), QByteArray("world"));

        QSignalSpy closed(&client, &SocksClient::connectionClosed);
        owner.client->close();
        QVERIFY(closed.wait(3000));
        QVERIFY(!client.isOpen());
    }

    void wrongPasswordIsRefused()
    {
        QObject scope;
        SocksServer *server = listeningServer(&scope);
        ServerOwner owner(server, "alice", "right");

        SocksClient client;
        client.setAuth("alice", "wrong");
        QSignalSpy error(&client, &SocksClient::error);
        client.connectToHost(loopback.toString(), server->server()->serverPort(), "x.example", 1);
        QVERIFY(error.wait(3000));
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamProxyAuthFailed));
    }

    void udpAssociationRelaysDatagrams()
    {
        QObject scope;
        SocksServer *server = listeningServer(&scope);
        QUdpSocket relay;
        QVERIFY(relay.bind(loopback, 0));
        ServerOwner owner(server, "bob", "pw");
        owner.relayHost = loopback.toString();
        owner.relayPort = relay.localPort();

        SocksClient client;
        client.setAuth("bob", "pw");
        QSignalSpy connected(&client, &SocksClient::connected);
        client.connectToHost(loopback.toString(), server->server()->serverPort(), QString(), 0, true);
        QVERIFY(connected.wait(3000));
        QVERIFY(owner.udpRequested);
        QCOMPARE(client.udpAddress(), loopback.toString());
        QCOMPARE(client.udpPort(), relay.localPort());

        // The control connection carries no stream bytes in either direction.
        QCOMPARE(client.write("ignored"), qint64(0));
        owner.client->write("also ignored");
        KivoraTest::expectNothingFor(50);
        QCOMPARE(client.bytesAvailable(), qint64(0));

        SocksUDP *udp = client.createUDP("peer", 9, QHostAddress(client.udpAddress()), client.udpPort());
        QSignalSpy packets(udp, &SocksUDP::packetReady);
        udp->write("datagram one");
        QTRY_VERIFY_WITH_TIMEOUT(relay.hasPendingDatagrams(), 3000);
        QByteArray datagram(int(relay.pendingDatagramSize()), Qt::Uninitialized);
        QHostAddress from;
        quint16 fromPort = 0;
        relay.readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        QCOMPARE(datagram, QByteArray("datagram one"));

        relay.writeDatagram("first", from, fromPort);
        relay.writeDatagram("second", from, fromPort);
        QTRY_COMPARE_WITH_TIMEOUT(packets.count(), 2, 3000);
        QCOMPARE(packets.at(0).first().toByteArray(), QByteArray("first"));
        QCOMPARE(packets.at(1).first().toByteArray(), QByteArray("second"));
    }

    void clientSendsExactNegotiationBytes_data()
    {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("target");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<QByteArray>("greeting");
        QTest::addColumn<QByteArray>("request");
        QTest::newRow("no user, name") << QString() << "a.example" << quint16(80) << QByteArray::fromHex("050100")
                                       << QByteArray::fromHex("050100030961") + QByteArray(".example")
                + QByteArray::fromHex("0050");
        QTest::newRow("user, ipv4") << "u"
                                    << "10.1.2.3" << quint16(1080) << QByteArray::fromHex("05020002")
                                    << QByteArray::fromHex("050100010a0102030438");
        QTest::newRow("no user, ipv6") << QString() << "::1" << quint16(443) << QByteArray::fromHex("050100")
                                       << QByteArray::fromHex("05010004") + QByteArray(15, '\0')
                + QByteArray::fromHex("0101bb");
    }

    void clientSendsExactNegotiationBytes()
    {
        QFETCH(QString, user);
        QFETCH(QString, target);
        QFETCH(quint16, port);
        QFETCH(QByteArray, greeting);
        QFETCH(QByteArray, request);
        ScriptedPeer proxy;
        SocksClient client;
        client.setAuth(user, "p");
        QSignalSpy connected(&client, &SocksClient::connected);
        client.connectToHost(loopback.toString(), proxy.port(), target, port);
        QVERIFY(proxy.accept());
        QCOMPARE(proxy.read(greeting.size()), greeting);
        if (user.isEmpty()) {
            proxy.send(QByteArray::fromHex("0500"));
        } else {
            proxy.send(QByteArray::fromHex("0502"));
            QCOMPARE(proxy.read(5), QByteArray::fromHex("0101750170"));
            proxy.send(QByteArray::fromHex("0100"));
        }
        QCOMPARE(proxy.read(request.size()), request);
        proxy.send(reply(0));
        QVERIFY(connected.wait(3000));
    }

    void userPassWithoutUserSendsEmptyFields()
    {
        ScriptedPeer proxy;
        SocksClient client;
        client.connectToHost(loopback.toString(), proxy.port(), "x", 1);
        QVERIFY(proxy.accept());
        QCOMPARE(proxy.read(3), QByteArray::fromHex("050100"));
        proxy.send(QByteArray::fromHex("0502"));
        QCOMPARE(proxy.read(3), QByteArray::fromHex("010000"));
    }

    void longCredentialsAreCutAtCharacterBoundary()
    {
        ScriptedPeer proxy;
        SocksClient client;
        // 127 two-byte characters fill 254 bytes; the next one would split at 255.
        const QString user = QString(128, QChar(0xE9));
        const QString pass = QString(300, QLatin1Char('p'));
        client.setAuth(user, pass);
        client.connectToHost(loopback.toString(), proxy.port(), "x", 1);
        QVERIFY(proxy.accept());
        QCOMPARE(proxy.read(4), QByteArray::fromHex("05020002"));
        proxy.send(QByteArray::fromHex("0502"));
        const QByteArray sent = proxy.read(2 + 254 + 1 + 255);
        QCOMPARE(uchar(sent.at(1)), uchar(254));
        QCOMPARE(QString::fromUtf8(sent.mid(2, 254)), QString(127, QChar(0xE9)));
        QCOMPARE(uchar(sent.at(256)), uchar(255));
        QCOMPARE(sent.mid(257), QByteArray(255, 'p'));
    }

    void proxyRepliesMapToErrors_data()
    {
        QTest::addColumn<QByteArray>("methodSelection");
        QTest::addColumn<QByteArray>("commandReply");
        QTest::addColumn<int>("code");
        QTest::newRow("no acceptable method") << QByteArray::fromHex("05ff") << QByteArray() << 13;
        QTest::newRow("wrong version") << QByteArray::fromHex("0400") << QByteArray() << 13;
        QTest::newRow("unknown method") << QByteArray::fromHex("0501") << QByteArray() << 13;
        QTest::newRow("host unreachable") << QByteArray::fromHex("0500") << reply(4) << 11;
        QTest::newRow("connection refused") << QByteArray::fromHex("0500") << reply(5) << 10;
        QTest::newRow("general failure") << QByteArray::fromHex("0500") << reply(1) << 13;
    }

    void proxyRepliesMapToErrors()
    {
        QFETCH(QByteArray, methodSelection);
        QFETCH(QByteArray, commandReply);
        QFETCH(int, code);
        ScriptedPeer proxy;
        SocksClient client;
        QSignalSpy error(&client, &SocksClient::error);
        QSignalSpy connected(&client, &SocksClient::connected);
        client.connectToHost(loopback.toString(), proxy.port(), "x", 1);
        QVERIFY(proxy.accept());
        QCOMPARE(proxy.read(3), QByteArray::fromHex("050100"));
        proxy.send(methodSelection + commandReply, true);
        QTRY_COMPARE_WITH_TIMEOUT(error.count(), 1, 3000);
        QCOMPARE(error.first().first().toInt(), code);
        QCOMPARE(connected.count(), 0);
    }

    void unreachableProxyReportsProxyUnreachable()
    {
        quint16 port;
        {
            QTcpServer probe;
            probe.listen(loopback);
            port = probe.serverPort();
        }
        SocksClient client;
        QSignalSpy error(&client, &SocksClient::error);
        client.connectToHost(loopback.toString(), port, "x", 1);
        QVERIFY(error.wait(3000));
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamProxyUnreachable));
    }

    void splitReplyWithLongNameDeliversFollowingBytes()
    {
        ScriptedPeer proxy;
        SocksClient client;
        QSignalSpy connected(&client, &SocksClient::connected);
        client.connectToHost(loopback.toString(), proxy.port(), "x", 1);
        QVERIFY(proxy.accept());
        QCOMPARE(proxy.read(3), QByteArray::fromHex("050100"));
        proxy.send(QByteArray::fromHex("0500"), true);
        // Connect to "x", port 1, by name.
        QCOMPARE(proxy.read(8), QByteArray::fromHex("0501000301") + "x" + QByteArray::fromHex("0001"));
        const QByteArray name(200, 'n');
        QByteArray answer
            = QByteArray::fromHex("05000003") + char(200) + name + QByteArray::fromHex("0050") + "tunnelled";
        proxy.send(answer.left(100));
        KivoraTest::expectNothingFor(30);
        QCOMPARE(connected.count(), 0);
        proxy.send(answer.mid(100));
        QVERIFY(connected.count() == 1 || connected.wait(3000));
        QTRY_COMPARE(client.bytesAvailable(), qint64(9));
        QCOMPARE(client.readAll(), QByteArray("tunnelled"));
    }

    void serverRejectsTooManyMethodsAtOnce()
    {
        QObject scope;
        SocksServer *server = listeningServer(&scope);
        QPointer<SocksClient> taken;
        connect(server, &SocksServer::incomingReady, &scope, [&]() { taken = server->takeIncoming(); });
        QTcpSocket peer;
        peer.connectToHost(loopback, server->server()->serverPort());
        QVERIFY(peer.waitForConnected(3000));
        QTRY_VERIFY_WITH_TIMEOUT(taken, 3000);
        QSignalSpy error(taken.data(), &SocksClient::error);
        QSignalSpy methods(taken.data(), &SocksClient::incomingMethods);
        peer.write(QByteArray::fromHex("0511"));
        QVERIFY(error.wait(3000));
        QCOMPARE(error.first().first().toInt(), int(ByteStream::StreamProxyProtocol));
        QCOMPARE(methods.count(), 0);
    }

    void serverDeniesBindWithoutAskingOwner()
    {
        QObject scope;
        SocksServer *server = listeningServer(&scope);
        ServerOwner owner(server);
        QTcpSocket peer;
        peer.connectToHost(loopback, server->server()->serverPort());
        QVERIFY(peer.waitForConnected(3000));
        peer.write(QByteArray::fromHex("050100"));
        QTRY_COMPARE_WITH_TIMEOUT(peer.bytesAvailable(), qint64(2), 3000);
        QCOMPARE(peer.readAll(), QByteArray::fromHex("0500"));
        peer.write(QByteArray::fromHex("050200010a0000010050"));
        QTRY_VERIFY_WITH_TIMEOUT(peer.bytesAvailable() >= 3, 3000);
        QCOMPARE(peer.read(3), QByteArray::fromHex("050400"));
        QCOMPARE(owner.requestPort, -1);
        QVERIFY(peer.state() == QAbstractSocket::UnconnectedState || peer.waitForDisconnected(3000));
    }

    void serverWaitsForTakeAndGrantsOnce()
    {
        QObject scope;
        SocksServer *server = listeningServer(&scope);
        QSignalSpy ready(server, &SocksServer::incomingReady);
        QTcpSocket peer;
        peer.connectToHost(loopback, server->server()->serverPort());
        QVERIFY(peer.waitForConnected(3000));
        // The greeting arrives before the owner took the connection.
        peer.write(QByteArray::fromHex("050100"));
        QVERIFY(ready.count() == 1 || ready.wait(3000));
        KivoraTest::expectNothingFor(50);
        QCOMPARE(peer.bytesAvailable(), qint64(0));

        SocksClient *client = server->takeIncoming();
        QVERIFY(client);
        QScopedPointer<SocksClient> owned(client);
        QSignalSpy methods(client, &SocksClient::incomingMethods);
        QSignalSpy request(client, &SocksClient::incomingConnectRequest);
        client->grantConnect(); // no request yet: nothing happens
        QVERIFY(methods.wait(3000));
        client->chooseMethod(SocksClient::MethodNoAuth);
        peer.write(QByteArray::fromHex("050100030168") + QByteArray::fromHex("0016") + "early bytes");
        QVERIFY(request.wait(3000));
        QCOMPARE(request.first().at(0).toString(), QString("h"));
        QCOMPARE(request.first().at(1).toInt(), 22);
        QCOMPARE(client->bytesAvailable(), qint64(0));

        QSignalSpy readyRead(client, &SocksClient::readyRead);
        client->grantConnect();
        client->grantConnect();
        QCOMPARE(readyRead.count(), 1);
        QCOMPARE(client->readAll(), QByteArray("early bytes"));
        const QByteArray expected
            = QByteArray::fromHex("0500") + QByteArray::fromHex("050000030168") + QByteArray::fromHex("0016");
        QTRY_COMPARE_WITH_TIMEOUT(peer.bytesAvailable(), qint64(expected.size()), 3000);
        KivoraTest::expectNothingFor(50); // and nothing after it
        QCOMPARE(peer.readAll(), expected);
    }

    void serverDropsIdlePeersAndCapsBacklog()
    {
        QObject scope;
        SocksServer *server = listeningServer(&scope);
        server->setIdleTimeout(150);
        server->server()->setMaxPendingConnections(2);
        QSignalSpy ready(server, &SocksServer::incomingReady);

        QTcpSocket first, second, third;
        for (QTcpSocket *peer : { &first, &second, &third }) {
            peer->connectToHost(loopback, server->server()->serverPort());
            QVERIFY(peer->waitForConnected(3000));
        }
        QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 2, 3000);
        // The connection beyond the backlog is closed at once.
        QTRY_COMPARE_WITH_TIMEOUT(third.state(), QAbstractSocket::UnconnectedState, 3000);

        // Peers that say nothing are dropped and leave the backlog.
        QTRY_COMPARE_WITH_TIMEOUT(first.state(), QAbstractSocket::UnconnectedState, 3000);
        QTRY_COMPARE_WITH_TIMEOUT(second.state(), QAbstractSocket::UnconnectedState, 3000);
        QTRY_VERIFY_WITH_TIMEOUT(!server->takeIncoming(), 3000);
    }
};

KIVORA_TEST(SocksTest)

#include "tst_socks.moc"
