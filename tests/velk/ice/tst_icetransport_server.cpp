/*
 * Checks IceLocalTransport and IceTurnTransport against a coturn server that is started once for
 * the class. The first reaches its relay over UDP through the same socket as its direct path; the
 * second holds a TCP connection and sends everything through the relay. Setup follows a fixed
 * order: services and credentials, start(), the started signal, and for the local transport
 * stunStart(), after which addresses turn up from the event loop. Before a peer can send to a
 * relayed address, a datagram has to go out to that peer, because TURN drops data from peers
 * without a permission.
 */
#include "icelocaltransport.h"
#include "iceturntransport.h"
#include "stuntimer.h"

#include <testregistry.h>
#include <turnserver.h>

#include <QtCore/QThread>
#include <QtCrypto>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::IceLocalTransport;
using XMPP::IceTransport;
using XMPP::IceTurnTransport;
using XMPP::TransportAddress;

namespace {

// Waits by running the event loop, which the transports on this thread need in order to receive.
// After 5 seconds the result is empty and from is unchanged.
QByteArray takeOne(IceTransport *transport, int path, TransportAddress *from)
{
    if (!QTest::qWaitFor([&]() { return transport->hasPendingDatagrams(path); }, 5000))
        return QByteArray();
    return transport->readDatagram(path, from);
}

// Echoes every datagram back on the path it came in on, on whatever thread the
// transport lives.
void echo(IceTransport *transport)
{
    // Using the transport as context makes Qt pick the thread at each emission, so connecting
    // before changeThread() is enough. It also ends the connection with the transport.
    QObject::connect(transport, &IceTransport::readyRead, transport, [transport](int path) {
        // Reads until the queue is empty, so that datagrams which arrived together are echoed even
        // if they share one signal.
        while (transport->hasPendingDatagrams(path)) {
            TransportAddress from;
            const QByteArray data = transport->readDatagram(path, &from);
            transport->writeDatagram(path, data, from);
        }
    });
}

} // namespace

// The local and TCP TURN transports against coturn: server-reflexive and relayed
// addresses, datagrams on both paths, failures, and moving a running transport to
// another thread.
class IceTransportServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::TurnServer turn;

    TransportAddress server() const { return TransportAddress(QHostAddress(turn.host()), turn.port()); }

    // Binds a socket but starts nothing. The socket is owned here and deleted after the transport
    // that uses it.
    struct Local {
        QUdpSocket *socket = new QUdpSocket;
        QSharedPointer<IceLocalTransport> transport = QSharedPointer<IceLocalTransport>::create();
        Local() { socket->bind(QHostAddress::LocalHost, 0); }
        ~Local()
        {
            transport.reset();
            delete socket;
        }
    };

    // True means that the transport started and stunStart() was called, not that the relay works.
    // Callers then wait for relayedAddress() or for error, and a wrong password still gives true
    // here.
    bool startRelayed(Local *local, const QString &password)
    {
        local->transport->setStunBindService(server());
        local->transport->setStunRelayService(server(), turn.userName(), QCA::SecureArray(password.toUtf8()));
        local->transport->setClientSoftwareNameAndVersion(QStringLiteral("Kivora"));
        QSignalSpy started(local->transport.data(), &IceTransport::started);
        local->transport->start(local->socket);
        if (!started.wait(2000))
            return false;
        local->transport->stunStart();
        return true;
    }

