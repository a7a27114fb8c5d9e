/*
 * Runs pairs of logged-in sessions against a Prosody server and checks SOCKS5 bytestreams end to
 * end, from the offer over host selection to the bytes or datagrams carried. A Peer has either a
 * full manager or a RawSide, through which the test plays that end by hand and can send answers a
 * manager would not. Tests log in first, publish a local server if they need one, and then
 * connect, since an offer is built from what is published by then. ConnectionLog gathers a
 * connection's signals, while TestStreamHost stands in for a third-party host.
 */
#include "clientaccount.h"
#include "prosodyfixture.h"
#include "s5bconnection.h"
#include "s5bkey.h"
#include "s5bmanager.h"
#include "s5bprotocol.h"
#include "s5bpushtask.h"
#include "s5bserver.h"
#include "s5btask.h"
#include "socksclient.h"
#include "socksserver.h"
#include "stanza.h"
#include "tcpportdiscoverer.h"
#include "tcpportreserver.h"
#include "testregistry.h"
#include "testwait.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

// Named, not anonymous: the unity build joins this file with the area's others.
namespace S5BSessionTest {

// Two 64-bit numbers, each padded to 16 hex digits, give 32 digits after the prefix; 255 would
// become 00000000000000ff. Tests reuse the same accounts, so a fresh id keeps their streams apart.
QString newSid()
{
    return QStringLiteral("s5b_%1%2")
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'))
        .arg(QRandomGenerator::global()->generate64(), 16, 16, QLatin1Char('0'));
}

// The same seed gives the same bytes on each run, so a failure can be repeated. Different seeds
// for the two directions keep one side's data from passing for the other's.
QByteArray patternBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : bytes)
        c = char(gen.bounded(256));
    return bytes;
}

