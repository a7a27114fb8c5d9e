/*
 * Tests how a range of UDP ports is lent out as bound sockets and taken back. The tests look for a
 * run of free ports with freeRun, give it to a reserver and compare the ports of the sockets it
 * lends. A lent socket becomes a child of the borrower's object and returns to the reserver
 * through releaseSockets. Expected ports are written relative to the first one, p, because the run
 * differs each time.
 */
#include "udpportreserver.h"

#include <testregistry.h>

#include <QtCore/QPointer>
#include <QtCore/QRandomGenerator>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using XMPP::UdpPortReserver;

namespace {

const QHostAddress loopback(QHostAddress::LocalHost);

// The first port of `count` consecutive ports that are free on the address right now.
int freeRun(const QHostAddress &address, int count)
{
    // Tries up to 200 random starts. The upper bound is exclusive, so the highest start is 59999
    // and a short run stays below 65536. With count 4 and start 30000, ports 30000 to 30003 must
    // all bind; if 30002 is taken, the attempt ends there and another start is drawn. Returns -1
    // when no attempt succeeds, which callers check with p > 0.
    for (int attempt = 0; attempt < 200; ++attempt) {
        const int start = int(QRandomGenerator::global()->bounded(20000, 60000));
        bool free = true;
        // Keeps the sockets of one attempt bound together, so the run is free as a whole. They
        // close when the attempt ends, and the ports are then open to others again, including the
        // reserver.
        std::vector<std::unique_ptr<QUdpSocket>> probes;
        for (int n = 0; n < count && free; ++n) {
            probes.push_back(std::make_unique<QUdpSocket>());
            free = probes.back()->bind(address, quint16(start + n));
        }
        if (free)
            return start;
    }
    return -1;
}

// Keeps the order of the sockets, so the comparisons also check the order in which ports are lent.
QList<int> portsOf(const QList<QUdpSocket *> &sockets)
{
    QList<int> ports;
    for (QUdpSocket *socket : sockets)
        ports += socket->localPort();
    return ports;
}

} // namespace

class UdpPortReserverTest : public QObject {
    Q_OBJECT

private slots:
    void lendsConsecutivePairsUntilNoneIsLeft()
    {
        const int p = freeRun(loopback, 4);
        QVERIFY(p > 0);
        UdpPortReserver reserver;
        reserver.setAddresses({ loopback });
        reserver.setPorts(p, 4);
        QObject agent;

        const QList<QUdpSocket *> first = reserver.acquireSockets(2, &agent);
        QCOMPARE(portsOf(first), (QList<int> { p, p + 1 }));
        QCOMPARE(first[0]->parent(), &agent);
        const QList<QUdpSocket *> second = reserver.acquireSockets(2, &agent);
        QCOMPARE(portsOf(second), (QList<int> { p + 2, p + 3 }));
        // With the four ports lent, a request gives an empty list, whether it asks for two or for
        // one.
        QVERIFY(reserver.acquireSockets(2, &agent).isEmpty());
        QVERIFY(reserver.acquireSockets(1, &agent).isEmpty());

        // Back with the reserver, the ports can be lent again.
        reserver.releaseSockets(first);
        QCOMPARE(first[0]->parent(), &reserver);
        // A request for 0 still lends one port, the lowest free one, although p + 1 is free as
        // well.
        QCOMPARE(portsOf(reserver.acquireSockets(0, &agent)), (QList<int> { p }));
    }

    void pairSkipsAPortThatCannotBeBound()
    {
        const int p = freeRun(loopback, 4);
        QVERIFY(p > 0);
        QUdpSocket squatter;
        QVERIFY(squatter.bind(loopback, quint16(p + 1)));
        UdpPortReserver reserver;
        reserver.setAddresses({ loopback });
        reserver.setPorts(p, 4);
        QObject agent;
        // With p + 1 taken from outside, p has no neighbour, so the pair comes from p + 2 and p +
        // 3. The next request for two gets p alone: fewer ports than asked for are lent when no
        // more are left.
        QCOMPARE(portsOf(reserver.acquireSockets(2, &agent)), (QList<int> { p + 2, p + 3 }));
        QCOMPARE(portsOf(reserver.acquireSockets(2, &agent)), (QList<int> { p }));
    }

    void requestSplitsWhenNoConsecutivePortsAreFree()
    {
        const int p = freeRun(loopback, 3);
        QVERIFY(p > 0);
        UdpPortReserver reserver;
        reserver.setAddresses({ loopback });
        reserver.setPorts(p, 3);
        QObject agent;
        const QList<QUdpSocket *> lowest = reserver.acquireSockets(1, &agent);
        QCOMPARE(portsOf(reserver.acquireSockets(1, &agent)), (QList<int> { p + 1 }));
        // Now p and p + 2 are free with p + 1 still lent between them. No consecutive pair exists,
        // so the request is met with separate ports.
        reserver.releaseSockets(lowest);
        QCOMPARE(portsOf(reserver.acquireSockets(2, &agent)), (QList<int> { p, p + 2 }));
    }

