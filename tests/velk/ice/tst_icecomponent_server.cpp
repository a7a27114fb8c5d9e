/*
 * Runs real IceComponent objects against one coturn server that is started once for the class and
 * shared by its tests. Each test attaches its signal spies, lets configure() set addresses,
 * services and credentials, calls update() and waits for gatheringComplete before it checks
 * results. The spies have to exist before update(), or early signals would be missed. The last
 * test then hands the component and its transport to a second thread, so from there on the
 * component is stopped and deleted through calls invoked on that thread.
 */
#include "componentcandidates.h"
#include "icecomponent.h"
#include "icelocaltransport.h"
#include "iceturntransport.h"

#include <testregistry.h>
#include <turnserver.h>

#include <QtCore/QAtomicInt>
#include <QtCore/QThread>
#include <QtCrypto>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using XMPP::IceComponent;
using XMPP::IceLocalTransport;
using XMPP::IceTransport;
using XMPP::TransportAddress;

using ComponentCandidates::candidatesOf;
using ComponentCandidates::find;

namespace {

// Waiting runs the event loop, so objects living on the calling thread keep working meanwhile.
// After 5 seconds without a datagram the result is empty, and address and port keep their old
// values.
QByteArray takeOne(QUdpSocket *socket, QHostAddress *address, quint16 *port)
{
    if (!socket->hasPendingDatagrams() && !QTest::qWaitFor([socket]() { return socket->hasPendingDatagrams(); }, 5000))
        return QByteArray();
    QByteArray data(int(socket->pendingDatagramSize()), '\0');
    socket->readDatagram(data.data(), data.size(), address, port);
    return data;
}

} // namespace

// A component gathering against coturn on 127.0.0.1: host, TURN-over-UDP and
// TURN-over-TCP candidates, failures of either relay, and a component moved to another
// thread in the middle of a run.
class IceComponentServerTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    KivoraTest::TurnServer turn;

    TransportAddress server() const { return TransportAddress(QHostAddress(turn.host()), turn.port()); }

    void configure(IceComponent *component, const QString &udpPassword, const QString &tcpPassword) const
    {
        XMPP::IceLocalAddress local;
        local.addr = QHostAddress(QHostAddress::LocalHost);
        local.network = 0;
        component->setClientSoftwareNameAndVersion(QStringLiteral("Kivora"));
        component->setLocalAddresses({ local });
        component->setStunBindService(server());
        component->setStunRelayUdpService(server(), turn.userName(), QCA::SecureArray(udpPassword.toUtf8()));
        component->setStunRelayTcpService(server(), turn.userName(), QCA::SecureArray(tcpPassword.toUtf8()));
    }