// Comparing digests makes a mismatch print 64 hex digits instead of the whole transfer.
QByteArray sha256(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

// This side's push task while no manager runs: the requests and messages that reach it.
struct RawSide {
    JT_PushS5B push;
    QList<S5BRequest> requests;
    QList<QString> udpSuccess;

    explicit RawSide(Client &client)
        : push(client.rootTask())
    {
        // The push task is also the context object, so these connections end with it and cannot
        // touch the lists afterwards.
        QObject::connect(&push, &JT_PushS5B::incoming, &push, [this](const S5BRequest &r) { requests << r; });
        QObject::connect(&push, &JT_PushS5B::incomingUDPSuccess, &push,
            [this](const Jid &, const QString &dstaddr) { udpSuccess << dstaddr; });
    }
};

// A logged-in session with its own SOCKS5 bytestream manager and, when asked, one
// listening server on loopback that every offer publishes.
struct Peer {
    // Declared first so that it is destroyed last: the manager or the raw push task is built on
    // its client.
    ClientAccount account;
    std::unique_ptr<S5BManager> manager;
    std::unique_ptr<RawSide> raw;
    TcpPortReserver reserver;
    // Null until publishLocalServer() has run, as is the listener.
    S5BServersProducer *scope = nullptr;
    TcpPortServerPtr listener;

    // Without a manager the test speaks for this side with raw tasks. Both are made
    // before the session starts, as the application does, so that they see messages
    // ahead of the chat message task.
    Peer(const KivoraTest::ProsodyServer &server, const QString &user, bool withManager = true)
        : account(server, server.account(user))
    {
        if (withManager)
            manager = std::make_unique<S5BManager>(&account.client);
        else
            raw = std::make_unique<RawSide>(account.client);
    }

    // The resource is fixed here, so jid() yields the full address that keys and requests are
    // built from only once login has succeeded.
    bool login() { return account.loginWithResource(QStringLiteral("desk")); }

    // Call this before the connection that should offer the server. Port 0 lets the system choose,
    // so several peers can listen on one machine; the real number is read back from the listener.
    void publishLocalServer()
    {
        scope = new S5BServersProducer;
        reserver.registerScope(QStringLiteral("s5b"), scope);
        listener = scope->bindServer(QHostAddress(QHostAddress::LocalHost), 0);
        // Answers each new discoverer with a mapping whose external and local sides are the same
        // loopback address and port, so the published host can be reached directly without any
        // port forwarding.
        QObject::connect(&reserver, &TcpPortReserver::newDiscoverer, &reserver, [this](TcpPortDiscoverer *disco) {
            disco->addExternalMapping(QStringLiteral("127.0.0.1"), listener->localPort(),
                QHostAddress(QHostAddress::LocalHost), listener->localPort());
        });
        account.client.setTcpPortReserver(&reserver);
    }

    // Null before publishLocalServer(), or if the scope made some other kind of server.
    S5BServer *localServer() const { return qobject_cast<S5BServer *>(listener.data()); }
    Jid jid() const { return account.client.jid(); }
};

// Everything a connection reports, for checks of order and outcome.
struct ConnectionLog {
    // Signals are recorded in the order they arrive, starting from construction. Make the log
    // before connectToJid() or accept(), or the first events are lost; one test relies on
    // "requesting" being the first entry.
    QStringList events;
    int errorCode = 0;
    StreamHostList tried;

    explicit ConnectionLog(S5BConnection *c)
    {
        QObject::connect(c, &S5BConnection::proxyQuery, c, [this] { events << QStringLiteral("proxyQuery"); });
        QObject::connect(c, &S5BConnection::requesting, c, [this] { events << QStringLiteral("requesting"); });
        QObject::connect(c, &S5BConnection::accepted, c, [this] { events << QStringLiteral("accepted"); });
        QObject::connect(c, &S5BConnection::tryingHosts, c, [this](const StreamHostList &hosts) {
            events << QStringLiteral("tryingHosts");
            // Each round replaces the list, so after several rounds only the last one can be
            // inspected.
            tried = hosts;
        });
        QObject::connect(c, &S5BConnection::proxyConnect, c, [this] { events << QStringLiteral("proxyConnect"); });
        QObject::connect(c, &BSConnection::connected, c, [this] { events << QStringLiteral("connected"); });
        QObject::connect(c, &ByteStream::error, c, [this](int code) {
            events << QStringLiteral("error");
            errorCode = code;
        });
    }

    bool has(const QString &event) const { return events.contains(event); }
};

// Reads a stream until it holds that many bytes or nothing more comes.
QByteArray readUntil(QIODevice *device, qint64 size, int ms = 20000)
{
    QByteArray received = device->readAll();
    QSignalSpy ready(device, &QIODevice::readyRead);
    // Bytes already buffered are checked first, because no further signal need come for them. The
    // timeout limits each silence, not the whole read. After a timeout the caller gets a short
    // result, and its comparison fails. The result can also exceed size, since readAll() takes
    // whatever is there.
    while (received.size() < size && (device->bytesAvailable() > 0 || ready.wait(ms)))
        received += device->readAll();
    return received;
}

// Writes all of data, a window at a time, as an application pumps a file; the rest
// goes out while the test waits on the reader.
class Pump : public QObject {
public:
    Pump(QIODevice *device, const QByteArray &data)
        : device(device)
        , data(data)
    {
        // Connected before the first fill(), so that the progress of those first writes already
        // triggers the next ones.
        connect(device, &QIODevice::bytesWritten, this, &Pump::fill);
        fill();
    }

    void fill()
    {
        // Stops once 256 KiB are waiting in the device. With 300 KiB to send and nothing drained
        // yet, four chunks of 64 KiB go out and 44 KiB stay behind until bytesWritten calls this
        // again.
        while (offset < data.size() && device->bytesToWrite() < 256 * 1024) {
            const qint64 n = device->write(data.constData() + offset, qMin<qint64>(64 * 1024, data.size() - offset));
            // A refused write ends the loop instead of spinning on it. The offset is unchanged, so
            // a later bytesWritten retries from the same place.
            if (n <= 0)
                return;
            // Advances by what the device took, which may be less than the chunk offered.
            offset += n;
        }
    }

    QIODevice *device;
    // Held as a member because later fills read from it after the constructor has returned.
    QByteArray data;
    qint64 offset = 0;
};

// A SOCKS5 streamhost made by the test: it grants CONNECT requests at once or holds
// them without an answer, and keeps the accepted streams.
class TestStreamHost : public QObject {
public:
    explicit TestStreamHost(bool answers)
        : answers(answers)
    {
        auto *listener = new QTcpServer;
        listener->listen(QHostAddress(QHostAddress::LocalHost), 0);
        port = listener->serverPort();
        socks.setServer(listener);
        connect(&socks, &SocksServer::incomingReady, this, [this] {
            while (SocksClient *c = socks.takeIncoming()) {
                c->setParent(this);
                // The host is the parent of its clients, but the list holds guarded pointers, so a
                // client deleted earlier shows up as null rather than dangling.
                clients.append(c);
                connect(c, &SocksClient::incomingMethods, c, [c](int) { c->chooseMethod(SocksClient::MethodNoAuth); });
                connect(c, &SocksClient::incomingConnectRequest, c, [this, c](const QString &host, int) {
                    // With SOCKS5 bytestreams the requested host name is the session key, so a
                    // test can compare this with the key it computes.
                    requested = host;
                    // The member is named through this because the bare name means the
                    // constructor's parameter, which the lambda does not capture.
                    if (this->answers)
                        c->grantConnect();
                });
                // An orderly close and an error both count, since a peer that gives up may show as
                // either.
                connect(c, &ByteStream::connectionClosed, this, [this] { ++gone; });
                connect(c, &ByteStream::error, this, [this] { ++gone; });
            }
        });
    }

    // Streams whose peer has not gone.
    int openStreams() const
    {
        int n = 0;
        for (const auto &c : clients)
            n += (c && c->isOpen()) ? 1 : 0;
        return n;
    }
    // The earliest accepted client that is still open, or null. Tests wait for it to be non-null,
    // or for the connection to be up, before they write to it.
    SocksClient *stream() const
    {
        for (const auto &c : clients)
            if (c && c->isOpen())
                return c;
        return nullptr;
    }

    bool answers;
    quint16 port = 0;
    SocksServer socks;
    QList<QPointer<SocksClient>> clients;
    QString requested;
    // Clients that went away again.
    int gone = 0;
};

// A port nothing listens on.
quint16 closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress(QHostAddress::LocalHost), 0);
    return probe.serverPort();
}

