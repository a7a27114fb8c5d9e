/*
 * Logs accounts in to a Prosody server and runs the bytestream tasks between them and its SOCKS5
 * proxy. A stream through the proxy takes a fixed order: ask for the proxy's address, derive the
 * key, connect target and initiator with it, then activate, and only then send bytes. Other tests
 * open no sockets and pass requests, answers and messages from one account to the other.
 */
#include "clientaccount.h"
#include "prosodyfixture.h"
#include "s5bkey.h"
#include "s5bprotocol.h"
#include "s5bpushtask.h"
#include "s5btask.h"
#include "socksclient.h"
#include "stanza.h"
#include "testregistry.h"

#include <QtCore/QRandomGenerator>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;

// Named, not anonymous: the unity build joins this file with the area's others.
namespace S5BProxyTest {

// Pads to sixteen hex digits, so 255 gives s5b_00000000000000ff. The server is shared by the
// tests, and a fresh sid keeps their keys apart at the proxy.
QString randomSid()
{
    return QStringLiteral("s5b_%1").arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// The fixed seed gives the same bytes on each run, so a failure can be repeated. Values range from
// 0 to 255, which tests that the stream is not treated as text.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(41);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// Reads from a stream until it has that many bytes or nothing more comes.
QByteArray readAtLeast(SocksClient &socket, int size, int ms = 10000)
{
    QByteArray received;
    auto append = [&]() {
        received += socket.readAll();
    };
    // Connected before the spy, and Qt calls slots in the order of connection, so the new bytes
    // are in received when the loop checks its size. The append() below takes what had come in
    // earlier, for which no further signal may follow.
    const QMetaObject::Connection c = QObject::connect(&socket, &QIODevice::readyRead, &socket, append);
    append();
    QSignalSpy ready(&socket, &QIODevice::readyRead);
    while (received.size() < size && ready.wait(ms)) { }
    QObject::disconnect(c);
    append();
    return received;
}

class S5BServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // Declared after init, so it is built once QCA is ready and destroyed while QCA is still up.
    KivoraTest::ProsodyFixture server;

    // False if the task did not finish or was refused. *host is written in both cases, so use it
    // only when the result is true.
    bool queryProxy(ClientAccount &account, StreamHost *host)
    {
        auto *task = new JT_S5B(account.client.rootTask());
        task->queryProxyInfo(Jid(server->proxyDomain()));
        const bool done = runClientTask(task);
        const bool ok = done && task->success();
        *host = task->proxyHost();
        delete task;
        return ok;
    }

private slots:
    // start() returns an error text, empty on success, so a failure prints its cause. Qt Test then
    // runs none of the tests.
    void initTestCase() { QCOMPARE(server.start(), QString()); }

    void proxyQueryNamesTheProxyAddress()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        QVERIFY(alice.loginWithResource(QStringLiteral("a")));
        StreamHost proxy;
        QVERIFY(queryProxy(alice, &proxy));
        QCOMPARE(proxy.jid().full(), server->proxyDomain());
        QCOMPARE(proxy.host(), server->host());
        QCOMPARE(proxy.port(), int(server->proxy65Port()));
        QVERIFY(proxy.isProxy());
    }

    void activatedProxyCarriesBytesBothWays()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        ClientAccount bob(*server, server->account(QStringLiteral("bob")));
        QVERIFY(alice.loginWithResource(QStringLiteral("a")));
        QVERIFY(bob.loginWithResource(QStringLiteral("b")));
        StreamHost proxy;
        QVERIFY(queryProxy(alice, &proxy));

        // The proxy pairs the two sockets that ask for the same key.
        const QString sid = randomSid();
        // Alice sends the activation, so her jid comes first. The proxy forms the key from the
        // sid, the sender and the jid named in the activation, and swapped jids would give a key
        // it has no sockets for.
        const QString key = makeS5BKey(sid, alice.fullJid(), bob.fullJid());
        SocksClient initiator;
        SocksClient target;
        QSignalSpy targetConnected(&target, &SocksClient::connected);
        QSignalSpy initiatorConnected(&initiator, &SocksClient::connected);
        // Each connection is waited for, because activation can join only sockets that are both at
        // the proxy already.
        target.connectToHost(proxy.host(), proxy.port(), key, 0);
        QVERIFY(targetConnected.wait(5000));
        initiator.connectToHost(proxy.host(), proxy.port(), key, 0);
        QVERIFY(initiatorConnected.wait(5000));

