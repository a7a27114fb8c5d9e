/*
 * Runs BSocket against real loopback servers while host names and SRV records are answered by
 * FakeDns. A test usually fills the fake records, puts signal spies on the socket, calls
 * connectToHost() and then lets the event loop run until a signal arrives or a time limit passes.
 * The spies have to exist before the connect call, or an early signal would be missed. Client and
 * server share one thread, so bytes move between them while a wait is spinning the event loop. The
 * tests on address families also depend on timing, measured against the shortened fallback delay.
 */
#include "fakedns.h"

#include "bsocket.h"

#include <testregistry.h>
#include <testwait.h>

#include <QtCore/QElapsedTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

const QHostAddress v4Loopback(QHostAddress::LocalHost);
const QHostAddress v6Loopback(QHostAddress::LocalHostIPv6);
// The tests' IPv4 fallback delay, shorter than the real one so that waiting it out is cheap.
constexpr int fallbackMs = 150;

// A port on which nothing listens: bound once, then released.
quint16 closedPort(const QHostAddress &address)
{
    // Listening without a port lets the system pick a free one. The port is read before the
    // destructor closes the server, because serverPort() gives 0 once it no longer listens. A
    // failed bind gives 0 as well.
    QTcpServer server;
    if (!server.listen(address))
        return 0;
    return server.serverPort();
}

// Binding is the whole probe: a machine without ::1 fails in listen(), and the dual-stack test
// then skips itself instead of failing.
bool ipv6LoopbackWorks()
{
    QTcpServer server;
    return server.listen(v6Loopback);
}

} // namespace

