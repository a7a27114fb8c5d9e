#include "faultyrelay.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QTest>

using KivoraTest::FaultyRelay;

// The relay in front of a plain TCP server of the test's own.
class FaultyRelayTest : public QObject {
    Q_OBJECT

    static QTcpSocket *acceptOne(QTcpServer &server)
    {
        if (!KivoraTest::waitUntil([&]() { return server.hasPendingConnections(); }))
            return nullptr;
        return server.nextPendingConnection();
    }

private slots:
    // A server that hears of a cut reads all that the cut connection carried, up to its
    // end, before a byte of a later connection reaches it; however slowly it reads.
    void heardCutEndsBeforeLaterConnectionsGetThrough()
    {
        QTcpServer target;
        QVERIFY(target.listen(QHostAddress::LocalHost));
        FaultyRelay relay;
        QVERIFY(relay.listen(QStringLiteral("127.0.0.1"), target.serverPort()));
        relay.setServerHearsCuts(true);

        QTcpSocket first;
        first.connectToHost(relay.host(), relay.port());
        QTcpSocket *firstAtServer = acceptOne(target);
        QVERIFY(firstAtServer);
        // A busy server takes nothing for now: what the sockets do not hold waits in the
        // relay when the cut comes.
        firstAtServer->setReadBufferSize(1024);
        const QByteArray carried(16 * 1024 * 1024, 'a');
        first.write(carried);
        QVERIFY(KivoraTest::waitUntil([&]() { return relay.bytesForwarded(FaultyRelay::ToServer) == carried.size(); }));
        relay.cut();

        QTcpSocket second;
        second.connectToHost(relay.host(), relay.port());
        QTcpSocket *secondAtServer = acceptOne(target);
        QVERIFY(secondAtServer);
        second.write("later");
        KivoraTest::expectNothingFor(100);
        QCOMPARE(secondAtServer->bytesAvailable(), qint64(0));

        firstAtServer->setReadBufferSize(0);
        QByteArray read;
        bool overtaken = false;
        QVERIFY(KivoraTest::waitUntil([&]() {
            read += firstAtServer->readAll();
            overtaken = overtaken || secondAtServer->bytesAvailable() > 0;
            return firstAtServer->state() == QAbstractSocket::UnconnectedState;
        }));
        read += firstAtServer->readAll();
        QCOMPARE(read.size(), carried.size());
        QCOMPARE(read, carried);
        QVERIFY(!overtaken);
        QVERIFY(KivoraTest::waitUntil([&]() { return secondAtServer->bytesAvailable() == 5; }));
        QCOMPARE(secondAtServer->readAll(), QByteArray("later"));
    }

    // A relay that refuses connections fails a new one at once and keeps the open ones;
    // on the same port again, it relays as before.
    void refusedConnectionsFailUntilTheRelayListensAgain()
    {
        QTcpServer target;
        QVERIFY(target.listen(QHostAddress::LocalHost));
        FaultyRelay relay;
        QVERIFY(relay.listen(QStringLiteral("127.0.0.1"), target.serverPort()));
        const quint16 port = relay.port();
        QTcpSocket open;
        open.connectToHost(relay.host(), port);
        QTcpSocket *openAtServer = acceptOne(target);
        QVERIFY(openAtServer);

        QVERIFY(relay.refuseConnections(true));
        QTcpSocket refused;
        refused.connectToHost(relay.host(), port);
        QVERIFY(KivoraTest::waitUntil([&]() { return refused.error() == QAbstractSocket::ConnectionRefusedError; }));
        open.write("still");
        QVERIFY(KivoraTest::waitUntil([&]() { return openAtServer->bytesAvailable() == 5; }));

        QVERIFY(relay.refuseConnections(false));
        QCOMPARE(relay.port(), port);
        QTcpSocket later;
        later.connectToHost(relay.host(), port);
        QTcpSocket *laterAtServer = acceptOne(target);
        QVERIFY(laterAtServer);
        later.write("again");
        QVERIFY(KivoraTest::waitUntil([&]() { return laterAtServer->bytesAvailable() == 5; }));
    }

    // A frozen line passes nothing to the client, the server's close included, until it
    // comes back.
    void frozenLineHoldsTheServersClose()
    {
        QTcpServer target;
        QVERIFY(target.listen(QHostAddress::LocalHost));
        FaultyRelay relay;
        QVERIFY(relay.listen(QStringLiteral("127.0.0.1"), target.serverPort()));
        QTcpSocket client;
        client.connectToHost(relay.host(), relay.port());
        QTcpSocket *atServer = acceptOne(target);
        QVERIFY(atServer);
        QVERIFY(KivoraTest::waitUntil([&]() { return client.state() == QAbstractSocket::ConnectedState; }));
        relay.freeze();
        atServer->write("last words");
        atServer->disconnectFromHost();
        QVERIFY(KivoraTest::waitUntil([&]() { return atServer->state() == QAbstractSocket::UnconnectedState; }));
        KivoraTest::expectNothingFor(100);
        QCOMPARE(client.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(client.bytesAvailable(), qint64(0));

        relay.release();
        QVERIFY(KivoraTest::waitUntil([&]() { return client.state() == QAbstractSocket::UnconnectedState; }));
        QCOMPARE(client.readAll(), QByteArray("last words"));
    }

    // In pieces the client reads the server's message in parts, all of it, in order.
    void piecesArriveApartAndInOrder()
    {
        QTcpServer target;
        QVERIFY(target.listen(QHostAddress::LocalHost));
        FaultyRelay relay;
        QVERIFY(relay.listen(QStringLiteral("127.0.0.1"), target.serverPort()));
        relay.setPieceSize(FaultyRelay::ToClient, 5);
        QTcpSocket client;
        client.connectToHost(relay.host(), relay.port());
        QTcpSocket *atServer = acceptOne(target);
        QVERIFY(atServer);
        QByteArray message;
        for (int i = 0; i < 40; ++i)
            message += QByteArray::number(i) + ' ';
        atServer->write(message);
        QVERIFY(KivoraTest::waitUntil([&]() { return client.bytesAvailable() > 0; }));
        QByteArray read = client.readAll();
        QVERIFY(read.size() < message.size());
        QVERIFY(KivoraTest::waitUntil([&]() {
            read += client.readAll();
            return read.size() >= message.size();
        }));
        QCOMPARE(read, message);
    }
};

KIVORA_TEST(FaultyRelayTest)
#include "tst_faultyrelay.moc"
