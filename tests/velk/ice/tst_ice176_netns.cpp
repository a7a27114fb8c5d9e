#include "ice176.h"
#include "stuntimer.h"

#include <natnetns.h>
#include <testregistry.h>

#include <QtCore/QProcess>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

#include <sched.h>
#include <unistd.h>

using KivoraTest::NatNamespaces;
using namespace XMPP;

namespace {

// Moves a test clock along with real time, so that a lost check is sent again; the test
// still jumps it ahead where it waits for a long timer.
class ClockPump {
public:
    explicit ClockPump(StunClock *clock)
    {
        QObject::connect(&m_timer, &QTimer::timeout, clock, [clock] { clock->advance(50); });
        m_timer.start(50);
    }

private:
    QTimer m_timer;
};

// An agent with its debug lines and the datagrams it received.
class Agent : public QObject {
public:
    explicit Agent(const QHostAddress &address, StunClock *clock)
        : agent(new Ice176)
    {
        Ice176::LocalAddress local;
        local.addr = address;
        local.network = 0;
        agent->setLocalAddresses({ local });
        agent->setComponentCount(1);
        agent->setDebugLevel(1);
        agent->setClock(clock);
        connect(agent.get(), &Ice176::debugLine, this, [this](const QString &line) { lines.append(line); });
        connect(agent.get(), &Ice176::localCandidatesReady, this,
            [this](const QList<Ice176::Candidate> &list) { candidates += list; });
        connect(agent.get(), &Ice176::readyRead, this, [this](int i) {
            while (agent->hasPendingDatagrams(i))
                received.append(agent->readDatagram(i));
        });
    }

    int linesContaining(const QString &text) const { return int(lines.filter(text).size()); }

    std::unique_ptr<Ice176> agent;
    QStringList lines;
    QList<Ice176::Candidate> candidates;
    QList<QByteArray> received;
};

void link(Agent &a, Agent &b)
{
    QObject::connect(a.agent.get(), &Ice176::localCandidatesReady, b.agent.get(), &Ice176::addRemoteCandidates);
    QObject::connect(b.agent.get(), &Ice176::localCandidatesReady, a.agent.get(), &Ice176::addRemoteCandidates);
    QObject::connect(a.agent.get(), &Ice176::started, a.agent.get(), &Ice176::startChecks);
    QObject::connect(b.agent.get(), &Ice176::started, b.agent.get(), &Ice176::startChecks);
}

bool run(const QString &program, const QStringList &arguments)
{
    QProcess p;
    p.start(program, arguments);
    return p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

} // namespace

// The agent where addresses and paths are real: interfaces of a private namespace, and
// two hosts with a NAT router and coturn between them. Runs as root only.
class TestIce176Netns : public QObject {
    Q_OBJECT

    QCA::Initializer qca;
    QScopedPointer<NatNamespaces> nat;

    bool setUpNat(NatNamespaces::NatKind kind, QString *whyNot)
    {
        nat.reset(new NatNamespaces);
        return nat->start(kind, whyNot) && nat->enter(NatNamespaces::HostA);
    }

    TransportAddress turnServer() const
    {
        return TransportAddress(nat->address(NatNamespaces::Router), nat->turnPort());
    }

    // A in the NAT with STUN and TURN over UDP (and over TCP when asked), B outside.
    void configure(Agent &a, bool tcpRelay)
    {
        const QCA::SecureArray password(nat->turnPassword().toUtf8());
        a.agent->setStunBindService(turnServer().address(), turnServer().port());
        a.agent->setStunRelayUdpService(turnServer().address(), turnServer().port(), nat->turnUser(), password);
        if (tcpRelay)
            a.agent->setStunRelayTcpService(turnServer().address(), turnServer().port(), nat->turnUser(), password);
    }

    // B's sockets are made in B's namespace; everything else runs on this thread.
    void startBoth(Agent &a, Agent &b)
    {
        a.agent->start(Ice176::Initiator);
        QVERIFY(nat->runIn(NatNamespaces::HostB, [&] { b.agent->start(Ice176::Responder); }));
        a.agent->setRemoteCredentials(b.agent->localUfrag(), b.agent->localPassword());
        b.agent->setRemoteCredentials(a.agent->localUfrag(), a.agent->localPassword());
    }

private slots:
    void cleanup()
    {
        if (nat)
            nat->leave();
        nat.reset();
    }