    void portStaysLentUntilEveryAddressIsBack()
    {
        const QHostAddress loopback6(QHostAddress::LocalHostIPv6);
        {
            QUdpSocket probe;
            if (!probe.bind(loopback6, 0))
                QSKIP("no IPv6 loopback here");
        }
        int p = -1;
        for (int attempt = 0; attempt < 50 && p < 0; ++attempt) {
            const int candidate = freeRun(loopback, 2);
            // The second freeRun shows just that IPv6 has some free pair. Whether the candidate
            // ports themselves are free there is settled by binding a and b, which close again
            // before the reserver needs the ports.
            if (candidate > 0 && freeRun(loopback6, 2) >= 0) {
                QUdpSocket a, b;
                if (a.bind(loopback6, quint16(candidate)) && b.bind(loopback6, quint16(candidate + 1)))
                    p = candidate;
            }
        }
        QVERIFY(p > 0);
        UdpPortReserver reserver;
        reserver.setAddresses({ loopback, loopback6 });
        reserver.setPorts(p, 2);
        QObject agent;
        const QList<QUdpSocket *> both = reserver.acquireSockets(1, &agent);
        // One port means one socket per address, so a request for 1 returns two sockets with the
        // same port, in the order of setAddresses.
        QCOMPARE(portsOf(both), (QList<int> { p, p }));
        QCOMPARE(both[0]->localAddress(), loopback);
        QCOMPARE(both[1]->localAddress(), loopback6);

        // Only the IPv4 half of p is back, so p still counts as lent and the next request gets p +
        // 1. After that nothing is left until the IPv6 half returns.
        reserver.releaseSockets({ both[0] });
        QCOMPARE(portsOf(reserver.acquireSockets(1, &agent)), (QList<int> { p + 1, p + 1 }));
        QVERIFY(reserver.acquireSockets(1, &agent).isEmpty());
        reserver.releaseSockets({ both[1] });
        QCOMPARE(portsOf(reserver.acquireSockets(1, &agent)), (QList<int> { p, p }));
    }

    void nothingIsLentWithoutAddresses()
    {
        const int p = freeRun(loopback, 2);
        QVERIFY(p > 0);
        UdpPortReserver reserver;
        reserver.setPorts(p, 2);
        QObject agent;
        QVERIFY(reserver.acquireSockets(1, &agent).isEmpty());
        // The range set earlier is kept, so adding an address is enough to make its ports
        // available.
        reserver.setAddresses({ loopback });
        QCOMPARE(portsOf(reserver.acquireSockets(2, &agent)), (QList<int> { p, p + 1 }));
    }

    void heldSocketsDropWhatArrives()
    {
        const int p = freeRun(loopback, 1);
        QVERIFY(p > 0);
        UdpPortReserver reserver;
        reserver.setAddresses({ loopback });
        reserver.setPorts(p, 1);
        QObject agent;
        const QList<QUdpSocket *> lent = reserver.acquireSockets(1, &agent);
        QCOMPARE(lent.size(), 1);
        QUdpSocket *socket = lent.first();

        QUdpSocket sender;
        QSignalSpy lentReadable(socket, &QUdpSocket::readyRead);
        sender.writeDatagram("for the borrower", loopback, quint16(p));
        QVERIFY(lentReadable.wait(5000));
        // While lent, what arrives is the borrower's.
        QVERIFY(socket->hasPendingDatagrams());

        reserver.releaseSockets(lent);
        // The datagram was left unread by the borrower. It must be gone once the socket is back,
        // or the next borrower would receive it.
        QVERIFY(!socket->hasPendingDatagrams());
        QSignalSpy heldReadable(socket, &QUdpSocket::readyRead);
        sender.writeDatagram("nobody's", loopback, quint16(p));
        sender.writeDatagram("nobody's either", loopback, quint16(p));
        QVERIFY(heldReadable.wait(5000));
        // Retried because the second datagram may arrive after the signal for the first; both have
        // to be discarded.
        QTRY_VERIFY(!socket->hasPendingDatagrams());
    }

    void newRangeKeepsLentPortsUntilTheyComeBack()
    {
        const int p = freeRun(loopback, 4);
        QVERIFY(p > 0);
        UdpPortReserver reserver;
        reserver.setAddresses({ loopback });
        reserver.setPorts(p, 2);
        QObject agent;
        const QList<QUdpSocket *> lent = reserver.acquireSockets(1, &agent);
        // The QPointer turns null when the socket is deleted, which lets the test observe the
        // deletion without touching the plain pointer in lent.
        QPointer<QUdpSocket> lentSocket = lent.first();

        // The new range takes effect at once for new requests, while the socket lent from the old
        // range has to stay alive for its borrower.
        reserver.setPorts(p + 2, 2);
        QCOMPARE(portsOf(reserver.acquireSockets(2, &agent)), (QList<int> { p + 2, p + 3 }));
        QVERIFY(!lentSocket.isNull());

        reserver.releaseSockets(lent);
        // On its return the socket lies outside the range and is deleted instead of kept. The wait
        // allows for a deletion that happens in the event loop.
        QTRY_VERIFY(lentSocket.isNull());
        QVERIFY(reserver.acquireSockets(1, &agent).isEmpty());
    }

    void foreignSocketsAreLeftAlone()
    {
        const int p = freeRun(loopback, 1);
        QVERIFY(p > 0);
        UdpPortReserver reserver;
        reserver.setAddresses({ loopback });
        reserver.setPorts(p, 1);
        QObject owner;
        auto *stranger = new QUdpSocket(&owner);
        // The reserver did not lend this socket, so it must neither take over its ownership nor
        // count it as a port to lend.
        reserver.releaseSockets({ stranger });
        QCOMPARE(stranger->parent(), &owner);
        QCOMPARE(portsOf(reserver.acquireSockets(1, &owner)), (QList<int> { p }));
    }
};

KIVORA_TEST(UdpPortReserverTest)

#include "tst_udpportreserver.moc"
