/*
 * Exercises IceLocalTransport over real loopback UDP sockets, without STUN or TURN.
 * StartedTransport pairs a bound socket with a transport; each test starts one or more of them,
 * sends through writeDatagram() or a plain socket, and waits for the outcome. The waiting runs the
 * event loop, which the transports need because they live on the same thread as the test. Together
 * the tests pin down how writes are reported, what the receive queue keeps, and what stop() leaves
 * behind.
 */
#include "icelocaltransport.h"

#include <testregistry.h>

#include <QtCore/QSharedPointer>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::IceLocalTransport;
using XMPP::IceTransport;
using XMPP::TransportAddress;

namespace {

// A local transport on its own socket bound to 127.0.0.1, started.
struct StartedTransport {
    // Owned by this struct, not by the transport, and bound in the constructor to a port the
    // system picks, so several instances can run side by side.
    QUdpSocket *socket = new QUdpSocket;
    QSharedPointer<IceLocalTransport> transport = QSharedPointer<IceLocalTransport>::create();

    StartedTransport() { socket->bind(QHostAddress::LocalHost, 0); }
    // The transport goes first because it works on the socket, which must outlive it.
    ~StartedTransport()
    {
        transport.reset();
        delete socket;
    }

    // Has to be called before use, as the constructor just binds. wait() counts signals that
    // arrive while it runs, so this depends on started being emitted from the event loop and not
    // inside start(). False means that nothing came within 2 seconds.
    bool start()
    {
        QSignalSpy started(transport.data(), &IceTransport::started);
        transport->start(socket);
        return started.wait(2000);
    }

    TransportAddress address() const { return transport->localAddress(); }
};

} // namespace

// The local UDP transport on loopback against a plain socket and against another transport.
class IceTransportTest : public QObject {
    Q_OBJECT

private slots:
    void exchangesDatagramsOnTheDirectPath()
    {
        StartedTransport a;
        StartedTransport b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QCOMPARE(a.address(), TransportAddress(QHostAddress::LocalHost, a.socket->localPort()));

        QSignalSpy readyRead(b.transport.data(), &IceTransport::readyRead);
        QSignalSpy written(a.transport.data(), &IceTransport::datagramsWritten);
        a.transport->writeDatagram(IceTransport::Direct, "one", b.address());
        a.transport->writeDatagram(IceTransport::Direct, "two", b.address());
        // Both writes are made before the event loop runs again, which lets them be gathered into
        // one datagramsWritten with path 0, count 2 and the address of b.
        QTRY_COMPARE(written.size(), 1);
        // Both completions come in one report for one destination.
        QCOMPARE(written.at(0).at(0).toInt(), 0);
        QCOMPARE(written.at(0).at(1).toInt(), 2);
        QCOMPARE(written.at(0).at(2).value<TransportAddress>(), b.address());

        QStringList received;
        // QTRY calls the lambda again until it returns true, so received lives outside it and
        // collects across the calls. A datagram from another sender makes that round return false.
        QTRY_VERIFY_WITH_TIMEOUT(
            [&]() {
                while (b.transport->hasPendingDatagrams(IceTransport::Direct)) {
                    TransportAddress from;
                    received.append(QString::fromLatin1(b.transport->readDatagram(IceTransport::Direct, &from)));
                    if (from != a.address())
                        return false;
                }
                return received.size() == 2;
            }(),
            2000);
        QCOMPARE(received, QStringList({ QStringLiteral("one"), QStringLiteral("two") }));
        QCOMPARE(readyRead.at(0).at(0).toInt(), 0);
        QVERIFY(!b.transport->hasPendingDatagrams(IceTransport::Relayed));
    }

    void reportsWritesPerDestinationInSendOrder()
    {
        StartedTransport a;
        StartedTransport b;
        StartedTransport c;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QVERIFY(c.start());
        QSignalSpy written(a.transport.data(), &IceTransport::datagramsWritten);
        a.transport->writeDatagram(IceTransport::Direct, "1", c.address());
        a.transport->writeDatagram(IceTransport::Direct, "2", b.address());
        a.transport->writeDatagram(IceTransport::Direct, "3", c.address());
        // Writes to c, b, c give two reports: c with count 2, then b with count 1. The order
        // follows the first write to each destination, not the last.
        QTRY_COMPARE(written.size(), 2);
        QCOMPARE(written.at(0).at(2).value<TransportAddress>(), c.address());
        QCOMPARE(written.at(0).at(1).toInt(), 2);
        QCOMPARE(written.at(1).at(2).value<TransportAddress>(), b.address());
        QCOMPARE(written.at(1).at(1).toInt(), 1);
    }

    void refusedSendIsNotReportedAsWritten()
    {
        StartedTransport a;
        StartedTransport b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QSignalSpy written(a.transport.data(), &IceTransport::datagramsWritten);
        // An IPv4 socket cannot send to an IPv6 address.
        a.transport->writeDatagram(IceTransport::Direct, "refused", TransportAddress(QHostAddress::LocalHostIPv6, 9));
        a.transport->writeDatagram(IceTransport::Direct, "sent", b.address());
        QTRY_COMPARE(written.size(), 1);
        QCOMPARE(written.at(0).at(1).toInt(), 1);
        QCOMPARE(written.at(0).at(2).value<TransportAddress>(), b.address());
    }