    void discoversRunningInterfacesInScopeOrder()
    {
        if (geteuid() != 0)
            QSKIP("needs root for a network namespace");
        QStringList found;
        QString failure;
        // A thread of its own in a namespace of its own: the test's other namespaces stay as they are.
        std::unique_ptr<QThread> worker(QThread::create([&] {
            if (unshare(CLONE_NEWNET) != 0) {
                failure = QStringLiteral("unshare failed");
                return;
            }
            const QList<QStringList> commands = {
                { "link", "add", "kivd0", "type", "veth", "peer", "name", "kivp0" },
                { "link", "set", "kivd0", "addrgenmode", "none" },
                { "link", "set", "kivp0", "addrgenmode", "none" },
                { "addr", "add", "10.0.0.1/24", "dev", "kivd0" },
                { "-6", "addr", "add", "2001:db8::1/64", "dev", "kivd0", "nodad" },
                { "-6", "addr", "add", "fe80::1/64", "dev", "kivd0", "nodad" },
                { "addr", "add", "192.168.1.2/24", "dev", "kivd0" },
                { "link", "set", "kivd0", "up" },
                { "link", "set", "kivp0", "up" },
                { "link", "add", "VMnet8", "type", "veth", "peer", "name", "kivp8" },
                { "link", "set", "VMnet8", "addrgenmode", "none" },
                { "link", "set", "kivp8", "addrgenmode", "none" },
                { "addr", "add", "172.16.8.1/24", "dev", "VMnet8" },
                { "link", "set", "VMnet8", "up" },
                { "link", "set", "kivp8", "up" },
                // Up, but with its peer down it has no carrier: not running.
                { "link", "add", "kivd1", "type", "veth", "peer", "name", "kivp1" },
                { "link", "set", "kivd1", "addrgenmode", "none" },
                { "addr", "add", "172.16.9.1/24", "dev", "kivd1" },
                { "link", "set", "kivd1", "up" },
                { "link", "set", "lo", "up" },
            };
            for (const QStringList &command : commands)
                if (!run(QStringLiteral("ip"), command)) {
                    failure = QStringLiteral("ip ") + command.join(QLatin1Char(' ')) + QStringLiteral(" failed");
                    return;
                }
            for (const QHostAddress &address : Ice176::availableNetworkAddresses())
                found.append(address.toString());
        }));
        worker->start();
        QVERIFY(worker->wait(30000));
        if (failure.startsWith(QLatin1String("unshare")))
            QSKIP(qPrintable(failure));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(found,
            QStringList({ QStringLiteral("fe80::1%kivd0"), QStringLiteral("10.0.0.1"), QStringLiteral("192.168.1.2"),
                QStringLiteral("2001:db8::1") }));
    }

    void selectsTheRelayWhenTheDirectPathIsDropped()
    {
        QString why;
        if (!setUpNat(NatNamespaces::PortPreserving, &why))
            QSKIP(qPrintable(why));
        QVERIFY2(nat->dropDirectPath(&why), qPrintable(why));
        StunClock clock;
        ClockPump pump(&clock);
        Agent a(nat->address(NatNamespaces::HostA), &clock);
        Agent b(nat->address(NatNamespaces::HostB), &clock);
        configure(a, false);
        // Trickled: the host candidate at once, the others one by one as the servers answer.
        a.agent->setLocalFeatures(Ice176::TrickleFeature);
        QStringList announced;
        connect(a.agent.get(), &Ice176::localCandidatesReady, this, [&announced](const QList<Ice176::Candidate> &list) {
            QStringList types;
            for (const Ice176::Candidate &c : list)
                types.append(c.type);
            announced.append(types.join(QLatin1Char('+')));
        });
        connect(a.agent.get(), &Ice176::started, this, [&announced] { announced.append(QStringLiteral("started")); });
        connect(a.agent.get(), &Ice176::localGatheringComplete, this,
            [&announced] { announced.append(QStringLiteral("complete")); });
        link(a, b);
        QObject::connect(
            a.agent.get(), &Ice176::localGatheringComplete, b.agent.get(), &Ice176::setRemoteGatheringComplete);
        QSignalSpy finishedA(a.agent.get(), &Ice176::iceFinished);
        QSignalSpy finishedB(b.agent.get(), &Ice176::iceFinished);
        startBoth(a, b);
        QTRY_VERIFY_WITH_TIMEOUT(announced.contains(QStringLiteral("complete")), 20000);
        QCOMPARE(announced.size(), 5);
        QCOMPARE(announced.mid(0, 2), QStringList({ QStringLiteral("host"), QStringLiteral("started") }));
        QVERIFY(announced.mid(2, 2).contains(QStringLiteral("srflx")));
        QVERIFY(announced.mid(2, 2).contains(QStringLiteral("relay")));
        QCOMPARE(announced.last(), QStringLiteral("complete"));
        QTRY_VERIFY_WITH_TIMEOUT(a.linesContaining(QStringLiteral("insert to valid list")) > 0, 20000);
        clock.advance(3000);
        QVERIFY(finishedA.size() == 1 || finishedA.wait(15000));
        QVERIFY(finishedB.size() == 1 || finishedB.wait(15000));
        QVERIFY(a.linesContaining(QStringLiteral("selected pair: L:relay ")) > 0);
        const auto selected = a.agent->selectedLocalCandidates();
        QCOMPARE(selected.size(), 1);
        QCOMPARE(selected.first().ip, nat->address(NatNamespaces::Router));

        a.agent->writeDatagram(0, "through the relay");
        QTRY_COMPARE(b.received, QList<QByteArray>({ "through the relay" }));
        b.agent->writeDatagram(0, "and back");
        QTRY_COMPARE(a.received, QList<QByteArray>({ "and back" }));
        QVERIFY(nat->restoreDirectPath());
    }