class S5BManagerServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer init;
    // One server serves the whole class, so accounts carry over from test to test and each test
    // logs in anew.
    KivoraTest::ProsodyFixture server;

    // The incoming connection of the next request the peer makes.
    S5BConnection *nextIncoming(Peer &target)
    {
        // The spy starts here, so call this before the event loop runs again after sending the
        // request. A request announced earlier would be missed, and the wait would end in null
        // after ten seconds. The caller owns the connection returned.
        QSignalSpy ready(target.manager.get(), &BytestreamManager::incomingReady);
        if (!ready.wait(10000))
            return nullptr;
        return target.manager->takeIncoming();
    }

    // Sends a request in this side's own words, outside any manager.
    JT_S5B *rawRequest(Peer &from, const Jid &to, const QString &sid, const StreamHostList &hosts, bool fast = false)
    {
        auto *task = new JT_S5B(from.account.client.rootTask());
        // The key is computed with the sender first, as the initiator, and the receiver second.
        // The tests rebuild it in that order when they compare or connect.
        task->requestStream(to, sid, makeS5BKey(sid, from.jid(), to), hosts, fast, false);
        task->go(true);
        return task;
    }

private slots:
    void initTestCase()
    {
        // Lets signals that carry this pointer type be queued or recorded by a spy.
        qRegisterMetaType<SocksClient *>();
        // Any text returned by start() fails this step, and Qt Test then skips the test functions,
        // so a server that did not start is reported once.
        QCOMPARE(server.start(), QString());
    }

    // Fast mode is this library's own extension, so both sides are velk clients.
    void carriesBytesBothWaysBetweenTwoOwnClients_data()
    {
        QTest::addColumn<bool>("targetOffers");
        QTest::newRow("initiator's server only") << false;
        QTest::newRow("both sides offer servers") << true;
    }

    void carriesBytesBothWaysBetweenTwoOwnClients()
    {
        QFETCH(bool, targetOffers);
        Peer alice(*server, QStringLiteral("alice"));
        Peer bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        // Must come before connectToJid(): the host bob tries first is checked below against this
        // listener's port.
        alice.publishLocalServer();
        if (targetOffers)
            bob.publishLocalServer();

        std::unique_ptr<S5BConnection> out(alice.manager->newConnection());
        ConnectionLog outLog(out.get());
        const QString sid = newSid();
        out->connectToJid(bob.jid(), sid);
        QCOMPARE(out->state(), int(S5BConnection::Requesting));
        QVERIFY(!alice.manager->isStreamIdFree(bob.jid(), sid));

        std::unique_ptr<S5BConnection> in(nextIncoming(bob));
        QVERIFY(in);
        QCOMPARE(in->peer().full(), alice.jid().full());
        QCOMPARE(in->sid(), sid);
        QCOMPARE(in->state(), int(S5BConnection::AwaitingAccept));
        ConnectionLog inLog(in.get());
        in->accept();
        // The two ends finish at different moments, so data is sent only after both have reported
        // the connection.
        QVERIFY(KivoraTest::waitUntil([&] { return inLog.has("connected") && outLog.has("connected"); }, 15000));
        QCOMPARE(outLog.events.first(), QStringLiteral("requesting"));
        QVERIFY(outLog.has("accepted"));
        // value(0) yields a default host if the list is empty, which fails the comparison instead
        // of crashing.
        QCOMPARE(inLog.tried.value(0).port(), int(alice.listener->localPort()));

        const QByteArray there = patternBytes(1024 * 1024, 7);
        const QByteArray back = patternBytes(300 * 1024, 8);
        // 1 MiB is four times the window Pump keeps, so the transfer completes only if progress
        // signals keep coming while readUntil() runs the event loop.
        Pump toBob(out.get(), there);
        QCOMPARE(sha256(readUntil(in.get(), there.size())), sha256(there));
        Pump toAlice(in.get(), back);
        QCOMPARE(sha256(readUntil(out.get(), back.size())), sha256(back));

        // A close reaches the other side, and what it sent before stays readable.
        in->write("last words");
        // Closing right after the write leaves the ten bytes possibly still buffered, so close()
        // must deliver them before the stream ends.
        in->close();
        QSignalSpy closed(out.get(), &ByteStream::connectionClosed);
        // An idle state is accepted as well, in case the close was noticed without the spy
        // recording it.
        QVERIFY(closed.wait(5000) || out->state() == S5BConnection::Idle);
        QCOMPARE(out->readAll(), QByteArray("last words"));
        QCOMPARE(outLog.errorCode, 0);
        QCOMPARE(inLog.errorCode, 0);
    }

    void offeredServerDropsBadClientsAndGrantsThePeer()
    {
        Peer alice(*server, QStringLiteral("alice"));
        Peer bob(*server, QStringLiteral("bob"), false);
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        alice.publishLocalServer();
        // Short enough for the silent client below to be dropped well within its 5000 ms wait.
        alice.localServer()->setRequestTimeoutMs(300);
        RawSide &bobSide = *bob.raw;
        std::unique_ptr<S5BConnection> out(alice.manager->newConnection());
        ConnectionLog log(out.get());
        const QString sid = newSid();
        out->connectToJid(bob.jid(), sid);
        QTRY_COMPARE(bobSide.requests.size(), 1);
        const S5BRequest request = bobSide.requests.first();
        const StreamHost host = request.hosts.value(0);
        const QString key = makeS5BKey(sid, alice.jid(), bob.jid());

        SocksClient wrongPort;
        QSignalSpy wrongPortFailed(&wrongPort, &ByteStream::error);
        // The key is right but the port is 1, where the genuine peer further down asks for 0. That
        // difference alone must get the client refused.
        wrongPort.connectToHost(host.host(), host.port(), key, 1);
        QTcpSocket silent;
        QSignalSpy silentDropped(&silent, &QTcpSocket::disconnected);
        silent.connectToHost(host.host(), host.port());
        QVERIFY(wrongPortFailed.wait(5000));
        // The drop may already have happened during the wait before, in which case waiting for
        // another signal would time out.
        QVERIFY(silentDropped.count() > 0 || silentDropped.wait(5000));

        // The session still waits, and takes the peer when it comes.
        SocksClient peer;
        QSignalSpy granted(&peer, &SocksClient::connected);
        peer.connectToHost(host.host(), host.port(), key, 0);
        QVERIFY(granted.wait(5000));
        // The peer is connected first and names the used host second. The manager reports the
        // connection only after this answer has told it which host to use.
        bobSide.push.answerUsedHost(request.from, request.id, host.jid());
        QTRY_VERIFY(log.has("connected"));
        peer.write("hello alice");
        QCOMPARE(readUntil(out.get(), 11), QByteArray("hello alice"));
    }

    void repeatedRequestIsRefusedAsSidInUse()
    {
        Peer alice(*server, QStringLiteral("alice"), false);
        Peer bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        const QString sid = newSid();
        // Nobody accepts the request in this test, so the dead port is of no consequence.
        const StreamHostList hosts { StreamHost(alice.jid(), QStringLiteral("127.0.0.1"), closedPort()) };
        QSignalSpy ready(bob.manager.get(), &BytestreamManager::incomingReady);
        QPointer<JT_S5B> first = rawRequest(alice, bob.jid(), sid, hosts);
        // The first request must have reached bob before the second is sent, or it would not be
        // certain which of them is the repeat. It is not taken yet either, so an id counts as in
        // use while its request still waits.
        QVERIFY(ready.wait(10000));

        JT_S5B *second = rawRequest(alice, bob.jid(), sid, hosts);
        QSignalSpy refused(second, &Task::finished);
        QVERIFY(refused.wait(10000));
        QVERIFY(!second->success());
        QCOMPARE(second->error().condition, int(Stanza::Error::NotAcceptable));
        QCOMPARE(second->error().text, QStringLiteral("SID in use"));
        // The waiting request is untouched by the refusal.
        QVERIFY(first);
        std::unique_ptr<S5BConnection> waiting(bob.manager->takeIncoming());
        QVERIFY(waiting);
        QCOMPARE(waiting->state(), int(S5BConnection::AwaitingAccept));
    }

    void unreachableHostsAreReportedAndOnlyFiveTried_data()
    {
        QTest::addColumn<bool>("udpMode");
        QTest::newRow("plain request") << false;
        // The mode value is case-sensitive: lower-case udp selects datagrams, while upper-case UDP
        // falls back to a stream.
        QTest::newRow("mode UDP reads as a stream") << true;
    }

    void unreachableHostsAreReportedAndOnlyFiveTried()
    {
        QFETCH(bool, udpMode);
        Peer alice(*server, QStringLiteral("alice"), false);
        Peer bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        const QString sid = newSid();
        const quint16 port = closedPort();
        QString hosts;
        // Seven hosts, numbered 0 to 6, share one dead port. With the limit at five, the last one
        // tried is host4, and host5 and host6 are left out.
        for (int i = 0; i < 7; ++i)
            hosts
                += QStringLiteral("<streamhost jid='host%1.example.org' host='127.0.0.1' port='%2'/>").arg(i).arg(port);
        QString answer;
        // The request is sent as plain text with no task to receive its answer, so the reply is
        // picked out of the raw incoming XML by its id.
        connect(&alice.account.client, &Client::xmlIncoming, this, [&answer](const QString &t) {
            if (t.contains(QLatin1String("req7")))
                answer = t;
        });
        alice.account.client.send(
            QStringLiteral("<iq type='set' id='req7' to='%1'><query "
                           "xmlns='http://jabber.org/protocol/bytestreams' sid='%2'%3>%4"
                           "</query></iq>")
                .arg(bob.jid().full(), sid, udpMode ? QStringLiteral(" mode='UDP'") : QString(), hosts));
        std::unique_ptr<S5BConnection> in(nextIncoming(bob));
        QVERIFY(in);
        QCOMPARE(in->mode(), S5BConnection::Stream);
        ConnectionLog log(in.get());
        in->accept();
        QTRY_VERIFY_WITH_TIMEOUT(!answer.isEmpty(), 10000);
        QCOMPARE(log.tried.size(), 5);
        QCOMPARE(log.tried.last().jid().full(), QStringLiteral("host4.example.org"));
        // The raw text may use either kind of quote around attributes, depending on who serialised
        // it last.
        QVERIFY(answer.contains(QLatin1String("type=\"error\"")) || answer.contains(QLatin1String("type='error'")));
        QVERIFY(answer.contains(QLatin1String("<remote-server-not-found")));
        QVERIFY(answer.contains(QLatin1String("Could not connect to given hosts")));
        QTRY_COMPARE(log.errorCode, int(ByteStream::StreamHostNotFound));
        QCOMPARE(in->state(), int(S5BConnection::Idle));
    }

    void foreignStreamHostUsedFailsTheConnection()
    {
        Peer alice(*server, QStringLiteral("alice"));
        Peer bob(*server, QStringLiteral("bob"), false);
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        RawSide &bobSide = *bob.raw;
        std::unique_ptr<S5BConnection> out(alice.manager->newConnection());
        ConnectionLog log(out.get());
        out->connectToJid(bob.jid(), newSid());
        QTRY_COMPARE(bobSide.requests.size(), 1);
        const S5BRequest request = bobSide.requests.first();
        // This address was not among the offered hosts. Naming it must end the attempt with an
        // error, not lead to a connection.
        bobSide.push.answerUsedHost(request.from, request.id, Jid(QStringLiteral("mallory@example.org/elsewhere")));
        QTRY_COMPARE(log.errorCode, int(ByteStream::StreamHostNotFound));
        QVERIFY(!log.has("connected"));
        QCOMPARE(out->state(), int(S5BConnection::Idle));
    }

    void firstStreamHostToAnswerIsUsed()
    {
        Peer alice(*server, QStringLiteral("alice"), false);
        Peer bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        TestStreamHost slowA(false);
        TestStreamHost quick(true);
        TestStreamHost slowB(false);
        const Jid quickJid(QStringLiteral("quick.example.org"));
        // The host that answers stands between two that do not, so neither trying just the first
        // entry nor waiting for the last would pass.
        const StreamHostList hosts { StreamHost(Jid(QStringLiteral("slow-a.example.org")), "127.0.0.1", slowA.port),
            StreamHost(quickJid, "127.0.0.1", quick.port),
            StreamHost(Jid(QStringLiteral("slow-b.example.org")), "127.0.0.1", slowB.port) };
        const QString sid = newSid();
        JT_S5B *request = rawRequest(alice, bob.jid(), sid, hosts);
        QSignalSpy answered(request, &Task::finished);
        std::unique_ptr<S5BConnection> in(nextIncoming(bob));
        QVERIFY(in);
        ConnectionLog log(in.get());
        in->accept();
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
        QVERIFY(request->success());
        // The answer sent to the initiator must name the host that won, as that is how the
        // initiator learns which one to use.
        QCOMPARE(request->usedStreamHost().full(), quickJid.full());
        QCOMPARE(quick.requested, makeS5BKey(sid, alice.jid(), bob.jid()));
        QTRY_VERIFY(log.has("connected"));
        // The two that never answered are given up.
        QTRY_COMPARE(slowA.gone, 1);
        QTRY_COMPARE(slowB.gone, 1);

        quick.stream()->write("from the streamhost");
        QCOMPARE(readUntil(in.get(), 19), QByteArray("from the streamhost"));
    }

    // Fast mode is this library's own extension: the test speaks the initiator's part.
    void fastModeTakesTheStreamThatStartsWithCarriageReturn_data()
    {
        QTest::addColumn<QByteArray>("firstBytes");
        QTest::addColumn<bool>("taken");
        // The leading carriage return is a marker and not data: of the eight bytes sent, the
        // reader gets the seven of "payload". Any other first byte means the stream is not the
        // chosen one.
        QTest::newRow("carriage return") << QByteArray("\rpayload") << true;
        QTest::newRow("other byte") << QByteArray("xpayload") << false;
    }

    void fastModeTakesTheStreamThatStartsWithCarriageReturn()
    {
        QFETCH(QByteArray, firstBytes);
        QFETCH(bool, taken);
        Peer alice(*server, QStringLiteral("alice"), false);
        Peer bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        bob.publishLocalServer();
        RawSide &aliceSide = *alice.raw;
        TestStreamHost host(true);
        const QString sid = newSid();
        JT_S5B *request = rawRequest(alice, bob.jid(), sid, { StreamHost(alice.jid(), "127.0.0.1", host.port) }, true);
        QSignalSpy answered(request, &Task::finished);
        std::unique_ptr<S5BConnection> in(nextIncoming(bob));
        QVERIFY(in);
        ConnectionLog log(in.get());
        QSignalSpy waiting(in.get(), &S5BConnection::waitingForActivation);
        in->accept();
        // The target offers its own server back and reaches the initiator's host.
        QTRY_COMPARE(aliceSide.requests.size(), 1);
        // The port shows that the request coming back to alice is bob's own offer and not an echo
        // of hers.
        QCOMPARE(aliceSide.requests.first().hosts.value(0).port(), int(bob.listener->localPort()));
        QTRY_COMPARE_WITH_TIMEOUT(answered.count(), 1, 10000);
        QVERIFY(request->success());
        QTRY_VERIFY(host.stream());

        // Written before the refusal goes out, so the deciding byte is on its way when bob has to
        // choose.
        host.stream()->write(firstBytes);
        // The initiator does not use the target's offer; only then does the target choose.
        respondIqError(&aliceSide.push, bob.jid(), aliceSide.requests.first().id, Stanza::Error::RemoteServerNotFound,
            QStringLiteral("Could not connect to given hosts"));
        if (taken) {
            QTRY_VERIFY(log.has("connected"));
            QCOMPARE(readUntil(in.get(), 7), QByteArray("payload"));
        } else {
            // Dropping the stream does not fail the connection: it stays in Connecting and reports
            // no success.
            QTRY_COMPARE(host.gone, 1);
            QVERIFY(!log.has("connected"));
            QCOMPARE(in->state(), int(S5BConnection::Connecting));
        }
    }

    // Datagram mode is this library's own extension, so both sides are velk clients.
    void datagramModeCarriesDatagramsBothWays_data()
    {
        QTest::addColumn<bool>("targetOffers");
        QTest::newRow("initiator's server only") << false;
        QTest::newRow("fast mode, both sides offer servers") << true;
    }

    void datagramModeCarriesDatagramsBothWays()
    {
        QFETCH(bool, targetOffers);
        Peer alice(*server, QStringLiteral("alice"));
        Peer bob(*server, QStringLiteral("bob"));
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        alice.publishLocalServer();
        if (targetOffers)
            bob.publishLocalServer();
        // Both intervals are set before connecting, because the init datagrams go out during the
        // negotiation.
        alice.manager->setInitDatagramIntervalMs(200);
        bob.manager->setInitDatagramIntervalMs(200);

        std::unique_ptr<S5BConnection> out(alice.manager->newConnection());
        ConnectionLog outLog(out.get());
        out->connectToJid(bob.jid(), newSid(), S5BConnection::Datagram);
        std::unique_ptr<S5BConnection> in(nextIncoming(bob));
        QVERIFY(in);
        QCOMPARE(in->mode(), S5BConnection::Datagram);
        ConnectionLog inLog(in.get());
        in->accept();
        QVERIFY(KivoraTest::waitUntil([&] { return inLog.has("connected") && outLog.has("connected"); }, 15000));
        // Datagram streams take no byte-stream writes.
        QCOMPARE(in->write("bytes"), qint64(0));

        QSignalSpy atAlice(out.get(), &S5BConnection::datagramReady);
        // The fields are source port, destination port and data. They must arrive unswapped, hence
        // two different numbers.
        QVERIFY(in->writeDatagram({ 5000, 6000, "to alice" }));
        QVERIFY(atAlice.wait(5000));
        const S5BDatagram first = out->readDatagram();
        QCOMPARE(first.sourcePort, quint16(5000));
        QCOMPARE(first.destPort, quint16(6000));
        QCOMPARE(first.data, QByteArray("to alice"));
        QCOMPARE(out->datagramsAvailable(), 0);

        QSignalSpy atBob(in.get(), &S5BConnection::datagramReady);
        QVERIFY(out->writeDatagram({ 7, 8, "to bob" }));
        QVERIFY(atBob.wait(5000));
        QCOMPARE(in->readDatagram().data, QByteArray("to bob"));

        // An unread queue keeps the newest datagrams.
        const int sent = S5BConnection::maxQueuedDatagrams + 40;
        // In small bursts: the receiving socket's buffer holds only so many at once.
        for (int i = 0; i < sent; ++i) {
            // After each 50 datagrams the loop waits for the reader to catch up. The spy already
            // holds one signal from the exchange above, so at i = 49 it needs 51: that one and the
            // 50 just sent. A lost datagram therefore fails here and not in the queue checks
            // below.
            in->writeDatagram({ 1, 2, QByteArray::number(i) });
            if (i % 50 == 49 || i == sent - 1)
                QVERIFY2(KivoraTest::waitUntil([&] { return atAlice.size() > i + 1; }, 5000),
                    qPrintable(QString::number(atAlice.size())));
        }
        QCOMPARE(out->datagramsAvailable(), S5BConnection::maxQueuedDatagrams);
        // 40 more datagrams were sent than the queue holds, so numbers 0 to 39 have been pushed
        // out and the oldest one left is 40.
        QVERIFY(out->readDatagram().data.toInt() >= 40);
        S5BDatagram last;
        // Drains the queue to its end, where the last number sent must still be found.
        while (out->datagramsAvailable() > 0)
            last = out->readDatagram();
        QCOMPARE(last.data, QByteArray::number(sent - 1));
    }

    void initDatagramLocksOnlyForThePeersJid()
    {
        Peer alice(*server, QStringLiteral("alice"));
        Peer bob(*server, QStringLiteral("bob"), false);
        QVERIFY(alice.login());
        QVERIFY(bob.login());
        alice.publishLocalServer();
        RawSide &bobSide = *bob.raw;
        std::unique_ptr<S5BConnection> out(alice.manager->newConnection());
        const QString sid = newSid();
        out->connectToJid(bob.jid(), sid, S5BConnection::Datagram);
        QTRY_COMPARE(bobSide.requests.size(), 1);
        const S5BRequest request = bobSide.requests.first();
        QVERIFY(request.udp);
        const StreamHost host = request.hosts.value(0);
        const QString key = makeS5BKey(sid, alice.jid(), bob.jid());

        // The test associates as bob; another socket speaks first for someone else.
        SocksClient association;
        QSignalSpy associated(&association, &SocksClient::connected);
        // The true asks for a UDP association. The two datagram sockets below are both made from
        // it and share its key, so the key cannot tell them apart.
        association.connectToHost(host.host(), host.port(), key, 0, true);
        QVERIFY(associated.wait(5000));
        std::unique_ptr<SocksUDP> intruder(
            association.createUDP(key, 1, association.peerAddress(), association.peerPort()));
        // Init datagrams use port 1 with the key, and the data further down uses port 0.
        intruder->writeFramed("mallory@example.org/elsewhere");
        // The bare address lacks the resource, so even this near match must not claim the path.
        intruder->writeFramed(bob.jid().bare().toUtf8());
        std::unique_ptr<SocksUDP> relay(
            association.createUDP(key, 1, association.peerAddress(), association.peerPort()));
        QSignalSpy confirmed(&bobSide.push, &JT_PushS5B::incomingUDPSuccess);
        relay->writeFramed(bob.jid().full().toUtf8());
        // The confirmation carries the session key and comes after the relay's datagram, which
        // holds bob's full address. Of the three payloads sent, that is the one expected to match.
        QVERIFY(confirmed.wait(5000));
        QCOMPARE(bobSide.udpSuccess.last(), key);

        // The path is the relay's: its data arrives, the intruder's does not.
        QSignalSpy connected(out.get(), &BSConnection::connected);
        bobSide.push.answerUsedHost(request.from, request.id, host.jid());
        QVERIFY(connected.wait(5000));
        QSignalSpy atAlice(out.get(), &S5BConnection::datagramReady);
        intruder->change(key, 0);
        // The first four bytes are a header, and readDatagram() hands back just the text behind
        // them. This goes out ahead of the relay's datagram, so if it were let through it would be
        // read first or be left in the queue, and one of the two final checks would fail.
        intruder->writeFramed(QByteArray::fromHex("00010002") + "intruder");
        relay->change(key, 0);
        relay->writeFramed(QByteArray::fromHex("00010002") + "from bob");
        QVERIFY(atAlice.wait(5000));
        QCOMPARE(out->readDatagram().data, QByteArray("from bob"));
        QCOMPARE(out->datagramsAvailable(), 0);
    }
};

KIVORA_TEST(S5BManagerServerTest)

} // namespace S5BSessionTest
#include "tst_s5bmanager_server.moc"