    void emptyDatagramDoesNotStopReading()
    {
        StartedTransport a;
        QVERIFY(a.start());
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        QSignalSpy readyRead(a.transport.data(), &IceTransport::readyRead);
        // A zero-length UDP datagram is valid, so the return value 0 is its size and not a
        // failure, which would be -1.
        QCOMPARE(sender.writeDatagram(QByteArray(), QHostAddress::LocalHost, a.address().port()), 0);
        QCOMPARE(sender.writeDatagram("real", QHostAddress::LocalHost, a.address().port()), 4);
        QTRY_VERIFY(a.transport->hasPendingDatagrams(IceTransport::Direct));
        TransportAddress from;
        // The first read returns the second datagram, so the empty one is skipped and not handed
        // out as an empty result.
        QCOMPARE(a.transport->readDatagram(IceTransport::Direct, &from), QByteArray("real"));
        QCOMPARE(from, TransportAddress(QHostAddress::LocalHost, sender.localPort()));
        QVERIFY(!a.transport->hasPendingDatagrams(IceTransport::Direct));
    }

    void boundsTheReceiveQueue()
    {
        StartedTransport a;
        QVERIFY(a.start());
        QUdpSocket sender;
        QVERIFY(sender.bind(QHostAddress::LocalHost, 0));
        // Numbers from 0 to total - 1 serve as payloads. With 200 more than the limit, the oldest
        // 200 are dropped, so the first one left is "200" and the last is total - 1.
        const int total = IceLocalTransport::MaxQueuedDatagrams + 200;
        // In batches the socket buffer can hold, so that only the queue limit drops any.
        for (int sent = 0; sent < total;) {
            for (int n = 0; n < 100 && sent < total; ++n, ++sent)
                sender.writeDatagram(QByteArray::number(sent), QHostAddress::LocalHost, a.address().port());
            // Waiting runs the event loop until the transport has emptied the socket, which makes
            // room for the next batch.
            QTRY_VERIFY(!a.socket->hasPendingDatagrams());
        }
        // Nobody read: the queue kept the newest datagrams up to its limit.
        QStringList received;
        TransportAddress from;
        while (a.transport->hasPendingDatagrams(IceTransport::Direct))
            received.append(QString::fromLatin1(a.transport->readDatagram(IceTransport::Direct, &from)));
        QCOMPARE(received.size(), IceLocalTransport::MaxQueuedDatagrams);
        QCOMPARE(received.first(), QString::number(total - IceLocalTransport::MaxQueuedDatagrams));
        QCOMPARE(received.last(), QString::number(total - 1));
    }

    void relayedWriteBeforeActivationSendsNothing()
    {
        StartedTransport a;
        StartedTransport b;
        QVERIFY(a.start());
        QVERIFY(b.start());
        QSignalSpy written(a.transport.data(), &IceTransport::datagramsWritten);
        QSignalSpy failed(a.transport.data(), &IceTransport::error);
        // No relay is set up here, so the datagram is dropped without a write report or an error
        // signal. The direct write after it gives the test something to wait for.
        a.transport->writeDatagram(IceTransport::Relayed, "lost", b.address());
        a.transport->writeDatagram(IceTransport::Direct, "sent", b.address());
        QTRY_COMPARE(written.size(), 1);
        QCOMPARE(written.at(0).at(0).toInt(), 0);
        QTRY_VERIFY(b.transport->hasPendingDatagrams(IceTransport::Direct));
        TransportAddress from;
        QCOMPARE(b.transport->readDatagram(IceTransport::Direct, &from), QByteArray("sent"));
        QVERIFY(failed.isEmpty());
    }

    void stopsOnceAndHandsBackTheSocket()
    {
        StartedTransport a;
        QVERIFY(a.start());
        a.transport->setDebugLevel(IceTransport::DL_Info);
        QSignalSpy stopped(a.transport.data(), &IceTransport::stopped);
        QSignalSpy lines(a.transport.data(), &IceTransport::debugLine);
        a.transport->stop();
        a.transport->stop();
        QVERIFY(stopped.wait(2000));
        QCOMPARE(stopped.size(), 1);
        // The first line comes from the first stop() and the second from the repeated call, which
        // must not lead to a second stopped.
        QCOMPARE(lines.at(1).at(0).toString(), QStringLiteral("local transport is already stopping. just wait..."));
        // Addresses are left out below the packet level.
        QVERIFY(!lines.at(0).at(0).toString().contains(QStringLiteral("127.0.0.1")));
        // The socket comes back without a parent and still bound, so StartedTransport can delete
        // it without a second owner.
        QVERIFY(a.socket->parent() == nullptr);
        QCOMPARE(a.socket->state(), QAbstractSocket::BoundState);
        QVERIFY(a.transport->localAddress().isNull());
    }
};

KIVORA_TEST(IceTransportTest)

#include "tst_icetransport.moc"