private slots:
    void initTestCase()
    {
        qRegisterMetaType<IceComponent::Candidate>();
        turn.setLongTermUser(true);
        QString error;
        QVERIFY2(turn.start(&error), qPrintable(error));
    }

    void gathersRelayedCandidatesOverUdpAndTcp_data()
    {
        QTest::addColumn<int>("componentId");
        QTest::addColumn<quint32>("udpRelayPriority");
        QTest::addColumn<quint32>("tcpRelayPriority");
        // ICE computes 2^24 * type preference + 2^8 * local preference + 256 - component. Type
        // preference 0 with local preference 65535 gives 65535 * 256 + 255 = 16777215 for
        // component 1. The TCP value has a local preference 1024 lower: 64511 * 256 + 255 =
        // 16515071. Component 2 is one less in both columns.
        QTest::newRow("component 1") << 1 << quint32(16777215) << quint32(16515071);
        QTest::newRow("component 2") << 2 << quint32(16777214) << quint32(16515070);
    }

    void gathersRelayedCandidatesOverUdpAndTcp()
    {
        QFETCH(int, componentId);
        QFETCH(quint32, udpRelayPriority);
        QFETCH(quint32, tcpRelayPriority);
        IceComponent component(componentId);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy localFinished(&component, &IceComponent::localFinished);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        configure(&component, turn.password(), turn.password());
        component.update();
        QVERIFY(complete.wait(10000));
        QCOMPARE(localFinished.size(), 1);

        const auto list = candidatesOf(added);
        // On loopback the server-reflexive address is the host address and is not added.
        QCOMPARE(list.size(), 3);
        const IceComponent::Candidate *host = find(list, XMPP::HostType, 0);
        const IceComponent::Candidate *udpRelay = find(list, XMPP::RelayedType, 1);
        const IceComponent::Candidate *tcpRelay = find(list, XMPP::RelayedType, 0, true);
        QVERIFY(host && udpRelay && tcpRelay);
        // Type preference 126 and local preference 65535 give 126 * 2^24 + 65535 * 256 + 256 =
        // 2130706432, less the component id, so 2130706431 for component 1.
        QCOMPARE(host->info->priority, quint32(2130706432 - componentId));
        QCOMPARE(udpRelay->info->priority, udpRelayPriority);
        QCOMPARE(tcpRelay->info->priority, tcpRelayPriority);
        // The UDP relay works through the host candidate's socket, so both candidates carry the
        // same transport object and differ in the path.
        QCOMPARE(udpRelay->iceTransport, host->iceTransport);
        QCOMPARE(udpRelay->info->base, udpRelay->info->addr);
        QCOMPARE(udpRelay->info->related, host->info->addr);
        QCOMPARE(tcpRelay->info->network, 0);
        QCOMPARE(tcpRelay->info->related.address(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(tcpRelay->info->addr != udpRelay->info->addr);
        const QSet<QString> foundations { host->info->foundation, udpRelay->info->foundation,
            tcpRelay->info->foundation };
        QCOMPARE(foundations.size(), 3);
        QSet<int> ids;
        for (const IceComponent::Candidate &candidate : list)
            ids.insert(candidate.id);
        QCOMPARE(ids, QSet<int>({ 0, 1, 2 }));

        QSignalSpy removed(&component, &IceComponent::candidateRemoved);
        QSignalSpy stopped(&component, &IceComponent::stopped);
        component.stop();
        QVERIFY(stopped.wait(10000));
        QCOMPARE(removed.size(), 3);
    }

    void debugLinesShowAddressesOnlyWhenAskedAndNeverThePassword_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<bool>("addresses");
        QTest::newRow("default") << -1 << false;
        QTest::newRow("info") << 1 << false;
        QTest::newRow("packets") << 2 << true;
    }

    void debugLinesShowAddressesOnlyWhenAskedAndNeverThePassword()
    {
        QFETCH(int, level);
        QFETCH(bool, addresses);
        IceComponent component(1);
        if (level >= 0)
            component.setDebugLevel(level);
        QSignalSpy lines(&component, &IceComponent::debugLine);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        configure(&component, turn.password(), turn.password());
        component.update();
        QVERIFY(complete.wait(10000));
        QSignalSpy stopped(&component, &IceComponent::stopped);
        component.stop();
        QVERIFY(stopped.wait(10000));
        QStringList text;
        for (const QList<QVariant> &arguments : std::as_const(lines))
            text.append(arguments.at(0).toString());
        const QString all = text.join(QLatin1Char('\n'));
        // Without any text, the checks for an absent address and password would pass and prove
        // nothing.
        QVERIFY(!all.isEmpty());
        QCOMPARE(all.contains(QStringLiteral("127.0.0.1")), addresses);
        QVERIFY(!all.contains(turn.password()));
    }

    // Both relays are refused for their credentials, yet gatheringComplete has to come. The host
    // candidate is then the sole result, as the reflexive address equals it on loopback.
    void relayFailuresDoNotHoldUpGathering()
    {
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        configure(&component, QStringLiteral("wrong"), QStringLiteral("wrong"));
        component.update();
        QVERIFY(complete.wait(15000));
        const auto list = candidatesOf(added);
        QCOMPARE(list.size(), 1);
        QCOMPARE(list.at(0).info->type, XMPP::HostType);
    }

    void keepsSendingAndReceivingOnAnotherThread()
    {
        // Created without a parent, because an object with a parent cannot be moved to another
        // thread, and deleted below on the thread it ends up in.
        auto *component = new IceComponent(1);
        QSignalSpy added(component, &IceComponent::candidateAdded);
        QSignalSpy complete(component, &IceComponent::gatheringComplete);
        configure(component, turn.password(), turn.password());
        // With the TCP relay off, host and UDP relay share one transport, so a single
        // changeThread() call moves the whole data path.
        component->setUseStunRelayTcp(false);
        component->update();
        QVERIFY(complete.wait(10000));
        QList<IceComponent::Candidate> list = candidatesOf(added);
        // The spy keeps copies of the candidates, transport pointers included. They are dropped
        // here and in list.clear() further down. Since host and relay point into list, the
        // addresses are copied out before it is cleared.
        added.clear();
        const IceComponent::Candidate *host = find(list, XMPP::HostType, 0);
        const IceComponent::Candidate *relay = find(list, XMPP::RelayedType, 1);
        QVERIFY(host && relay);
        IceTransport *transport = host->iceTransport.data();
        const TransportAddress hostAddress = host->info->addr;
        const TransportAddress relayAddress = relay->info->addr;

        QUdpSocket peer;
        QVERIFY(peer.bind(QHostAddress::LocalHost, 0));
        const TransportAddress peerAddress(QHostAddress::LocalHost, peer.localPort());
        QHostAddress address;
        quint16 port = 0;
        // Opens the relay's permission for the peer.
        transport->writeDatagram(IceTransport::Relayed, "open", peerAddress);
        // A TURN server drops data from a peer without a permission, so waiting for this datagram
        // makes sure that the peer can reach the relayed address later.
        QCOMPARE(takeOne(&peer, &address, &port), QByteArray("open"));

        // Echoes on the media thread.
        QAtomicInt echoed;
        // With the transport as context object, the receiving thread is determined at each
        // emission, so a connection made here runs the lambda on the media thread after the move.
        connect(transport, &IceTransport::readyRead, transport, [transport, &echoed](int path) {
            while (transport->hasPendingDatagrams(path)) {
                TransportAddress from;
                const QByteArray data = transport->readDatagram(path, &from);
                transport->writeDatagram(path, data, from);
                echoed.ref();
            }
        });
        QThread media;
        media.start();
        // Both moves are made while this thread still owns the objects, since a QObject can be
        // pushed from its own thread to another but not pulled.
        host->iceTransport->changeThread(&media);
        component->moveToThread(&media);
        list.clear();

        // The same exchange runs over the direct and the relayed path. Echoes have to come back in
        // order and from the address the peer sent to, so they left on the path they came in on.
        // Two targets with 20 datagrams each give the 40 counted below.
        for (const TransportAddress &target : { hostAddress, relayAddress }) {
            for (int n = 0; n < 20; ++n)
                peer.writeDatagram(QByteArray::number(n), target.address(), target.port());
            for (int n = 0; n < 20; ++n) {
                QCOMPARE(takeOne(&peer, &address, &port), QByteArray::number(n));
                QCOMPARE(TransportAddress(address, port), target);
            }
        }
        QCOMPARE(echoed.loadRelaxed(), 40);

        // Stopping on its own thread releases the allocation and ends in stopped.
        QAtomicInt stoppedCount;
        connect(component, &IceComponent::stopped, this, [&stoppedCount]() { stoppedCount.ref(); });
        QMetaObject::invokeMethod(component, &IceComponent::stop, Qt::QueuedConnection);
        QTRY_COMPARE_WITH_TIMEOUT(stoppedCount.loadRelaxed(), 1, 10000);
        // The component has to be destroyed on the thread it lives in, and the blocking call
        // returns when that is done. It needs the media loop still running, so it comes before
        // quit().
        QMetaObject::invokeMethod(
            component, [component]() { delete component; }, Qt::BlockingQueuedConnection);
        media.quit();
        media.wait();
    }
};

KIVORA_TEST(IceComponentServerTest)

#include "tst_icecomponent_server.moc"
