/*
 * Drives single IceComponent objects through update(), the signals of gathering and stop(), using
 * loopback sockets and no real server. Signal spies record the candidates, and candidatesOf
 * unpacks them for comparison with exact priorities, addresses and foundations. Further tests
 * follow the sockets: after a stop or a plain destruction the port must be free again, and a
 * socket lent by a UdpPortReserver must go back to it. Completion and stopping are reported from
 * the event loop, so the tests wait for those signals after each call.
 */
#include "icecomponent.h"
#include "icetransport.h"
#include "udpportreserver.h"

#include <testregistry.h>

#include <QtCore/QRegularExpression>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <QtCrypto>

using XMPP::IceComponent;
using XMPP::IceLocalAddress;
using XMPP::IceTransport;
using XMPP::TransportAddress;

namespace {

IceLocalAddress localAddress(const QString &address, int network = 0, bool vpn = false)
{
    IceLocalAddress entry;
    entry.addr = QHostAddress(address);
    entry.network = network;
    entry.isVpn = vpn;
    return entry;
}

QList<IceComponent::Candidate> candidatesOf(const QSignalSpy &spy)
{
    QList<IceComponent::Candidate> list;
    // Each recorded emission is a list of arguments, with the candidate as the first. The type has
    // to be registered for this to work, which initTestCase does before the first test runs.
    for (const QList<QVariant> &arguments : spy)
        list.append(arguments.at(0).value<IceComponent::Candidate>());
    return list;
}

} // namespace

