/*
 * Gathers candidates and sends data from a host behind a NAT, built from Linux network namespaces
 * by NatNamespaces. Each test calls setUpNat, which builds the network and moves the test thread
 * into host A, and is skipped with the reason if that fails. The component then asks the server on
 * the router for reflexive and relayed candidates, and some tests exchange datagrams with a plain
 * socket in host B. cleanup() takes the thread out of the namespace and removes the network after
 * each test, also after a failed check.
 */
#include "componentcandidates.h"
#include "icecomponent.h"
#include "icelocaltransport.h"
#include "iceturntransport.h"

#include <natnetns.h>
#include <testregistry.h>

#include <QtCore/QProcess>
#include <QtCrypto>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using KivoraTest::NatNamespaces;
using XMPP::IceComponent;
using XMPP::IceTransport;
using XMPP::TransportAddress;

using ComponentCandidates::candidatesOf;
using ComponentCandidates::find;

namespace {

QByteArray takeOne(QUdpSocket *socket, TransportAddress *from)
{
    // The wait keeps the event loop running for up to five seconds, so transports go on working
    // meanwhile. On a timeout the result is empty and *from is left as it was.
    if (!socket->hasPendingDatagrams() && !QTest::qWaitFor([socket]() { return socket->hasPendingDatagrams(); }, 5000))
        return QByteArray();
    // Sized from the pending datagram, since a smaller buffer would cut it off.
    QByteArray data(int(socket->pendingDatagramSize()), '\0');
    QHostAddress address;
    quint16 port = 0;
    socket->readDatagram(data.data(), data.size(), &address, &port);
    *from = TransportAddress(address, port);
    return data;
}

QByteArray takeOne(IceTransport *transport, int path, TransportAddress *from)
{
    // Waits on one path alone; data that arrives on the other path does not end the wait.
    if (!QTest::qWaitFor([&]() { return transport->hasPendingDatagrams(path); }, 5000))
        return QByteArray();
    return transport->readDatagram(path, from);
}

} // namespace

// Gathering behind a NAT: host A behind a MASQUERADE router, coturn on the router's
// outside address, host B outside. Runs as root only.
class IceNatTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    // Held by the object and not by the test function, so that cleanup() can still reach it when a
    // failed check returns early.
    QScopedPointer<NatNamespaces> nat;

    bool setUpNat(NatNamespaces::NatKind kind, QString *whyNot)
    {
        nat.reset(new NatNamespaces);
        // A network that did not start is not entered, and whyNot then has the reason for the
        // skip.
        return nat->start(kind, whyNot) && nat->enter(NatNamespaces::HostA);
    }

    TransportAddress turnServer() const
    {
        // One address and port serves STUN and both kinds of relay, over UDP and TCP.
        return TransportAddress(nat->address(NatNamespaces::Router), nat->turnPort());
    }

    // A component of host A with every kind of candidate asked for; the caller's thread
    // must be in A.
    void configure(IceComponent *component) const
    {
        XMPP::IceLocalAddress local;
        local.addr = nat->address(NatNamespaces::HostA);
        local.network = 0;
        const QCA::SecureArray password(nat->turnPassword().toUtf8());
        component->setClientSoftwareNameAndVersion(QStringLiteral("Kivora"));
        component->setLocalAddresses({ local });
        component->setStunBindService(turnServer());
        component->setStunRelayUdpService(turnServer(), nat->turnUser(), password);
        component->setStunRelayTcpService(turnServer(), nat->turnUser(), password);
    }