private slots:
    void initTestCase()
    {
        turn.setLongTermUser(true);
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
    }

    void localTransportLearnsAddressesAndRelays()
    {
        Local a;
        Local b;
        QSignalSpy changed(a.transport.data(), &IceLocalTransport::addressesChanged);
        QVERIFY(startRelayed(&a, turn.password()));
        QTRY_VERIFY_WITH_TIMEOUT(!a.transport->relayedAddress().isNull(), 5000);
        QTRY_VERIFY(!a.transport->serverReflexiveAddress().isNull());
        QVERIFY(changed.size() >= 1);
        // No address translation lies between client and server on loopback, so the address the
        // server sees is the local one.
        QCOMPARE(a.transport->serverReflexiveAddress(), a.transport->localAddress());
        QCOMPARE(a.transport->reflexiveAddressSource(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(a.transport->relayedAddress().port() >= turn.minRelayPort());
        QVERIFY(a.transport->isTurnAlive());

        QSignalSpy startedB(b.transport.data(), &IceTransport::started);
        b.transport->start(b.socket);
        QVERIFY(startedB.wait(2000));

        // Path 1 leaves through the relay and arrives from the relayed address.
        QSignalSpy written(a.transport.data(), &IceTransport::datagramsWritten);
        a.transport->writeDatagram(IceTransport::Relayed, "via relay", b.transport->localAddress());
        TransportAddress from;
        QCOMPARE(takeOne(b.transport.data(), IceTransport::Direct, &from), QByteArray("via relay"));
        QCOMPARE(from, a.transport->relayedAddress());
        QTRY_VERIFY(!written.isEmpty());
        QCOMPARE(written.at(0).at(0).toInt(), 1);

        // This gets through because the relayed write above opened a permission for b.
        b.transport->writeDatagram(IceTransport::Direct, "back", a.transport->relayedAddress());
        QCOMPARE(takeOne(a.transport.data(), IceTransport::Relayed, &from), QByteArray("back"));
        QCOMPARE(from, b.transport->localAddress());

        // Through a channel as well.
        a.transport->addChannelPeer(b.transport->localAddress());
        // The writes follow at once, without waiting for the channel to be bound, and still have
        // to arrive as 0, 1, 2.
        for (int n = 0; n < 3; ++n)
            a.transport->writeDatagram(IceTransport::Relayed, QByteArray::number(n), b.transport->localAddress());
        for (int n = 0; n < 3; ++n)
            QCOMPARE(takeOne(b.transport.data(), IceTransport::Direct, &from), QByteArray::number(n));

        QSignalSpy stopped(a.transport.data(), &IceTransport::stopped);
        a.transport->stop();
        QVERIFY(stopped.wait(5000));
        QVERIFY(!a.transport->isTurnAlive());
    }

    // The relay's answer to an allocation also carries the client's mapped address. The rows say
    // when that may serve as the reflexive address: with no binding server, or when the binding
    // server is the TURN server itself.
    void reflexiveAddressComesFromTheRelayUnlessAnotherServerBinds_data()
    {
        QTest::addColumn<int>("bindServer"); // 0 none, 1 the TURN server, 2 another one
        QTest::addColumn<bool>("fromRelay");
        QTest::newRow("no binding server") << 0 << true;
        QTest::newRow("same server") << 1 << true;
        QTest::newRow("other server") << 2 << false;
    }

    void reflexiveAddressComesFromTheRelayUnlessAnotherServerBinds()
    {
        QFETCH(int, bindServer);
        QFETCH(bool, fromRelay);
        Local a;
        // Holds a port open without replying, so a binding request sent there stays unanswered.
        QUdpSocket other;
        QVERIFY(other.bind(QHostAddress::LocalHost, 0));
        if (bindServer == 1)
            a.transport->setStunBindService(server());
        else if (bindServer == 2)
            a.transport->setStunBindService(TransportAddress(QHostAddress::LocalHost, other.localPort()));
        a.transport->setStunRelayService(server(), turn.userName(), QCA::SecureArray(turn.password().toUtf8()));
        QSignalSpy started(a.transport.data(), &IceTransport::started);
        a.transport->start(a.socket);
        QVERIFY(started.wait(2000));
        QSignalSpy changed(a.transport.data(), &IceLocalTransport::addressesChanged);
        a.transport->stunStart();
        // The relayed address marks the point where the relay's answer has been processed. Waiting
        // for it gives the null checks in the other-server case their meaning, as a mapped address
        // was available by then and was left unused.
        QTRY_VERIFY_WITH_TIMEOUT(!a.transport->relayedAddress().isNull(), 5000);
        if (fromRelay) {
            QTRY_COMPARE(a.transport->serverReflexiveAddress(), a.transport->localAddress());
            QCOMPARE(a.transport->reflexiveAddressSource(), QHostAddress(QHostAddress::LocalHost));
        } else {
            // The other server never answers, so nothing may claim to have come from it.
            QVERIFY(a.transport->serverReflexiveAddress().isNull());
            QVERIFY(a.transport->reflexiveAddressSource().isNull());
        }
    }

    void localTransportReportsTurnFailureBeforeActivation()
    {
        Local a;
        QSignalSpy failed(a.transport.data(), &IceTransport::error);
        // The started signal does not depend on the relay, so startRelayed() succeeds and the bad
        // password shows up later as an error signal.
        QVERIFY(startRelayed(&a, QStringLiteral("wrong")));
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.at(0).at(0).toInt(), int(IceLocalTransport::ErrorTurn));
        QVERIFY(!a.transport->isTurnAlive());
        QVERIFY(a.transport->relayedAddress().isNull());
        // The socket goes on working without the relay.
        a.transport->writeDatagram(IceTransport::Direct, "self", a.transport->localAddress());
        TransportAddress from;
        QCOMPARE(takeOne(a.transport.data(), IceTransport::Direct, &from), QByteArray("self"));
    }

    void localTransportReportsBindingFailure()
    {
        Local a;
        XMPP::StunClock clock;
        QUdpSocket silent;
        QVERIFY(silent.bind(QHostAddress::LocalHost, 0));
        // The clock replaces real time for the STUN timers and has to be in place before
        // stunStart(). Advancing it runs through the retransmissions in one jump, so the test does
        // not sit out the timeout.
        a.transport->setStunClock(&clock);
        a.transport->setStunBindService(TransportAddress(QHostAddress::LocalHost, silent.localPort()));
        QSignalSpy started(a.transport.data(), &IceTransport::started);
        QSignalSpy failed(a.transport.data(), &IceTransport::error);
        a.transport->start(a.socket);
        QVERIFY(started.wait(2000));
        a.transport->stunStart();
        QVERIFY(a.transport->isStunAlive());
        // Makes sure that the request has gone out before the clock jumps.
        QTRY_VERIFY(silent.hasPendingDatagrams());
        // Nobody answers: the request times out after its retransmissions.
        clock.advance(60000);
        QTRY_COMPARE(failed.size(), 1);
        QCOMPARE(failed.at(0).at(0).toInt(), int(IceLocalTransport::ErrorStun));
        QVERIFY(a.transport->serverReflexiveAddress().isNull());
        QVERIFY(!a.transport->isStunAlive());
    }

    void turnTransportRelaysOverTcp()
    {
        auto relay = QSharedPointer<IceTurnTransport>::create();
        relay->setUsername(turn.userName());
        relay->setPassword(QCA::SecureArray(turn.password().toUtf8()));
        QSignalSpy started(relay.data(), &IceTransport::started);
        // Asking for datagrams has to work on a transport that has not been started.
        QVERIFY(!relay->hasPendingDatagrams(0));
        relay->start(server());
        QVERIFY(started.wait(5000));
        QVERIFY(relay->isStarted());
        QVERIFY(!relay->relayedAddress().isNull());
        // The port is left out, as the system picks it for the outgoing TCP connection.
        QCOMPARE(relay->reflexiveAddress().address(), QHostAddress(QHostAddress::LocalHost));

        Local b;
        QSignalSpy startedB(b.transport.data(), &IceTransport::started);
        b.transport->start(b.socket);
        QVERIFY(startedB.wait(2000));
        // The path does not matter: everything goes through the relay.
        relay->writeDatagram(0, "zero", b.transport->localAddress());
        relay->writeDatagram(1, "one", b.transport->localAddress());
        TransportAddress from;
        QCOMPARE(takeOne(b.transport.data(), IceTransport::Direct, &from), QByteArray("zero"));
        QCOMPARE(from, relay->relayedAddress());
        QCOMPARE(takeOne(b.transport.data(), IceTransport::Direct, &from), QByteArray("one"));
        b.transport->writeDatagram(IceTransport::Direct, "back", relay->relayedAddress());
        QCOMPARE(takeOne(relay.data(), 1, &from), QByteArray("back"));
        QCOMPARE(from, b.transport->localAddress());

        QSignalSpy stopped(relay.data(), &IceTransport::stopped);
        relay->stop();
        QVERIFY(stopped.wait(5000));
    }

    void turnTransportBoundsWhatItHolds()
    {
        auto relay = QSharedPointer<IceTurnTransport>::create();
        relay->setUsername(turn.userName());
        relay->setPassword(QCA::SecureArray(turn.password().toUtf8()));
        QSignalSpy started(relay.data(), &IceTransport::started);
        relay->start(server());
        QVERIFY(started.wait(5000));
        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        const TransportAddress peerAddress(QHostAddress::LocalHost, peer.localPort());
        relay->writeDatagram(0, "open", peerAddress);
        // Once this datagram has arrived, the permission is in place and the peer's own datagrams
        // get through the relay.
        QTRY_VERIFY(peer.hasPendingDatagrams());

        QSignalSpy readyRead(relay.data(), &IceTransport::readyRead);
        const int total = IceTurnTransport::MaxQueuedDatagrams + 200;
        // In batches, so that no buffer on the way drops any; nobody reads meanwhile.
        for (int sent = 0; sent < total;) {
            for (int n = 0; n < 100 && sent < total; ++n, ++sent) {
                const TransportAddress to = relay->relayedAddress();
                peer.writeDatagram(QByteArray::number(sent), to.address(), to.port());
            }
            // The signal comes once for each datagram, including those that arrive when the queue
            // is full, so its count can be matched with sent to pace the batches. The queue length
            // would not do, as it stops growing at the limit.
            QTRY_COMPARE(readyRead.size(), sent);
        }
        QStringList received;
        TransportAddress from;
        while (relay->hasPendingDatagrams(0))
            received.append(QString::fromLatin1(relay->readDatagram(0, &from)));
        QCOMPARE(received.size(), IceTurnTransport::MaxQueuedDatagrams);
        // The newest datagram has to be among those kept; 200 others are missing, since total is
        // the limit plus 200.
        QCOMPARE(received.last(), QString::number(total - 1));
    }

    void turnTransportFailsWithWrongPassword()
    {
        auto relay = QSharedPointer<IceTurnTransport>::create();
        relay->setUsername(turn.userName());
        relay->setPassword(QCA::SecureArray("wrong"));
        QSignalSpy failed(relay.data(), &IceTransport::error);
        relay->start(server());
        QVERIFY(failed.wait(10000));
        QCOMPARE(failed.at(0).at(0).toInt(), int(IceTurnTransport::ErrorTurn));
        QVERIFY(!relay->isStarted());
    }

    void transportsKeepWorkingOnAnotherThread()
    {
        Local a;
        QVERIFY(startRelayed(&a, turn.password()));
        QTRY_VERIFY_WITH_TIMEOUT(!a.transport->relayedAddress().isNull(), 5000);
        auto relay = QSharedPointer<IceTurnTransport>::create();
        relay->setUsername(turn.userName());
        relay->setPassword(QCA::SecureArray(turn.password().toUtf8()));
        QSignalSpy relayStarted(relay.data(), &IceTransport::started);
        relay->start(server());
        QVERIFY(relayStarted.wait(5000));

        Local b;
        QSignalSpy startedB(b.transport.data(), &IceTransport::started);
        b.transport->start(b.socket);
        QVERIFY(startedB.wait(2000));
        // The relays let B in once A has sent to it.
        TransportAddress from;
        a.transport->writeDatagram(IceTransport::Relayed, "open", b.transport->localAddress());
        QCOMPARE(takeOne(b.transport.data(), IceTransport::Direct, &from), QByteArray("open"));
        // The TCP relay is a separate allocation with its own permissions, so it needs a datagram
        // of its own.
        relay->writeDatagram(0, "open", b.transport->localAddress());
        QCOMPARE(takeOne(b.transport.data(), IceTransport::Direct, &from), QByteArray("open"));

        // A failing QCOMPARE returns from the test at once. The destructor then ends the thread,
        // and it runs before the transports are destroyed because media is declared after them.
        // Destroying a QThread that still runs would abort the program.
        struct MediaThread : QThread {
            ~MediaThread() override
            {
                quit();
                wait();
            }
        } media;
        media.start();
        echo(a.transport.data());
        echo(relay.data());
        // Called on the thread that owns the transports. The move is complete on return, as the
        // thread() check relies on.
        a.transport->changeThread(&media);
        relay->changeThread(&media);
        QCOMPARE(a.transport->thread(), &media);

        // Three ways into the echo: the direct path of a, its UDP relay, and the TCP relay. The
        // sender b stays on the test thread.
        const TransportAddress targets[]
            = { a.transport->localAddress(), a.transport->relayedAddress(), relay->relayedAddress() };
        for (const TransportAddress &target : targets) {
            for (int n = 0; n < 20; ++n)
                b.transport->writeDatagram(IceTransport::Direct, QByteArray::number(n), target);
            for (int n = 0; n < 20; ++n) {
                TransportAddress from;
                QCOMPARE(takeOne(b.transport.data(), IceTransport::Direct, &from), QByteArray::number(n));
                // An echo sent back on the wrong path would come from a different address.
                QCOMPARE(from, target);
            }
        }

        // Back home, so the transports go on the thread that owns them.
        QThread *home = QThread::currentThread();
        // A QObject has to be moved away by the thread it lives in, so changeThread() is invoked
        // over there. The blocking call needs the media loop to be running, which is why quit()
        // comes after both moves.
        QMetaObject::invokeMethod(
            a.transport.data(), [&]() { a.transport->changeThread(home); }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(
            relay.data(), [&]() { relay->changeThread(home); }, Qt::BlockingQueuedConnection);
        media.quit();
        media.wait();
        QCOMPARE(relay->thread(), home);
        // The moved timers and notifiers re-arm through calls queued here.
        QCoreApplication::sendPostedEvents();
    }
};

KIVORA_TEST(IceTransportServerTest)

#include "tst_icetransport_server.moc"