        auto *activate = new JT_S5B(alice.client.rootTask());
        activate->activateOnProxy(proxy.jid(), sid, bob.fullJid());
        QVERIFY(runClientTask(activate));
        QVERIFY2(activate->success(), qPrintable(activate->statusString()));
        delete activate;

        // Tests the direction from target to initiator, which has to happen before the initiator
        // closes below.
        target.write("ready");
        QCOMPARE(readAtLeast(initiator, 5), QByteArray("ready"));

        // A sender ends its stream by closing it, which lets the proxy pass on what it
        // still holds.
        const QByteArray payload = randomBytes(512 * 1024);
        // Watches from before the close, since the connection may end while readAtLeast runs the
        // event loop. The last check looks at the count first, because wait() would miss a signal
        // that has already come.
        QSignalSpy targetClosed(&target, &ByteStream::connectionClosed);
        initiator.write(payload);
        initiator.close();
        const QByteArray received = readAtLeast(target, payload.size());
        QVERIFY2(received.size() == payload.size(),
            qPrintable(QStringLiteral("received %1 of %2").arg(received.size()).arg(payload.size())));
        QVERIFY(received == payload);
        QVERIFY(targetClosed.count() > 0 || targetClosed.wait(5000));
    }

    void activationOfAnUnpairedStreamFails()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        ClientAccount bob(*server, server->account(QStringLiteral("bob")));
        QVERIFY(alice.loginWithResource(QStringLiteral("a")));
        QVERIFY(bob.loginWithResource(QStringLiteral("b")));
        StreamHost proxy;
        QVERIFY(queryProxy(alice, &proxy));

        // Only the target waits at the proxy: nothing to join it with.
        const QString sid = randomSid();
        SocksClient target;
        QSignalSpy targetConnected(&target, &SocksClient::connected);
        target.connectToHost(proxy.host(), proxy.port(), makeS5BKey(sid, alice.fullJid(), bob.fullJid()), 0);
        QVERIFY(targetConnected.wait(5000));

        auto *activate = new JT_S5B(alice.client.rootTask());
        activate->activateOnProxy(proxy.jid(), sid, bob.fullJid());
        // A refusal is an answer too, so the task finishes and is merely unsuccessful. No
        // particular condition is expected, just a defined one.
        QVERIFY(runClientTask(activate));
        QVERIFY(!activate->success());
        QVERIFY(activate->statusCode() >= 400);
        QVERIFY(activate->error().condition != Stanza::Error::UndefinedCondition);
        delete activate;
    }

    void streamRequestIsAnsweredThroughTheServer_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("accepted") << true;
        QTest::newRow("refused") << false;
    }

    void streamRequestIsAnsweredThroughTheServer()
    {
        QFETCH(bool, accept);
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        ClientAccount bob(*server, server->account(QStringLiteral("bob")));
        // Before the session starts, as the session's managers make theirs.
        auto *bobPush = new JT_PushS5B(bob.client.rootTask());
        QVERIFY(alice.loginWithResource(QStringLiteral("a")));
        QVERIFY(bob.loginWithResource(QStringLiteral("b")));
        QSignalSpy incoming(bobPush, &JT_PushS5B::incoming);
        // Bob's handler runs while runClientTask waits for alice's answer, so it must be connected
        // before the request goes out. The spy was connected earlier and records the request
        // before it is answered.
        connect(bobPush, &JT_PushS5B::incoming, bobPush, [bobPush, accept, this](const S5BRequest &request) {
            if (accept)
                bobPush->answerUsedHost(request.from, request.id, Jid(server->proxyDomain()));
            else
                respondIqError(bobPush, request.from, request.id, Stanza::Error::RemoteServerNotFound,
                    QStringLiteral("Could not connect to given hosts"));
        });

        const QString sid = randomSid();
        // Bob answers without trying the hosts, so nothing needs to listen at the first. The proxy
        // flag of the second must survive the trip.
        const StreamHostList hosts { StreamHost(alice.fullJid(), QStringLiteral("192.0.2.7"), 8010),
            StreamHost(Jid(server->proxyDomain()), server->host(), server->proxy65Port(), true) };
        auto *request = new JT_S5B(alice.client.rootTask());
        request->requestStream(bob.fullJid(), sid, makeS5BKey(sid, alice.fullJid(), bob.fullJid()), hosts, true, false);
        QVERIFY(runClientTask(request));

        QCOMPARE(incoming.count(), 1);
        const auto received = incoming.first().first().value<S5BRequest>();
        QCOMPARE(received.from.full(), alice.fullJid().full());
        QCOMPARE(received.sid, sid);
        // Between two clients no room is involved, so no dstaddr goes out.
        QVERIFY(received.dstaddr.isEmpty());
        QVERIFY(received.fast);
        QVERIFY(!received.udp);
        QCOMPARE(received.hosts.size(), 2);
        QCOMPARE(received.hosts.at(0).jid().full(), alice.fullJid().full());
        QCOMPARE(received.hosts.at(0).port(), 8010);
        QVERIFY(!received.hosts.at(0).isProxy());
        QCOMPARE(received.hosts.at(1).jid().full(), server->proxyDomain());
        QVERIFY(received.hosts.at(1).isProxy());

        QCOMPARE(request->success(), accept);
        if (accept) {
            QCOMPARE(request->usedStreamHost().full(), server->proxyDomain());
        } else {
            // Bob gives a condition and a text but no number, so 404 has to follow from the
            // condition.
            QCOMPARE(request->statusCode(), 404);
            QCOMPARE(request->error().condition, int(Stanza::Error::RemoteServerNotFound));
            QCOMPARE(request->error().text, QStringLiteral("Could not connect to given hosts"));
        }
        delete request;
    }

    void activateAndUdpSuccessMessagesReachThePeer()
    {
        ClientAccount alice(*server, server->account(QStringLiteral("alice")));
        ClientAccount bob(*server, server->account(QStringLiteral("bob")));
        auto *alicePush = new JT_PushS5B(alice.client.rootTask());
        auto *bobPush = new JT_PushS5B(bob.client.rootTask());
        QVERIFY(alice.loginWithResource(QStringLiteral("a")));
        QVERIFY(bob.loginWithResource(QStringLiteral("b")));
        QSignalSpy activated(bobPush, &JT_PushS5B::incomingActivate);
        QSignalSpy udpSuccess(bobPush, &JT_PushS5B::incomingUDPSuccess);
        QSignalSpy chat(&bob.client, &Client::messageReceived);

        alicePush->sendActivate(bob.fullJid(), QStringLiteral("s5b_1"), alice.fullJid());
        QVERIFY(activated.wait(5000));
        // Alice names herself as the host, so arguments 0 and 2 are equal here: the first is the
        // sender, the last comes from the payload.
        QCOMPARE(activated.first().at(0).value<Jid>().full(), alice.fullJid().full());
        QCOMPARE(activated.first().at(1).toString(), QStringLiteral("s5b_1"));
        QCOMPARE(activated.first().at(2).value<Jid>().full(), alice.fullJid().full());

        const QString key = makeS5BKey(QStringLiteral("s5b_1"), alice.fullJid(), bob.fullJid());
        alicePush->announceUdpSuccess(bob.fullJid(), key);
        QVERIFY(udpSuccess.wait(5000));
        QCOMPARE(udpSuccess.first().at(0).value<Jid>().full(), alice.fullJid().full());
        QCOMPARE(udpSuccess.first().at(1).toString(), key);
        // Checked after both messages have arrived: the push task took them, so neither shows up
        // as chat.
        QCOMPARE(chat.count(), 0);
    }
};

KIVORA_TEST(S5BServerTest)

} // namespace S5BProxyTest

#include "tst_s5b_server.moc"