// Gathering on loopback addresses without servers: host and external-address candidates,
// priorities, ids, and stopping.
class IceComponentTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void initTestCase() { qRegisterMetaType<IceComponent::Candidate>(); }

    void gathersHostCandidates_data()
    {
        QTest::addColumn<int>("componentId");
        QTest::addColumn<bool>("vpn");
        QTest::addColumn<quint32>("priority");
        // The value is type preference << 24, plus local preference << 8, plus 256 minus the
        // component id. For a host address on component 1 this is 126 << 24 | 65535 << 8 | 255 =
        // 2130706431; component 2 ends in 254 and is one lower.
        QTest::newRow("component 1") << 1 << false << quint32(2130706431);
        QTest::newRow("component 2") << 2 << false << quint32(2130706430);
        // A VPN address gets type preference 0, which leaves 65535 << 8 | 255 = 16777215. That is
        // below an ordinary host candidate and also below the reflexive one tested further down.
        QTest::newRow("vpn") << 1 << true << quint32(16777215);
    }

    void gathersHostCandidates()
    {
        QFETCH(int, componentId);
        QFETCH(bool, vpn);
        QFETCH(quint32, priority);
        IceComponent component(componentId);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy localFinished(&component, &IceComponent::localFinished);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        component.setLocalAddresses({ localAddress(QStringLiteral("127.0.0.1"), 3, vpn) });
        component.update();
        // wait() counts emissions made after it is called. It would time out if the component
        // completed inside update().
        QVERIFY(complete.wait(2000));
        QCOMPARE(localFinished.size(), 1);
        QVERIFY(component.isGatheringComplete());
        const auto list = candidatesOf(added);
        QCOMPARE(list.size(), 1);
        const IceComponent::Candidate host = list.first();
        QCOMPARE(host.id, 0);
        QCOMPARE(host.path, 0);
        QCOMPARE(host.info->type, XMPP::HostType);
        QCOMPARE(host.info->priority, priority);
        QCOMPARE(host.info->componentId, componentId);
        QCOMPARE(host.info->network, 3);
        QCOMPARE(host.info->addr.address(), QHostAddress(QHostAddress::LocalHost));
        QVERIFY(host.info->addr.port() != 0);
        // A host candidate is its own base and has no related address; the port is the one the
        // system chose at binding.
        QCOMPARE(host.info->base, host.info->addr);
        QVERIFY(host.info->related.isNull());
        QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{8}$")).match(host.info->foundation).hasMatch());
        QVERIFY(host.iceTransport);
    }

    void ordersAddressesAndSharesFoundationsAcrossComponents()
    {
        IceComponent first(1);
        IceComponent second(2);
        QSignalSpy addedFirst(&first, &IceComponent::candidateAdded);
        QSignalSpy addedSecond(&second, &IceComponent::candidateAdded);
        QSignalSpy completeFirst(&first, &IceComponent::gatheringComplete);
        QSignalSpy completeSecond(&second, &IceComponent::gatheringComplete);
        const QList<IceLocalAddress> addresses
            = { localAddress(QStringLiteral("127.0.0.1")), localAddress(QStringLiteral("127.0.0.2"), 1) };
        first.setLocalAddresses(addresses);
        second.setLocalAddresses(addresses);
        first.update();
        second.update();
        // Either component may finish first, so both counts are polled together. Waiting for one
        // spy after the other could miss a signal that came during the first wait.
        QTRY_VERIFY(completeFirst.size() == 1 && completeSecond.size() == 1);
        const auto a = candidatesOf(addedFirst);
        const auto b = candidatesOf(addedSecond);
        QCOMPARE(a.size(), 2);
        QCOMPARE(b.size(), 2);
        QCOMPARE(a[0].info->priority, quint32(126) << 24 | quint32(65535) << 8 | 255);
        // Each further address has a local preference one lower, so the second candidate's
        // priority is 256 below the first: 2130706175.
        QCOMPARE(a[1].info->priority, quint32(126) << 24 | quint32(65534) << 8 | 255);
        QCOMPARE(a[1].id, 1);
        // A foundation depends on type and base address, not on the component. Candidates of both
        // components for one address must share it, while the two addresses must differ.
        QCOMPARE(a[0].info->foundation, b[0].info->foundation);
        QCOMPARE(a[1].info->foundation, b[1].info->foundation);
        QVERIFY(a[0].info->foundation != a[1].info->foundation);
    }

    void addsExternalAddressCandidate()
    {
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        const IceLocalAddress local = localAddress(QStringLiteral("127.0.0.1"));
        XMPP::IceExternalAddress external;
        external.base = local;
        external.addr = QHostAddress(QStringLiteral("192.0.2.7"));
        component.setLocalAddresses({ local });
        component.setExternalAddresses({ external });
        component.update();
        QVERIFY(complete.wait(2000));
        const auto list = candidatesOf(added);
        QCOMPARE(list.size(), 2);
        // The host candidate is reported first, and the one for the external address follows it.
        const IceComponent::Candidate reflexive = list.at(1);
        QCOMPARE(reflexive.info->type, XMPP::ServerReflexiveType);
        // This is type preference 100 with the highest local preference: 100 << 24 | 65535 << 8 |
        // 255.
        QCOMPARE(reflexive.info->priority, quint32(1694498815));
        // No server reports a port here, so the candidate takes the port of the host socket, as if
        // the NAT forwarded it unchanged.
        QCOMPARE(reflexive.info->addr, TransportAddress(external.addr, list.at(0).info->addr.port()));
        QCOMPARE(reflexive.info->base, list.at(0).info->addr);
        QCOMPARE(reflexive.info->related, list.at(0).info->addr);
        QVERIFY(reflexive.info->foundation != list.at(0).info->foundation);
        // The external address opens no socket of its own; it shares the host candidate's
        // transport.
        QCOMPARE(reflexive.iceTransport, list.at(0).iceTransport);
    }

    void withoutAddressesFinishesFromTheEventLoop()
    {
        IceComponent component(1);
        QSignalSpy localFinished(&component, &IceComponent::localFinished);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        component.update();
        // Even with nothing to gather, the signals must not come from inside update(), so a caller
        // may finish its own setup after the call. The same rule is checked for stop() below.
        QVERIFY(localFinished.isEmpty());
        QVERIFY(complete.wait(2000));
        QCOMPARE(localFinished.size(), 1);

        QSignalSpy stopped(&component, &IceComponent::stopped);
        component.stop();
        QVERIFY(stopped.isEmpty());
        QVERIFY(stopped.wait(2000));
    }

    void stopRemovesCandidatesAndReleasesSockets()
    {
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy removed(&component, &IceComponent::candidateRemoved);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        component.setLocalAddresses({ localAddress(QStringLiteral("127.0.0.1")) });
        component.update();
        QVERIFY(complete.wait(2000));
        // The port has to be read before the stop, as the probe at the end needs it.
        const quint16 port = candidatesOf(added).at(0).info->addr.port();
        QSignalSpy stopped(&component, &IceComponent::stopped);
        component.stop();
        QVERIFY(stopped.wait(2000));
        // One candidate was added, so exactly one removal with the same id must have been reported
        // by the time stopped arrives.
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(0).value<IceComponent::Candidate>().id, 0);
        // The port is free again once the deferred deletion ran.
        QTRY_VERIFY([port]() {
            QUdpSocket probe;
            return probe.bind(QHostAddress::LocalHost, port);
        }());
    }

    void destroyingWithoutStopReleasesSockets()
    {
        quint16 port = 0;
        {
            IceComponent component(1);
            QSignalSpy added(&component, &IceComponent::candidateAdded);
            QSignalSpy complete(&component, &IceComponent::gatheringComplete);
            component.setLocalAddresses({ localAddress(QStringLiteral("127.0.0.1")) });
            component.update();
            QVERIFY(complete.wait(2000));
            // Copied out of the scope, because the component and the spy are gone when the port is
            // probed.
            port = candidatesOf(added).at(0).info->addr.port();
        }
        QTRY_VERIFY([port]() {
            QUdpSocket probe;
            return probe.bind(QHostAddress::LocalHost, port);
        }());
    }

    void usesLentSocketsAndGivesThemBack()
    {
        quint16 port = 0;
        {
            QUdpSocket probe;
            // Binding to port 0 lets the system pick a free port. The probe closes at the end of
            // its scope, so that the reserver can bind the same number.
            QVERIFY(probe.bind(QHostAddress::LocalHost, 0));
            port = probe.localPort();
        }
        // Declared before the component, so it is destroyed after it; the component keeps a
        // pointer to it.
        XMPP::UdpPortReserver reserver;
        reserver.setAddresses({ QHostAddress(QHostAddress::LocalHost) });
        reserver.setPorts(port, 1);
        QObject agent;
        QList<QUdpSocket *> lent = reserver.acquireSockets(1, &agent);
        QCOMPARE(lent.size(), 1);

        IceComponent component(1);
        component.setPortReserver(&reserver);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        component.setLocalAddresses({ localAddress(QStringLiteral("127.0.0.1")) });
        // The component takes the sockets it uses out of the caller's list. An empty list
        // afterwards shows that it accepted the lent one.
        component.update(&lent);
        QVERIFY(lent.isEmpty());
        QVERIFY(complete.wait(2000));
        // The candidate must have the lent socket's port and not a random one.
        QCOMPARE(candidatesOf(added).at(0).info->addr.port(), port);

        QSignalSpy stopped(&component, &IceComponent::stopped);
        component.stop();
        QVERIFY(stopped.wait(2000));
        // Back with the reserver, the port can be lent again.
        const QList<QUdpSocket *> again = reserver.acquireSockets(1, &agent);
        // This succeeds if the socket went back to the reserver at the stop; with a single
        // reserved port there is no other to lend.
        QCOMPARE(again.size(), 1);
        QCOMPARE(again.at(0)->localPort(), port);
    }

    void withoutStunBindNeitherStunNorTurnRuns()
    {
        QUdpSocket server;
        // A plain socket stands in for the server. It never answers, but a request sent to it
        // would stay pending and show up in the last check.
        QVERIFY(server.bind(QHostAddress::LocalHost, 0));
        const TransportAddress serverAddress(QHostAddress::LocalHost, server.localPort());
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        component.setLocalAddresses({ localAddress(QStringLiteral("127.0.0.1")) });
        component.setStunBindService(serverAddress);
        component.setStunRelayUdpService(serverAddress, QStringLiteral("alice"), QCA::SecureArray("secret"));
        // Both services are configured, and this one switch has to keep the relay from starting
        // too. What is left is the host candidate.
        component.setUseStunBind(false);
        component.update();
        QVERIFY(complete.wait(2000));
        QCOMPARE(added.size(), 1);
        QVERIFY(!server.hasPendingDatagrams());
    }

    void unbindableAddressIsSkipped()
    {
        IceComponent component(1);
        QSignalSpy added(&component, &IceComponent::candidateAdded);
        QSignalSpy complete(&component, &IceComponent::gatheringComplete);
        QSignalSpy lines(&component, &IceComponent::debugLine);
        component.setLocalAddresses(
            { localAddress(QStringLiteral("192.0.2.99")), localAddress(QStringLiteral("127.0.0.1")) });
        component.update();
        QVERIFY(complete.wait(2000));
        QCOMPARE(added.size(), 1);
        // The warning has to be the first debug line, with exactly this text.
        QCOMPARE(lines.at(0).at(0).toString(), QStringLiteral("Warning: unable to bind to random port."));
        // The address that could be used is the first one in use.
        QCOMPARE(candidatesOf(added).at(0).info->priority, quint32(2130706431));
    }

    void remotePeerReflexiveHasItsOwnFoundation()
    {
        // "%1" is a scope id here, not a placeholder. It names an interface of one machine, and
        // the candidate must drop it, as checked below.
        const TransportAddress from(QHostAddress(QStringLiteral("fe80::1%1")), 4000);
        // The priority is passed in ready made: 110 << 24 | 65535 << 8 | 254, the value for a
        // peer-reflexive candidate of component 2.
        const auto info = IceComponent::makeRemotePeerReflexive(2, from, 1862270974);
        QCOMPARE(info->type, XMPP::PeerReflexiveType);
        QCOMPARE(info->componentId, 2);
        // No local network belongs to a candidate of the remote side, which -1 expresses.
        QCOMPARE(info->network, -1);
        QVERIFY(info->addr.address().scopeId().isEmpty());
        QCOMPARE(info->addr.port(), quint16(4000));
        // The second call has the same component and address and still gets another foundation.
        QVERIFY(info->foundation != IceComponent::makeRemotePeerReflexive(2, from, 1)->foundation);
    }
};

KIVORA_TEST(IceComponentTest)

#include "tst_icecomponent.moc"