// QtTest runs the private slots as tests, except init() and the _data slots, which prepare them.
// Q_OBJECT in a .cpp file needs the moc include at the end.
class BSocketTest : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test and every data row. FakeDns state is shared by the whole process, and
    // the tests that compare queries() would otherwise also see the lookups of earlier tests.
    void init() { FakeDns::reset(); }

    void exchangesBytesOverALiteralAddress_data()
    {
        QTest::addColumn<QHostAddress>("address");
        QTest::newRow("ipv4") << v4Loopback;
        QTest::newRow("ipv6") << v6Loopback;
    }

    void exchangesBytesOverALiteralAddress()
    {
        QFETCH(QHostAddress, address);
        QTcpServer server;
        if (!server.listen(address))
            QSKIP("this loopback address cannot be bound here");

        BSocket socket;
        QSignalSpy connected(&socket, &BSocket::connected);
        // The address goes in as text, so this covers the string overload recognising a literal.
        // FakeDns holds no record for it.
        socket.connectToHost(address.toString(), server.serverPort());
        QCOMPARE(socket.state(), int(BSocket::Connecting));
        QVERIFY(connected.wait(3000));
        QCOMPARE(socket.state(), int(BSocket::Connected));
        QCOMPARE(socket.peerAddress(), address);
        // No SRV lookup took part, so there is no service to name.
        QVERIFY(socket.service().isEmpty());

        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 3000);
        QTcpSocket *peer = server.nextPendingConnection();
        QCOMPARE(socket.write("ping"), qint64(4));
        QTRY_COMPARE(peer->bytesAvailable(), qint64(4));
        QCOMPARE(peer->readAll(), QByteArray("ping"));

        QSignalSpy readyRead(&socket, &BSocket::readyRead);
        peer->write("pong");
        QVERIFY(readyRead.wait(3000));
        // TCP may deliver the four bytes in more than one piece, so a first readyRead doesn't
        // prove that all of them are there.
        QTRY_COMPARE(socket.bytesAvailable(), qint64(4));
        QCOMPARE(socket.readAll(), QByteArray("pong"));
    }

    void peerThatSendsAndClosesDeliversEveryByteFirst()
    {
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        BSocket socket;
        QStringList events;
        QByteArray received;
        connect(&socket, &BSocket::readyRead, this, [&]() { events += QStringLiteral("readyRead"); });
        // Reading only inside the close handler proves that the receive buffer outlives the
        // connection. Emptying it before the signal would leave received blank.
        connect(&socket, &BSocket::connectionClosed, this, [&]() {
            events += QStringLiteral("closed");
            received = socket.readAll(); // nothing was read before the close
        });
        socket.connectToHost(v4Loopback, server.serverPort());

        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 3000);
        QTcpSocket *peer = server.nextPendingConnection();
        peer->write("hello, world");
        // disconnectFromHost() sends what is still queued before it closes, so the text and the
        // end of the stream reach the client close together.
        peer->disconnectFromHost();

        QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("closed")), 3000);
        // Only the first and last events are fixed, since the twelve bytes may be announced by
        // more than one readyRead.
        QCOMPARE(events.first(), QStringLiteral("readyRead"));
        QCOMPARE(events.last(), QStringLiteral("closed"));
        QCOMPARE(received, QByteArray("hello, world"));
        QCOMPARE(socket.state(), int(BSocket::Idle));
    }

    void closeWhileConnectingIsSilent()
    {
        // The answer is held back for 20 ms, so the close() below lands while the lookup is still
        // open.
        FakeDns::addAddress("slow.test", v4Loopback, 20);
        BSocket socket;
        socket.setFallbackDelay(fallbackMs);
        QSignalSpy connected(&socket, &BSocket::connected);
        QSignalSpy errors(&socket, &BSocket::error);
        QSignalSpy closed(&socket, &BSocket::connectionClosed);
        socket.connectToHost(QStringLiteral("slow.test"), 1);
        socket.close();
        QCOMPARE(socket.state(), int(BSocket::Idle));
        // Past the answer, the fallback and the refused connection it would have led to.
        KivoraTest::expectNothingFor(fallbackMs + 100);
        // Counts can't be negative, so a sum of 0 means that none of the three signals came.
        QCOMPARE(connected.count() + errors.count() + closed.count(), 0);
    }

    void writingWhileConnectingSendsNothing()
    {
        // With the answer 100 ms away, the socket is still connecting when write() is called.
        FakeDns::addAddress("slow.test", v4Loopback, 100);
        BSocket socket;
        socket.connectToHost(QStringLiteral("slow.test"), 1);
        // The warning is expected. QtTest fails the test if it doesn't appear, so this also checks
        // that the write was turned down by the closed device.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        QVERIFY(socket.write("early") <= 0);
        QCOMPARE(socket.bytesToWrite(), qint64(0));
    }

    void adoptedSocketWithBytesSaysReadyReadOnly()
    {
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        QTcpSocket client;
        client.connectToHost(v4Loopback, server.serverPort());
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 3000);
        QTcpSocket *accepted = server.nextPendingConnection();
        client.write("waiting");
        // Once the seven bytes sit in the accepted socket, its own readyRead for them is already
        // past. BSocket has to announce them itself, or a reader waiting for the signal would
        // never start.
        QTRY_COMPARE(accepted->bytesAvailable(), qint64(7));

        BSocket socket;
        QSignalSpy connected(&socket, &BSocket::connected);
        QSignalSpy readyRead(&socket, &BSocket::readyRead);
        socket.adoptSocket(accepted);
        QCOMPARE(socket.state(), int(BSocket::Connected));
        QCOMPARE(readyRead.count(), 0); // told from the event loop
        QVERIFY(readyRead.wait(3000));
        // The connection existed before it was adopted, so connected would be misleading here.
        QCOMPARE(connected.count(), 0);
        QCOMPARE(socket.readAll(), QByteArray("waiting"));
    }

    void srvConnectReportsTheServiceThatWon()
    {
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        // SRV prefers the lower priority, so the record with 0 goes before the one with 10. The
        // names are the service, the protocol and the domain joined, with a closing dot.
        FakeDns::addSrv("_xmpps-client._tcp.srv.test.", "direct.srv.test", server.serverPort(), 0, 0);
        FakeDns::addSrv("_xmpp-client._tcp.srv.test.", "plain.srv.test", 1, 10, 0);
        FakeDns::addAddress("direct.srv.test", v4Loopback);

        BSocket socket;
        QSignalSpy connected(&socket, &BSocket::connected);
        // Port 5222 is only for the fallback to the domain. The server listens on a port of the
        // system's choosing, so the peerPort() check shows that the port came from the SRV record.
        socket.connectToHost({ QStringLiteral("xmpps-client"), QStringLiteral("xmpp-client") }, QStringLiteral("tcp"),
            QStringLiteral("srv.test"), 5222);
        QVERIFY(connected.wait(3000));
        QCOMPARE(socket.service(), QStringLiteral("xmpps-client"));
        QCOMPARE(socket.host(), QStringLiteral("direct.srv.test"));
        QCOMPARE(socket.peerPort(), server.serverPort());
    }

    // With no SRV records for either service, the domain itself is looked up and the port argument
    // is used. service() stays empty because no record won.
    void failedSrvLookupFallsBackToTheDomain()
    {
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        FakeDns::addAddress("fallback.test", v4Loopback);

        BSocket socket;
        QSignalSpy connected(&socket, &BSocket::connected);
        socket.connectToHost({ QStringLiteral("xmpps-client"), QStringLiteral("xmpp-client") }, QStringLiteral("tcp"),
            QStringLiteral("fallback.test"), server.serverPort());
        QVERIFY(connected.wait(3000));
        QVERIFY(socket.service().isEmpty());
        QCOMPARE(socket.host(), QStringLiteral("fallback.test"));
    }

    // A literal address leaves nothing else to try, so the refusal itself is reported. The same
    // refusal behind a name ends differently, as the next test shows.
    void refusedLiteralIsRefused()
    {
        const quint16 port = closedPort(v4Loopback);
        BSocket socket;
        QSignalSpy errors(&socket, &BSocket::error);
        socket.connectToHost(QStringLiteral("127.0.0.1"), port);
        QVERIFY(errors.wait(3000));
        QCOMPARE(errors.at(0).at(0).toInt(), int(ByteStream::StreamRefused));
        QCOMPARE(socket.state(), int(BSocket::Idle));
    }

    // The name does resolve here, but its only address refuses. Once the candidates run out, the
    // error is the same as for an unknown name, so callers can't tell the two apart by code.
    void refusedByNameEndsAsHostNotFound()
    {
        FakeDns::addAddress("refuse.test", v4Loopback);
        BSocket socket;
        QSignalSpy errors(&socket, &BSocket::error);
        socket.connectToHost(QStringLiteral("refuse.test"), closedPort(v4Loopback));
        QVERIFY(errors.wait(3000));
        QCOMPARE(errors.at(0).at(0).toInt(), int(ByteStream::StreamHostNotFound));
    }

    void unknownNameIsHostNotFound()
    {
        BSocket socket;
        QSignalSpy errors(&socket, &BSocket::error);
        socket.connectToHost(QStringLiteral("nowhere.test"), 5222);
        QVERIFY(errors.wait(3000));
        QCOMPARE(errors.at(0).at(0).toInt(), int(ByteStream::StreamHostNotFound));
    }

    void ipv4OnlyHostConnectsAfterTheFallbackDelay()
    {
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        FakeDns::addAddress("v4.test", v4Loopback);

        BSocket socket;
        socket.setFallbackDelay(fallbackMs);
        QSignalSpy connected(&socket, &BSocket::connected);
        QElapsedTimer clock;
        // Started before connectToHost(), so the measured time can't come out shorter than the
        // socket's own wait. The limit below is 150 * 95 / 100 = 142 ms in integer arithmetic.
        clock.start();
        socket.connectToHost(QStringLiteral("v4.test"), server.serverPort());
        QVERIFY(connected.wait(3000));
        // A coarse timer may fire up to 5% early.
        QVERIFY2(clock.elapsed() >= fallbackMs * 95 / 100, qPrintable(QString::number(clock.elapsed())));
        // 28 is the DNS type AAAA and 1 is A. IPv6 is asked first, and IPv4 gets its turn after
        // the delay.
        QCOMPARE(FakeDns::queries().first(), qMakePair(QByteArray("v4.test"), 28));
    }

    void ipv4ProtocolAsksForIpv4Only()
    {
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        FakeDns::addAddress("v4.test", v4Loopback);

        BSocket socket;
        socket.setFallbackDelay(fallbackMs);
        QSignalSpy connected(&socket, &BSocket::connected);
        // Naming one protocol drops the IPv6 lookup, so the query list below holds a single A
        // query.
        socket.connectToHost(QStringLiteral("v4.test"), server.serverPort(), QAbstractSocket::IPv4Protocol);
        QVERIFY(connected.wait(3000));
        KivoraTest::expectNothingFor(fallbackMs + 50); // no fallback timer may start a second family
        QCOMPARE(FakeDns::queries(), (QList<QPair<QByteArray, int>> { { "v4.test", 1 } }));
    }

    void oneFamilyRunningOutWaitsForTheOther()
    {
        // IPv6 gives up after the fallback delay, while IPv4 is still on its way.
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        // The IPv6 error comes 200 ms in, after the 150 ms delay has started IPv4 but before
        // IPv4's answer, which takes 300 ms. Reporting an error as soon as one family fails would
        // break this connection.
        FakeDns::setError("late.test", 28, XMPP::NameResolver::ErrorNoName, fallbackMs + 50);
        FakeDns::addAddress("late.test", v4Loopback, 2 * fallbackMs);

        BSocket socket;
        socket.setFallbackDelay(fallbackMs);
        QSignalSpy connected(&socket, &BSocket::connected);
        QSignalSpy errors(&socket, &BSocket::error);
        socket.connectToHost(QStringLiteral("late.test"), server.serverPort());
        // Waiting for either signal lets a wrong early error end the wait at once, and the checks
        // below then name it.
        QTRY_VERIFY_WITH_TIMEOUT(connected.count() + errors.count() > 0, 4000);
        QCOMPARE(errors.count(), 0);
        QCOMPARE(connected.count(), 1);
    }

    void ipv6WinsWhenBothFamiliesAnswer()
    {
        if (!ipv6LoopbackWorks())
            QSKIP("IPv6 loopback is not available here");
        QTcpServer server6;
        QVERIFY(server6.listen(v6Loopback));
        QTcpServer server4;
        // Both servers need the same port number, because connectToHost() takes one port for both
        // families.
        QVERIFY(server4.listen(v4Loopback, server6.serverPort()));
        FakeDns::addAddress("dual.test", v6Loopback);
        FakeDns::addAddress("dual.test", v4Loopback);

        BSocket socket;
        socket.setFallbackDelay(fallbackMs);
        QSignalSpy connected(&socket, &BSocket::connected);
        socket.connectToHost(QStringLiteral("dual.test"), server6.serverPort());
        QVERIFY(connected.wait(3000));
        QCOMPARE(socket.peerAddress(), v6Loopback);
        // Waits 200 ms, past the 150 ms at which a fallback timer left running would have started
        // IPv4.
        KivoraTest::expectNothingFor(fallbackMs + 50);
        QVERIFY(!server4.hasPendingConnections()); // IPv4 never started
        QCOMPARE(FakeDns::queries(), (QList<QPair<QByteArray, int>> { { "dual.test", 28 } }));
    }

    void closeWaitsForPendingOutput()
    {
        QTcpServer server;
        QVERIFY(server.listen(v4Loopback));
        BSocket socket;
        QSignalSpy connected(&socket, &BSocket::connected);
        socket.connectToHost(v4Loopback, server.serverPort());
        QVERIFY(connected.wait(3000));
        QTRY_VERIFY_WITH_TIMEOUT(server.hasPendingConnections(), 3000);
        QTcpSocket *peer = server.nextPendingConnection();

        QSignalSpy finished(&socket, &BSocket::delayedCloseFinished);
        const int size = 4 << 20; // more than the kernel takes at once
        // 4 << 20 is 4194304 bytes. write() accepts all of them into the queue, so close() finds
        // output still pending and the state becomes Closing, not Idle.
        QCOMPARE(socket.write(QByteArray(size, 'x')), qint64(size));
        socket.close();
        QCOMPARE(socket.state(), int(BSocket::Closing));
        qint64 got = 0;
        // The comma expression first adds what has arrived to got and then tests the signal. The
        // macro evaluates it many times, so the bytes have to be added up and not assigned.
        QTRY_VERIFY_WITH_TIMEOUT((got += peer->readAll().size(), finished.count() == 1), 5000);
        // The close may finish before the peer has read the last bytes, so the counting goes on.
        // Evaluating again after the total is reached adds 0 and does no harm.
        QTRY_COMPARE((got += peer->readAll().size()), qint64(size));
        QCOMPARE(socket.state(), int(BSocket::Idle));
    }
};

KIVORA_TEST(BSocketTest)

#include "tst_bsocket.moc"