    void peerLearnsAReflexiveCandidateBehindAPortChangingNat()
    {
        QString why;
        if (!setUpNat(NatNamespaces::PortChanging, &why))
            QSKIP(qPrintable(why));
        StunClock clock;
        ClockPump pump(&clock);
        Agent a(nat->address(NatNamespaces::HostA), &clock);
        Agent b(nat->address(NatNamespaces::HostB), &clock);
        a.agent->setStunBindService(turnServer().address(), turnServer().port());
        link(a, b);
        QSignalSpy finishedA(a.agent.get(), &Ice176::iceFinished);
        startBoth(a, b);
        QTRY_VERIFY_WITH_TIMEOUT(b.linesContaining(QStringLiteral("found NEW remote prflx!")) > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(a.linesContaining(QStringLiteral("insert to valid list")) > 0, 20000);
        clock.advance(3000);
        QVERIFY(finishedA.size() == 1 || finishedA.wait(15000));
        QVERIFY(a.linesContaining(QStringLiteral("selected pair: L:prflx ")) > 0);
        a.agent->writeDatagram(0, "through the NAT");
        QTRY_COMPARE(b.received, QList<QByteArray>({ "through the NAT" }));
        b.agent->writeDatagram(0, "and back");
        QTRY_COMPARE(a.received, QList<QByteArray>({ "and back" }));
    }

    void udpSelectionStopsTheTcpRelay()
    {
        QString why;
        if (!setUpNat(NatNamespaces::PortPreserving, &why))
            QSKIP(qPrintable(why));
        StunClock clock;
        ClockPump pump(&clock);
        Agent a(nat->address(NatNamespaces::HostA), &clock);
        Agent b(nat->address(NatNamespaces::HostB), &clock);
        configure(a, true);
        link(a, b);
        QSignalSpy finishedA(a.agent.get(), &Ice176::iceFinished);
        startBoth(a, b);
        QTRY_VERIFY_WITH_TIMEOUT(a.linesContaining(QStringLiteral("insert to valid list")) > 0, 20000);
        // The TCP relay of component 1 is the one with its local preference lowered by 1024.
        const Ice176::Candidate *tcpRelay = nullptr;
        for (const Ice176::Candidate &c : std::as_const(a.candidates))
            if (c.type == QLatin1String("relay") && c.priority == 16515071)
                tcpRelay = &c;
        QVERIFY(tcpRelay);
        const QString removed
            = QStringLiteral("candidate removed: %1;%2").arg(tcpRelay->ip.toString()).arg(tcpRelay->port);
        QCOMPARE(a.linesContaining(removed), 0);
        clock.advance(3000);
        QVERIFY(finishedA.size() == 1 || finishedA.wait(15000));
        QVERIFY(a.linesContaining(QStringLiteral("selected pair: L:relay ")) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(a.linesContaining(removed) == 1, 10000);
        a.agent->writeDatagram(0, "over UDP");
        QTRY_COMPARE(b.received, QList<QByteArray>({ "over UDP" }));
    }
};

KIVORA_TEST(TestIce176Netns)
#include "tst_ice176_netns.moc"