private slots:
    void initTestCase() { qRegisterMetaType<IceComponent::Candidate>(); }

    void cleanup()
    {
        // Leaving comes before the reset, so that the thread is out of host A when the namespaces
        // go. The pointer is null if a test has already cleaned up itself.
        if (nat)
            nat->leave();
        nat.reset();
    }

    void gathersReflexiveAndRelayedCandidatesBehindTheNat()
    {
        QString why;
        if (!setUpNat(NatNamespaces::PortPreserving, &why))
            QSKIP(qPrintable(why));
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        configure(&component);
        component.update();
        QVERIFY2(complete.wait(15000), qPrintable(nat->turnLog()));
        const auto list = candidatesOf(added);
        // The third argument is the path: the UDP relay shares the host socket's transport and is
        // its path 1, while the TCP relay has a transport of its own with path 0.
        const IceComponent::Candidate *host = find(list, XMPP::HostType, 0);
        const IceComponent::Candidate *reflexive = find(list, XMPP::ServerReflexiveType, 0);
        const IceComponent::Candidate *udpRelay = find(list, XMPP::RelayedType, 1);
        const IceComponent::Candidate *tcpRelay = find(list, XMPP::RelayedType, 0, true);
        QVERIFY(host && reflexive && udpRelay && tcpRelay);
        // Host, reflexive and two relayed candidates make four. The count relies on the
        // port-preserving NAT, as a port-changing one leaves two reflexive candidates.
        QCOMPARE(list.size(), 4);

        QCOMPARE(host->info->addr.address(), nat->address(NatNamespaces::HostA));
        QCOMPARE(reflexive->info->addr.address(), nat->address(NatNamespaces::Router));
        QVERIFY(reflexive->info->addr != host->info->addr);
        QCOMPARE(reflexive->info->base, host->info->addr);
        QCOMPARE(reflexive->info->related, host->info->addr);
        QCOMPARE(reflexive->info->priority, quint32(1694498815));
        QCOMPARE(udpRelay->info->addr.address(), nat->address(NatNamespaces::Router));
        // The related address of the UDP relay is the one the server saw, so it equals the
        // reflexive candidate, port included.
        QCOMPARE(udpRelay->info->related, reflexive->info->addr);
        QCOMPARE(udpRelay->info->priority, quint32(16777215));
        QCOMPARE(tcpRelay->info->addr.address(), nat->address(NatNamespaces::Router));
        // The TCP connection has its own mapping on the router, so just the address is compared
        // here and not the port.
        QCOMPARE(tcpRelay->info->related.address(), nat->address(NatNamespaces::Router));
        // Both relays have type preference 0. Over TCP the local preference is 1024 lower, so the
        // value is 64511 << 8 | 255 = 16515071 and the UDP relay is preferred.
        QCOMPARE(tcpRelay->info->priority, quint32(16515071));
        QVERIFY(tcpRelay->info->addr != udpRelay->info->addr);

        QSignalSpy stopped(&component, &IceComponent::stopped);
        component.stop();
        QVERIFY(stopped.wait(10000));
    }

    void relayCarriesDataWhenTheDirectPathIsDropped()
    {
        QString why;
        if (!setUpNat(NatNamespaces::PortPreserving, &why))
            QSKIP(qPrintable(why));
        QVERIFY2(nat->dropDirectPath(&why), qPrintable(why));
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        configure(&component);
        // With TCP off, the relayed data can come through the UDP relay alone, on path 1 of the
        // host transport.
        component.setUseStunRelayTcp(false);
        component.update();
        QVERIFY(complete.wait(15000));
        const auto list = candidatesOf(added);
        const IceComponent::Candidate *relay = find(list, XMPP::RelayedType, 1);
        QVERIFY(relay);
        IceTransport *transport = relay->iceTransport.data();

        QUdpSocket peer;
        bool bound = false;
        // bind() creates the system socket, and a socket stays in the namespace it was created in.
        // Binding inside host B is therefore enough: the test thread can use the peer from host A
        // afterwards.
        QVERIFY(nat->runIn(NatNamespaces::HostB, [&]() { bound = peer.bind(nat->address(NatNamespaces::HostB), 0); }));
        QVERIFY(bound);
        const TransportAddress peerAddress(nat->address(NatNamespaces::HostB), peer.localPort());

        // Sent first, the direct datagram would arrive first if it could pass.
        transport->writeDatagram(IceTransport::Direct, "direct", peerAddress);
        // The peer has to get this datagram first, and from the relay's address, not from the
        // router's mapping of the host socket.
        transport->writeDatagram(IceTransport::Relayed, "relayed", peerAddress);
        TransportAddress from;
        QCOMPARE(takeOne(&peer, &from), QByteArray("relayed"));
        QCOMPARE(from, relay->info->addr);

        // The answer goes to the relay's address. A TURN server passes on data from peers it has a
        // permission for, so host A's send has to come before this.
        peer.writeDatagram("answer", relay->info->addr.address(), relay->info->addr.port());
        QCOMPARE(takeOne(transport, IceTransport::Relayed, &from), QByteArray("answer"));
        // The transport reports the real sender behind the relay, and the direct path must have
        // received nothing.
        QCOMPARE(from, peerAddress);
        QVERIFY(!transport->hasPendingDatagrams(IceTransport::Direct));
        QVERIFY(nat->restoreDirectPath());
    }

    void leavesNothingBehind()
    {
        QString why;
        if (!setUpNat(NatNamespaces::PortPreserving, &why))
            QSKIP(qPrintable(why));
        const auto namespaces = []() {
            QProcess ip;
            ip.start(QStringLiteral("ip"), { QStringLiteral("netns"), QStringLiteral("list") });
            ip.waitForFinished(10000);
            return QString::fromLocal8Bit(ip.readAllStandardOutput());
        };
        // The names include the process id, which tells this run's namespaces from those of
        // another run.
        const QString mine = QStringLiteral("kivnat%1").arg(QCoreApplication::applicationPid());
        // Without this check the last one would also pass if the name were wrong or the command
        // failed.
        QVERIFY(namespaces().contains(mine));
        nat->leave();
        nat.reset();
        QVERIFY(!namespaces().contains(mine));
    }

    void portChangingNatGivesThePeerAnotherPort_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("samePort");
        // The kind travels as an int column, and the test casts it back to NatKind.
        QTest::newRow("port preserving") << int(NatNamespaces::PortPreserving) << true;
        QTest::newRow("port changing") << int(NatNamespaces::PortChanging) << false;
    }

    void portChangingNatGivesThePeerAnotherPort()
    {
        QFETCH(int, kind);
        QFETCH(bool, samePort);
        QString why;
        if (!setUpNat(NatNamespaces::NatKind(kind), &why))
            QSKIP(qPrintable(why));
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        configure(&component);
        // With both relays off, host and reflexive candidates remain, and the datagram below must
        // leave through the NAT directly.
        component.setUseStunRelayUdp(false);
        component.setUseStunRelayTcp(false);
        component.update();
        QVERIFY(complete.wait(15000));
        const auto list = candidatesOf(added);
        const IceComponent::Candidate *reflexive = find(list, XMPP::ServerReflexiveType, 0);
        QVERIFY(reflexive);

        QUdpSocket peer;
        bool bound = false;
        QVERIFY(nat->runIn(NatNamespaces::HostB, [&]() { bound = peer.bind(nat->address(NatNamespaces::HostB), 0); }));
        QVERIFY(bound);
        // Sent from the socket that asked the STUN server, so the two mappings can be compared.
        // Host B is a different destination, for which a port-changing NAT picks another port.
        reflexive->iceTransport->writeDatagram(
            IceTransport::Direct, "hello", TransportAddress(nat->address(NatNamespaces::HostB), peer.localPort()));
        TransportAddress from;
        QCOMPARE(takeOne(&peer, &from), QByteArray("hello"));
        // What the peer sees is what it would learn as a peer-reflexive candidate.
        QCOMPARE(from.address(), nat->address(NatNamespaces::Router));
        // The address the server reported is read from the local transport, since the candidate
        // found first may be the one made with the local port.
        const auto *local = qobject_cast<XMPP::IceLocalTransport *>(reflexive->iceTransport.data());
        QVERIFY(local);
        QCOMPARE(from == local->serverReflexiveAddress(), samePort);
        // A port-preserving NAT maps to the local port, so the candidate made from the
        // external address and the one the server reported are one; otherwise both stay.
        int reflexiveCount = 0;
        for (const IceComponent::Candidate &candidate : list)
            reflexiveCount += candidate.info->type == XMPP::ServerReflexiveType ? 1 : 0;
        // For a local port of 5000, a preserving NAT gives the router's address with port 5000
        // both times, which counts once. If the server saw port 61000 instead, 5000 and 61000 are
        // two candidates.
        QCOMPARE(reflexiveCount, samePort ? 1 : 2);
    }
};

KIVORA_TEST(IceNatTest)

#include "tst_icecomponent_netns.moc"
