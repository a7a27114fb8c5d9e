/*
 * Tests the ICE agent Ice176 and its check list at three levels: pairs built from hand-made
 * candidates, one agent facing raw UDP sockets that play the remote side, and two agents wired to
 * each other over loopback. Side wraps an agent and records its debug lines, signals, candidates
 * and datagrams. Many assertions count those debug lines, so rewording a log message can break a
 * test. Where long delays matter, a StunClock is advanced by hand while the sockets still run on
 * the real event loop. Two-agent tests set features and clock first, then call link, then
 * startBoth.
 */
#include "ice176.h"
#include "ice176_p.h"
#include "stunmessage.h"
#include "stuntimer.h"
#include "stuntypes.h"

#include <testregistry.h>

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QRegularExpression>
#include <QtCore/QThread>
#include <QtNetwork/QUdpSocket>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

namespace {

// Credentials of the peers played by raw sockets. The agent signs its checks with this password
// and puts this ufrag first in the username; requests going to the agent are signed with the
// agent's own password instead.
const QString remoteUfrag = QStringLiteral("Kivo");
const QString remotePassword = QStringLiteral("KivoraExampleOrgPass22");

QList<Ice176::LocalAddress> loopbackAddresses(const QStringList &texts)
{
    QList<Ice176::LocalAddress> out;
    for (const QString &text : texts) {
        Ice176::LocalAddress a;
        a.addr = QHostAddress(text);
        out.append(a);
    }
    return out;
}

// One agent with what it announced and said, for the test to look at.
class Side : public QObject {
public:
    // Applies the settings before the test calls start(). The tests that use a StunClock set it
    // between this constructor and start() too.
    Side(int components, int features, const QStringList &addresses = { QStringLiteral("127.0.0.1") })
        : agent(new Ice176)
    {
        agent->setLocalAddresses(loopbackAddresses(addresses));
        agent->setComponentCount(components);
        agent->setLocalFeatures(features);
        agent->setDebugLevel(2);
        connect(agent.get(), &Ice176::debugLine, this, [this](const QString &line) { lines.append(line); });
        connect(agent.get(), &Ice176::localCandidatesReady, this, [this](const QList<Ice176::Candidate> &list) {
            // The list keeps signals in the order they arrive, with their argument in the text:
            // two candidates in one signal give "candidates:2". Tests compare positions in it, so
            // each handler adds exactly one entry.
            events.append(QStringLiteral("candidates:%1").arg(list.size()));
            candidates += list;
        });
        connect(agent.get(), &Ice176::started, this, [this] { events.append(QStringLiteral("started")); });
        connect(agent.get(), &Ice176::localGatheringComplete, this,
            [this] { events.append(QStringLiteral("gatheringComplete")); });
        connect(agent.get(), &Ice176::componentReady, this,
            [this](int i) { events.append(QStringLiteral("componentReady:%1").arg(i)); });
        connect(agent.get(), &Ice176::iceFinished, this, [this] { events.append(QStringLiteral("iceFinished")); });
        connect(agent.get(), &Ice176::readyToSendMedia, this,
            [this] { events.append(QStringLiteral("readyToSendMedia")); });
        connect(agent.get(), &Ice176::readyRead, this, [this](int i) {
            // Empties the agent's queue on each signal. A test that wants datagrams to pile up, or
            // to be read elsewhere, has to disconnect this handler first.
            while (agent->hasPendingDatagrams(i))
                received[i].append(agent->readDatagram(i));
        });
    }

    // Counts lines, not occurrences: a line that holds the text twice counts once.
    int linesContaining(const QString &text) const
    {
        int n = 0;
        for (const QString &line : lines)
            n += line.contains(text) ? 1 : 0;
        return n;
    }

    std::unique_ptr<Ice176> agent;
    QStringList lines;
    QStringList events;
    QList<Ice176::Candidate> candidates;
    // Keyed by the component index of the data calls, which starts at 0, whereas
    // Candidate::component starts at 1. Data of component 1 is therefore found under 0.
    QHash<int, QList<QByteArray>> received;
};

// Two agents that trade everything directly, as two signalling peers would.
void link(Side &a, Side &b)
{
    // Must be in place before the agents start, or an early announcement would be lost. Features
    // and credentials do not travel this way: tests set the former, startBoth the latter.
    QObject::connect(a.agent.get(), &Ice176::localCandidatesReady, b.agent.get(), &Ice176::addRemoteCandidates);
    QObject::connect(b.agent.get(), &Ice176::localCandidatesReady, a.agent.get(), &Ice176::addRemoteCandidates);
    QObject::connect(
        a.agent.get(), &Ice176::localGatheringComplete, b.agent.get(), &Ice176::setRemoteGatheringComplete);
    QObject::connect(
        b.agent.get(), &Ice176::localGatheringComplete, a.agent.get(), &Ice176::setRemoteGatheringComplete);
    // Each agent begins its own checks as soon as it reports that it has started, so tests that
    // use link do not call startChecks themselves.
    QObject::connect(a.agent.get(), &Ice176::started, a.agent.get(), &Ice176::startChecks);
    QObject::connect(b.agent.get(), &Ice176::started, b.agent.get(), &Ice176::startChecks);
}

void startBoth(Side &a, Side &b)
{
    a.agent->start(Ice176::Initiator);
    b.agent->start(Ice176::Responder);
    // Read after both agents have started; each is given the ufrag and password of the other.
    a.agent->setRemoteCredentials(b.agent->localUfrag(), b.agent->localPassword());
    b.agent->setRemoteCredentials(a.agent->localUfrag(), a.agent->localPassword());
}

// The socket must already be bound, as its address and port are copied here. The default priority
// is the ICE value for a host candidate of component 1: 126 * 2^24 + 65535 * 2^8 + 255 =
// 2130706431.
Ice176::Candidate remoteHost(const QUdpSocket &socket, int component = 1, int priority = 2130706431)
{
    Ice176::Candidate c;
    c.component = component;
    c.foundation = QStringLiteral("kivora01");
    c.generation = 0;
    c.id = QStringLiteral("kivoracand");
    c.ip = socket.localAddress();
    c.port = socket.localPort();
    c.priority = priority;
    c.protocol = QStringLiteral("udp");
    c.type = QStringLiteral("host");
    c.network = 0;
    return c;
}

struct Datagram {
    QByteArray data;
    QHostAddress from;
    quint16 port = 0;
};

// Takes all that is waiting, which may be nothing. The datagrams are gone from the socket
// afterwards, so a condition that is evaluated repeatedly has to store what it drained.
QList<Datagram> drain(QUdpSocket &socket)
{
    QList<Datagram> out;
    while (socket.hasPendingDatagrams()) {
        Datagram d;
        d.data.resize(int(socket.pendingDatagramSize()));
        socket.readDatagram(d.data.data(), d.data.size(), &d.from, &d.port);
        out.append(d);
    }
    return out;
}

IceCandidateInfo::Ptr info(
    const QString &address, quint16 port, quint32 priority, int component = 1, IceCandidateType type = HostType)
{
    auto i = IceCandidateInfo::Ptr::create();
    i->type = type;
    i->addr = TransportAddress(QHostAddress(address), port);
    // The base is the address itself, as for a host candidate. A test that needs a reflexive
    // candidate sets the base afterwards.
    i->base = i->addr;
    i->priority = priority;
    i->componentId = component;
    // Built from the port, so candidates with different ports get different foundations: port 1000
    // gives "f1000".
    i->foundation = QStringLiteral("f%1").arg(port);
    return i;
}

} // namespace

class TestIce176 : public QObject {
    Q_OBJECT
private slots:
    // What the agents handed to deleteLater goes before the next test, not at exit.
    void cleanup() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
    void pairPriorityFollowsRoles_data();
    void pairPriorityFollowsRoles();
    void pairsAreNotFormedAcrossFamiliesOrFromRelayToLoopback();
    void checkListKeepsHundredPairsPerComponent();
    void checkListDropsTheWorsePairOnOneBase();

    void trickleAnnouncesThenConnectsTwoComponents();
    void withoutTrickleOneAnnouncementThenStarted();
    void checksCarryPriorityRoleAndUsername_data();
    void checksCarryPriorityRoleAndUsername();
    void checksArePacedTwentyMsApart();
    void reflectedCheckAndSwappedUsernameAreDropped();
    void stopsOnceAndFromTheEventLoop();
    void regularNominationWaitsAndLeadsTheChecks();
    void aggressiveNominationMarksEveryCheck();
    void mediaBeforeNominationNeedsBothSides_data();
    void mediaBeforeNominationNeedsBothSides();
    void patienceRunsFromTheLastStartChecks();
    void writesBeforeAValidPairAreDroppedUnreported();
    void receiveQueueIsBounded();
    void keepsCarryingDataAfterMovingToAnotherThread();
    void failedHighestValidPairHandsOverToTheNext();
};

void TestIce176::pairPriorityFollowsRoles_data()
{
    QTest::addColumn<bool>("controlling");
    QTest::addColumn<qint64>("priority");
    // The ICE formula is 2^32 * min(G, D) + 2 * max(G, D), plus 1 if G > D, with G the controlling
    // side's priority. The local side has 2 and the remote 1. As initiator G is 2, giving
    // 4294967296 + 4 + 1; as responder G is 1 and the last term drops out.
    QTest::newRow("initiator") << true << qint64(4294967301LL);
    QTest::newRow("responder") << false << qint64(4294967300LL);
}

void TestIce176::pairPriorityFollowsRoles()
{
    QFETCH(bool, controlling);
    QFETCH(qint64, priority);
    QCOMPARE(IceCheckList::pairPriority(2, 1, controlling), priority);
    // The same priorities through buildPair, which has to take the role into account in the same
    // way and join the foundations with the local one first.
    const auto pair = IceCheckList::buildPair(
        info("127.0.0.1", 1000, 2), info("127.0.0.1", 2000, 1), controlling, [](const QString &) {});
    QVERIFY(pair);
    QCOMPARE(pair->priority, priority);
    QCOMPARE(pair->state, int(CandidatePair::Frozen));
    QCOMPARE(pair->foundation, QStringLiteral("f1000f2000"));
}

void TestIce176::pairsAreNotFormedAcrossFamiliesOrFromRelayToLoopback()
{
    QStringList lines;
    const auto log = [&lines](const QString &line) {
        lines.append(line);
    };
    QVERIFY(!IceCheckList::buildPair(info("192.0.2.1", 1000, 2), info("2001:db8::1", 2000, 1), true, log));
    QVERIFY(
        !IceCheckList::buildPair(info("192.0.2.1", 1000, 2, 1, RelayedType), info("127.0.0.1", 2000, 1), true, log));
    // Candidates of different components are refused too, but without a log line, which is why
    // three refusals leave two lines.
    QVERIFY(!IceCheckList::buildPair(info("192.0.2.1", 1000, 2, 1), info("192.0.2.2", 2000, 1, 2), true, log));
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.at(0).endsWith(QLatin1String("(protocol mismatch)")));
    QVERIFY(lines.at(1).endsWith(QLatin1String("(relay to localhost)")));
    // A relay towards a real address is fine.
    QVERIFY(IceCheckList::buildPair(info("192.0.2.1", 1000, 2, 1, RelayedType), info("192.0.2.9", 2000, 1), true, log));
    // So is a relay that itself relays on loopback, as a TURN server on this host does.
    QVERIFY(IceCheckList::buildPair(info("127.0.0.1", 1000, 2, 1, RelayedType), info("127.0.0.1", 2000, 1), true, log));
    QCOMPARE(lines.size(), 2);
}

void TestIce176::checkListKeepsHundredPairsPerComponent()
{
    QList<CandidatePair::Ptr> list;
    QList<CandidatePair::Ptr> pairs;
    // Local priorities rise with n and each port is new, so no two pairs share a base and none is
    // dropped as redundant. The remote priority of 1000 is always the smaller one, so the pair
    // priority grows by 2 with each step.
    for (int n = 0; n < 400; ++n) {
        const int component = 1 + n % 3;
        pairs.append(IceCheckList::buildPair(info("192.0.2.1", quint16(1000 + n), quint32(5000 + n), component),
            info("192.0.2.2", 2000, 1000, component), true, [](const QString &) {}));
    }
    // Three components at a hundred pairs each allow 300 of the 400. Those kept are n = 100 to
    // 399, on ports 1100 to 1399, which is also 100 for each component.
    IceCheckList::addPairs(&list, pairs, 3, [](const QString &) {});
    QCOMPARE(list.size(), 300);
    // The 300 best are kept, best first.
    QCOMPARE(list.first()->local->addr.port(), quint16(1399));
    QCOMPARE(list.last()->local->addr.port(), quint16(1100));
}

void TestIce176::checkListDropsTheWorsePairOnOneBase()
{
    auto host = info("192.0.2.1", 1000, 2130706431);
    auto reflexive = info("203.0.113.1", 5000, 1694498815, 1, ServerReflexiveType);
    // A reflexive candidate is sent from its host's socket, so with the same remote both pairs
    // would send the same check. Only the better one may stay.
    reflexive->base = host->addr;
    auto remote = info("198.51.100.1", 2000, 2130706431);
    // Both pairs of this kind have priority 7 on either side, so only the component can order
    // them.
    auto equalOfTwo = info("198.51.100.1", 3000, 7, 2);
    auto equalOfOne = info("198.51.100.1", 3001, 7, 1);
    QList<CandidatePair::Ptr> list;
    const auto noLog = [](const QString &) {
    };
    // The worse pair of each kind is passed first, so the expected result cannot come from
    // insertion order. Four pairs go in and three remain.
    IceCheckList::addPairs(&list,
        { IceCheckList::buildPair(reflexive, remote, true, noLog), IceCheckList::buildPair(host, remote, true, noLog),
            IceCheckList::buildPair(info("192.0.2.1", 1001, 7, 2), equalOfTwo, true, noLog),
            IceCheckList::buildPair(info("192.0.2.1", 1002, 7, 1), equalOfOne, true, noLog) },
        2, noLog);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list.at(0)->local, host);
    // Equal priorities: the lower component first.
    QCOMPARE(list.at(1)->local->componentId, 1);
    QCOMPARE(list.at(2)->local->componentId, 2);
}

void TestIce176::trickleAnnouncesThenConnectsTwoComponents()
{
    const int features = Ice176::TrickleFeature | Ice176::DataBeforeNominationFeature;
    Side a(2, features);
    Side b(2, features);
    // Each agent has to be told what the other supports, since link carries no features.
    a.agent->setRemoteFeatures(features);
    b.agent->setRemoteFeatures(features);
    link(a, b);
    startBoth(a, b);

    QTRY_VERIFY(a.events.contains(QStringLiteral("gatheringComplete")));
    // Looks at the first three entries only, because checks may already have added more by now.
    // With one address and two components, both candidates come in a single announcement.
    QCOMPARE(a.events.mid(0, 3),
        QStringList(
            { QStringLiteral("candidates:2"), QStringLiteral("started"), QStringLiteral("gatheringComplete") }));
    QCOMPARE(a.candidates.size(), 2);
    const Ice176::Candidate &host = a.candidates.first();
    QCOMPARE(host.component, 1);
    QCOMPARE(host.priority, 2130706431);
    QCOMPARE(host.type, QStringLiteral("host"));
    QCOMPARE(host.protocol, QStringLiteral("udp"));
    QCOMPARE(host.generation, 0);
    // A host candidate has no related address; -1 and a null address stand for that.
    QCOMPARE(host.rel_port, -1);
    QVERIFY(host.rel_addr.isNull());
    QCOMPARE(host.rem_port, -1);
    QCOMPARE(host.foundation.size(), 8);
    QCOMPARE(host.id.size(), 10);
    QVERIFY(host.id != a.candidates.at(1).id);
    // The last term of the priority is 256 minus the component, so component 2 has 254 where
    // component 1 has 255.
    QCOMPARE(a.candidates.at(1).priority, 2130706430);

    // Valid pairs on both components make media possible before nomination.
    QTRY_VERIFY(a.agent->canSendMedia());
    QTRY_VERIFY(b.agent->canSendMedia());
    // Media is possible while nomination is still pending. This test runs in real time, so
    // reaching this line depends on the nomination delay, which the clock-driven tests put at 3000
    // ms.
    QVERIFY(!a.events.contains(QStringLiteral("iceFinished")));
    QTRY_VERIFY_WITH_TIMEOUT(a.events.contains(QStringLiteral("iceFinished")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(b.events.contains(QStringLiteral("iceFinished")), 10000);
    // Both components are ready before the end, in whichever order a busy machine
    // nominates them, and nothing comes after it.
    for (Side *side : { &a, &b }) {
        const int finished = int(side->events.indexOf(QStringLiteral("iceFinished")));
        QCOMPARE(finished, side->events.size() - 1);
        const QStringList before = side->events.mid(0, finished);
        QVERIFY(before.contains(QStringLiteral("componentReady:0")));
        QVERIFY(before.contains(QStringLiteral("componentReady:1")));
    }
    QCOMPARE(a.agent->selectedLocalCandidates().size(), 2);

    // In batches, so the loopback socket buffers never overflow.
    for (int batch = 0; batch < 10; ++batch) {
        // Each payload is a unique number: component 1, batch 3, n = 7 sends 10307. Within a
        // component the numbers rise by one, so position and content can be compared afterwards.
        for (int n = 0; n < 100; ++n)
            for (int component = 0; component < 2; ++component)
                a.agent->writeDatagram(component, QByteArray::number(component * 10000 + batch * 100 + n));
        QTRY_COMPARE(b.received.value(1).size(), (batch + 1) * 100);
        QTRY_COMPARE(b.received.value(0).size(), (batch + 1) * 100);
    }
    // Shows that nothing was lost, repeated, reordered or delivered to the other component.
    for (int component = 0; component < 2; ++component)
        for (int n = 0; n < 1000; ++n)
            QCOMPARE(b.received.value(component).at(n), QByteArray::number(component * 10000 + n));
    b.agent->writeDatagram(1, "back");
    QTRY_COMPARE(a.received.value(1), QList<QByteArray>({ "back" }));

    QSignalSpy stopped(a.agent.get(), &Ice176::stopped);
    a.agent->stop();
    // The second call comes before the first has been reported, and must not lead to a second
    // stopped signal.
    a.agent->stop();
    QVERIFY(stopped.wait());
    QCOMPARE(stopped.size(), 1);
    QVERIFY(a.agent->isStopped());
}

void TestIce176::withoutTrickleOneAnnouncementThenStarted()
{
    // Two addresses times two components make the four candidates expected in one announcement.
    Side a(2, 0, { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2") });
    a.agent->start(Ice176::Initiator);
    QTRY_VERIFY(a.events.contains(QStringLiteral("started")));
    // Compares the whole list: without trickling, started follows the announcement directly and
    // nothing else is reported.
    QCOMPARE(a.events, QStringList({ QStringLiteral("candidates:4"), QStringLiteral("started") }));
    QVERIFY(a.agent->isLocalGatheringComplete());
    QTRY_COMPARE(a.linesContaining(QStringLiteral("candidate added")), 4);
    // The state says that gathering is complete, yet the signal for it belongs to trickling and
    // stays away.
    QVERIFY(!a.events.contains(QStringLiteral("gatheringComplete")));
}

void TestIce176::checksCarryPriorityRoleAndUsername_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<quint16>("roleAttribute");
    QTest::newRow("initiator") << int(Ice176::Initiator) << quint16(StunCodec::ICE_CONTROLLING);
    QTest::newRow("responder") << int(Ice176::Responder) << quint16(StunCodec::ICE_CONTROLLED);
}

void TestIce176::checksCarryPriorityRoleAndUsername()
{
    QFETCH(int, mode);
    QFETCH(quint16, roleAttribute);
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    Side a(1, 0);
    a.agent->start(Ice176::Mode(mode));
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{4}$")).match(a.agent->localUfrag()).hasMatch());
    QVERIFY(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{22}$")).match(a.agent->localPassword()).hasMatch());
    a.agent->setRemoteCredentials(remoteUfrag, remotePassword);
    QTRY_VERIFY(a.events.contains(QStringLiteral("started")));
    // There is no link here, so the test hands over the candidate and starts the checks itself.
    a.agent->addRemoteCandidates({ remoteHost(peer) });
    a.agent->startChecks();

    QTRY_VERIFY(peer.hasPendingDatagrams());
    const QList<Datagram> got = drain(peer);
    QVERIFY(!got.isEmpty());
    StunMessage::DecodeResult result;
    // Decoding also verifies fingerprint and integrity. A check is signed with the password of the
    // side that receives it, so the key is the remote one.
    const StunMessage check = StunMessage::decode(got.first().data, &result,
        StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, remotePassword.toUtf8());
    QCOMPARE(result, StunMessage::DecodeOk);
    QCOMPARE(check.messageClass(), StunMessage::Request);
    QCOMPARE(check.method(), quint16(StunCodec::Binding));
    quint32 priority = 0;
    QVERIFY(StunCodec::parseU32Value(check.attributeValue(StunCodec::PRIORITY), &priority));
    // A check carries the priority its sender would have as a peer-reflexive candidate, with type
    // preference 110 instead of 126: 110 * 2^24 + 65535 * 2^8 + 255 = 1862270975.
    QCOMPARE(priority, 1862270975u);
    // Starts at 1, so that the zero expected below must have come from the message.
    quint64 tieBreaker = 1;
    QVERIFY(StunCodec::parseU64Value(check.attributeValue(roleAttribute), &tieBreaker));
    QCOMPARE(tieBreaker, quint64(0));
    // Without aggressive nomination a first check must not nominate, whichever role the agent has.
    QCOMPARE(check.hasAttribute(StunCodec::USE_CANDIDATE), false);
    QString user;
    QVERIFY(StunCodec::parseStringValue(check.attributeValue(StunCodec::USERNAME), &user));
    // The receiver's ufrag comes first, so this reads "Kivo:" followed by the agent's own.
    QCOMPARE(user, remoteUfrag + QLatin1Char(':') + a.agent->localUfrag());
}

void TestIce176::checksArePacedTwentyMsApart()
{
    std::vector<std::unique_ptr<QUdpSocket>> peers;
    QList<Ice176::Candidate> remotes;
    for (int n = 0; n < 5; ++n) {
        peers.push_back(std::make_unique<QUdpSocket>());
        QVERIFY(peers.back()->bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
        // Priorities fall with n, so the checks are expected in the order of the peers, which the
        // loop at the end relies on.
        remotes.append(remoteHost(*peers.back(), 1, 2130706431 - n));
    }
    Side a(1, 0);
    a.agent->start(Ice176::Initiator);
    a.agent->setRemoteCredentials(remoteUfrag, remotePassword);
    QTRY_VERIFY(a.events.contains(QStringLiteral("started")));
    a.agent->addRemoteCandidates(remotes);

    // When each pair's first check left, read from the agent's own send lines.
    QElapsedTimer clock;
    QHash<QString, qint64> firstSent;
    QStringList order;
    // Keyed by the whole line, so a repeated line for the same pair does not overwrite the time of
    // its first check.
    connect(a.agent.get(), &Ice176::debugLine, this, [&](const QString &line) {
        if (!line.startsWith(QLatin1String("send connectivity check for pair ")) || firstSent.contains(line))
            return;
        firstSent.insert(line, clock.elapsed());
        order.append(line);
    });
    int arrived = 0;
    for (auto &peer : peers)
        connect(peer.get(), &QUdpSocket::readyRead, this, [&arrived, socket = peer.get()] {
            if (!drain(*socket).isEmpty())
                ++arrived;
        });
    // Started before the checks, because the handler above reads the elapsed time with each new
    // line.
    clock.start();
    a.agent->startChecks();
    QTRY_COMPARE(order.size(), 5);
    QTRY_VERIFY(arrived >= 5);
    for (int n = 1; n < 5; ++n) {
        // Highest priority first, one check per tick.
        QVERIFY(order.at(n).contains(QStringLiteral(":%1 ").arg(peers[size_t(n)]->localPort())));
        const qint64 gap = firstSent.value(order.at(n)) - firstSent.value(order.at(n - 1));
        // Allows one millisecond less than the 20 ms tick. There is no upper bound, so a busy
        // machine that stretches the gaps does not fail the test.
        QVERIFY2(gap >= 19, qPrintable(QStringLiteral("%1 ms between checks %2 and %3").arg(gap).arg(n - 1).arg(n)));
    }
}

void TestIce176::reflectedCheckAndSwappedUsernameAreDropped()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    Side a(1, 0);
    a.agent->start(Ice176::Initiator);
    a.agent->setRemoteCredentials(remoteUfrag, remotePassword);
    QTRY_VERIFY(a.events.contains(QStringLiteral("started")));
    const Ice176::Candidate local = a.candidates.first();
    a.agent->addRemoteCandidates({ remoteHost(peer) });
    a.agent->startChecks();
    QTRY_VERIFY(peer.hasPendingDatagrams());
    const Datagram check = drain(peer).first();

    // Our own check sent back at us.
    peer.writeDatagram(check.data, check.from, check.port);
    QTRY_COMPARE(a.linesContaining(QStringLiteral("unexpected stun packet (loopback?), skipping.")), 1);

    // Builds a check as a real peer would send it: signed with the agent's password and in the
    // controlled role, since the agent is the initiator. The first byte of the id lets the test
    // tell which request an answer belongs to.
    const auto request = [&](const QString &username, quint8 firstIdByte) {
        StunMessage m;
        m.setMessageClass(StunMessage::Request);
        m.setMethod(StunCodec::Binding);
        const quint8 magic[4] = { 0x21, 0x12, 0xA4, 0x42 };
        quint8 id[12] = { firstIdByte, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };
        m.setMagic(magic);
        m.setId(id);
        m.appendAttribute(StunCodec::USERNAME, StunCodec::makeStringValue(username));
        m.appendAttribute(StunCodec::PRIORITY, StunCodec::makeU32Value(1862270975));
        m.appendAttribute(StunCodec::ICE_CONTROLLED, StunCodec::makeU64Value(0));
        return m.encode(
            StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, a.agent->localPassword().toUtf8());
    };
    // This is the order the agent uses when it sends. For a message it receives, its own ufrag has
    // to come first, so the request is dropped although its signature is right.
    peer.writeDatagram(
        request(remoteUfrag + QLatin1Char(':') + a.agent->localUfrag(), 0xAA), local.ip, quint16(local.port));
    peer.writeDatagram(
        request(a.agent->localUfrag() + QLatin1Char(':') + remoteUfrag, 0xBB), local.ip, quint16(local.port));
    QTRY_COMPARE(a.linesContaining(QStringLiteral("is wrong.  it should be [")), 1);

    // Only the request with the right order is answered.
    QList<StunMessage> answers;
    // The answers are kept outside the lambda, because QTRY_VERIFY calls it again after success
    // and the socket is empty by then. The agent's own checks arrive here as well, so only success
    // responses are taken.
    QTRY_VERIFY([&] {
        for (const Datagram &d : drain(peer)) {
            const StunMessage m = StunMessage::decode(d.data);
            if (m.messageClass() == StunMessage::SuccessResponse)
                answers.append(m);
        }
        return !answers.isEmpty();
    }());
    QCOMPARE(answers.size(), 1);
    QCOMPARE(answers.first().id()[0], quint8(0xBB));
    TransportAddress mapped;
    // The address is XORed with the magic and the id of the message, so both are needed to read
    // it. It must be the address the peer sent from.
    QVERIFY(StunCodec::parseXorAddressValue(answers.first().attributeValue(StunCodec::XOR_MAPPED_ADDRESS),
        answers.first().magic(), answers.first().id(), &mapped));
    QCOMPARE(mapped, TransportAddress(peer.localAddress(), peer.localPort()));
    // The source is a known candidate: nothing new is learnt.
    QCOMPARE(a.linesContaining(QStringLiteral("found NEW remote prflx!")), 0);

    // A stranger with the right credentials becomes one peer-reflexive candidate, however often it asks.
    QUdpSocket stranger;
    QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    const QByteArray fromStranger = request(a.agent->localUfrag() + QLatin1Char(':') + remoteUfrag, 0xCC);
    stranger.writeDatagram(fromStranger, local.ip, quint16(local.port));
    stranger.writeDatagram(fromStranger, local.ip, quint16(local.port));
    // Waits until both copies have been handled; otherwise a single new candidate might only mean
    // that the second copy was still on its way.
    QTRY_COMPARE(
        a.linesContaining(
            QStringLiteral("received validated request or indication from 127.0.0.1:%1").arg(stranger.localPort())),
        2);
    QCOMPARE(a.linesContaining(QStringLiteral("found NEW remote prflx! 127.0.0.1:%1").arg(stranger.localPort())), 1);
}

void TestIce176::stopsOnceAndFromTheEventLoop()
{
    // With no components there is nothing to gather, so the list of events can stay empty to the
    // end.
    Side a(0, 0);
    QSignalSpy stopped(a.agent.get(), &Ice176::stopped);
    a.agent->start(Ice176::Initiator);
    a.agent->stop();
    // The signal must not be emitted from inside stop(), so a caller can finish its own work
    // before it is told.
    QCOMPARE(stopped.size(), 0);
    a.agent->stop();
    QVERIFY(stopped.wait());
    QCOMPARE(stopped.size(), 1);
    QVERIFY(a.agent->isStopped());
    QVERIFY(a.events.isEmpty());
}

void TestIce176::regularNominationWaitsAndLeadsTheChecks()
{
    // Declared before the agents, which hold a pointer to it, so that it is destroyed after them.
    StunClock clock;
    const QStringList addresses = { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2") };
    Side a(1, Ice176::TrickleFeature, addresses);
    Side b(1, Ice176::TrickleFeature, addresses);
    a.agent->setClock(&clock);
    b.agent->setClock(&clock);
    link(a, b);
    startBoth(a, b);
    // Sockets still run in real time while the clock stands at zero, so the pairs become valid but
    // the nomination delay cannot pass.
    QTRY_VERIFY(a.linesContaining(QStringLiteral("insert to valid list")) > 0);
    // One millisecond short of the 3000 ms delay; the single step further down completes it. This
    // fails for a shorter delay as well as for a longer one.
    clock.advance(2999);
    QCOMPARE(a.linesContaining(QStringLiteral("Nominating valid pair")), 0);
    const int sentBefore = a.linesContaining(QStringLiteral("send connectivity check"));
    clock.advance(1);
    QCOMPARE(a.linesContaining(QStringLiteral("Nominating valid pair")), 1);
    QTRY_VERIFY(a.events.contains(QStringLiteral("iceFinished")));
    // The next check out was the nominating one.
    QStringList sent;
    for (const QString &line : std::as_const(a.lines))
        if (line.startsWith(QLatin1String("send connectivity check")))
            sent.append(line);
    // The index counts from zero, so the entry at sentBefore is the first check after those
    // counted. If none was sent, value() gives an empty string and the test fails without reading
    // out of range.
    QVERIFY(sent.value(sentBefore).endsWith(QLatin1String(" (nominating)")));
    // The controlled side selects at once on USE-CANDIDATE for its succeeded pair.
    QTRY_VERIFY(b.events.contains(QStringLiteral("iceFinished")));
    QVERIFY(b.agent->canSendMedia());
    QCOMPARE(a.agent->selectedLocalCandidates().first().ip, QHostAddress(QStringLiteral("127.0.0.1")));
}

void TestIce176::aggressiveNominationMarksEveryCheck()
{
    StunClock clock;
    Side a(1, Ice176::AggressiveNominationFeature, { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2") });
    Side b(1, 0, { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2") });
    // Only the initiator nominates aggressively, and the other side has to be told so.
    b.agent->setRemoteFeatures(Ice176::AggressiveNominationFeature);
    a.agent->setClock(&clock);
    b.agent->setClock(&clock);
    link(a, b);
    startBoth(a, b);
    QTRY_VERIFY(a.linesContaining(QStringLiteral("check success")) > 0);
    QTRY_VERIFY(b.linesContaining(QStringLiteral("insert to valid list")) > 0);
    // With aggressive nomination media may flow after the first success, although the agent does
    // not report the end until the 3000 ms are over.
    QVERIFY(a.agent->canSendMedia());
    QVERIFY(!a.events.contains(QStringLiteral("iceFinished")));
    const int sent = a.linesContaining(QStringLiteral("send connectivity check"));
    // Keeps the comparison below from passing with zero on both sides.
    QVERIFY(sent >= 1);
    QCOMPARE(a.linesContaining(QStringLiteral(" (nominating)")), sent);
    clock.advance(3000);
    QTRY_VERIFY(a.events.contains(QStringLiteral("iceFinished")));
    QTRY_VERIFY(b.events.contains(QStringLiteral("iceFinished")));
}

void TestIce176::mediaBeforeNominationNeedsBothSides_data()
{
    QTest::addColumn<bool>("remoteToo");
    QTest::newRow("both sides") << true;
    QTest::newRow("one side") << false;
}

void TestIce176::mediaBeforeNominationNeedsBothSides()
{
    QFETCH(bool, remoteToo);
    StunClock clock;
    Side a(1, Ice176::DataBeforeNominationFeature);
    Side b(1, remoteToo ? Ice176::DataBeforeNominationFeature : 0);
    // In the second row a supports early media itself but learns that b does not, and this has to
    // be enough to hold it back.
    a.agent->setRemoteFeatures(remoteToo ? Ice176::DataBeforeNominationFeature : 0);
    b.agent->setRemoteFeatures(Ice176::DataBeforeNominationFeature);
    a.agent->setClock(&clock);
    b.agent->setClock(&clock);
    link(a, b);
    startBoth(a, b);
    QTRY_VERIFY(a.linesContaining(QStringLiteral("insert to valid list")) > 0);
    // A valid pair already exists here, so in the second row false means that media is withheld in
    // spite of it. After nomination both rows allow it.
    QTRY_COMPARE(a.agent->canSendMedia(), remoteToo);
    QCOMPARE(a.events.contains(QStringLiteral("readyToSendMedia")), remoteToo);
    clock.advance(3000);
    QTRY_VERIFY(a.events.contains(QStringLiteral("iceFinished")));
    QVERIFY(a.agent->canSendMedia());
    if (remoteToo)
        QVERIFY(a.events.indexOf(QStringLiteral("readyToSendMedia")) < a.events.indexOf(QStringLiteral("iceFinished")));
}

void TestIce176::patienceRunsFromTheLastStartChecks()
{
    StunClock clock;
    Side a(1, 0);
    a.agent->setClock(&clock);
    QSignalSpy errors(a.agent.get(), &Ice176::error);
    a.agent->start(Ice176::Initiator);
    QTRY_VERIFY(a.events.contains(QStringLiteral("started")));
    a.agent->startChecks();
    // 20000 ms pass before the restart and 29999 after it, 49999 in all, and still no error. Had
    // the 30000 ms run from the first call, the error would have come during the second wait.
    clock.advance(20000);
    a.agent->startChecks();
    clock.advance(29999);
    QCOMPARE(errors.size(), 0);
    clock.advance(1);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().first().value<Ice176::Error>(), Ice176::ErrorGeneric);
    QCOMPARE(a.linesContaining(QStringLiteral("Patiently Awaiting Connectivity timeout")), 1);
    QSignalSpy stopped(a.agent.get(), &Ice176::stopped);
    // The agent may have stopped before this spy existed, in which case waiting for the signal
    // would time out; so the state is asked first.
    QVERIFY(a.agent->isStopped() || stopped.wait());
}

void TestIce176::writesBeforeAValidPairAreDroppedUnreported()
{
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    Side a(1, 0);
    QSignalSpy written(a.agent.get(), &Ice176::datagramsWritten);
    a.agent->start(Ice176::Initiator);
    QTRY_VERIFY(a.events.contains(QStringLiteral("started")));
    // The remote candidate is known but startChecks is not called, so no pair can become valid.
    a.agent->addRemoteCandidates({ remoteHost(peer) });
    a.agent->writeDatagram(0, "too early");
    // An index that does not exist is ignored without a log line, so the count below stays at one.
    // Reading from such an index gives nothing either.
    a.agent->writeDatagram(5, "no such component");
    QCOMPARE(a.linesContaining(QStringLiteral("An attempt to write to an ICE component w/o valid sockets")), 1);
    QVERIFY(a.agent->readDatagram(5).isEmpty());
    QVERIFY(!a.agent->hasPendingDatagrams(-1));
    // The reports are queued: let the event loop deliver any there would be.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(written.size(), 0);
}

void TestIce176::receiveQueueIsBounded()
{
    StunClock clock;
    Side a(1, 0);
    Side b(1, 0);
    a.agent->setClock(&clock);
    b.agent->setClock(&clock);
    link(a, b);
    startBoth(a, b);
    QTRY_VERIFY(a.linesContaining(QStringLiteral("insert to valid list")) > 0);
    QTRY_VERIFY(b.linesContaining(QStringLiteral("insert to valid list")) > 0);
    // b does not read: only the newest datagrams stay.
    disconnect(b.agent.get(), &Ice176::readyRead, nullptr, nullptr);
    // Created after the disconnect, which removes all receivers of the signal and would have
    // removed the spy too.
    QSignalSpy arrived(b.agent.get(), &Ice176::readyRead);
    const int limit = iceReceiveQueueLimit;
    // The loop waits after each hundredth write, so the last datagram is waited for only when this
    // total is a multiple of 100.
    const int total = limit + 104;
    for (int n = 0; n < total; ++n) {
        a.agent->writeDatagram(0, QByteArray::number(n));
        // Keeps the number of unread datagrams small enough for the socket buffers. It also
        // expects one readyRead for each datagram, even once the queue is full.
        if (n % 100 == 99)
            QTRY_COMPARE(arrived.size(), n + 1);
    }
    int count = 0;
    QByteArray first;
    while (b.agent->hasPendingDatagrams(0)) {
        const QByteArray d = b.agent->readDatagram(0);
        if (count == 0)
            first = d;
        ++count;
    }
    QCOMPARE(count, limit);
    // The oldest 104 are gone, so the first one left carries the number 104.
    QCOMPARE(first, QByteArray::number(total - limit));
}

void TestIce176::keepsCarryingDataAfterMovingToAnotherThread()
{
    StunClock clock;
    const int features = Ice176::DataBeforeNominationFeature;
    Side a(1, features);
    Side b(1, features);
    a.agent->setRemoteFeatures(features);
    b.agent->setRemoteFeatures(features);
    a.agent->setClock(&clock);
    b.agent->setClock(&clock);
    link(a, b);
    startBoth(a, b);
    QTRY_VERIFY(a.agent->canSendMedia());
    QTRY_VERIFY(b.agent->canSendMedia());

    // Moved in the middle of the run: before nomination, with the checks still paced.
    QThread media;
    media.start();
    Ice176 *moving = a.agent.get();
    // Side's handler would go on running in the test's thread and read from an agent that lives in
    // another one.
    disconnect(moving, &Ice176::readyRead, nullptr, nullptr);
    // A QObject can only be pushed to another thread from the one it lives in, so this is called
    // directly here, while the way back has to be invoked on the media thread.
    moving->changeThread(&media);
    QCOMPARE(moving->thread(), &media);
    QList<QByteArray> gotOnMedia;
    bool readOnMedia = true;
    // Read where the agent now lives, as the call code's media object does.
    connect(moving, &Ice176::readyRead, moving, [&, moving](int i) {
        // The agent is the context object, so this handler runs in the agent's thread. The results
        // are posted to the test object, which leaves the two variables to the test's thread
        // alone.
        const bool onMedia = QThread::currentThread() == moving->thread();
        while (moving->hasPendingDatagrams(i)) {
            const QByteArray datagram = moving->readDatagram(i);
            QMetaObject::invokeMethod(this, [&, datagram, onMedia] {
                gotOnMedia.append(datagram);
                readOnMedia = readOnMedia && onMedia;
            });
        }
    });
    int written = 0;
    connect(moving, &Ice176::datagramsWritten, this, [&written](int, int count) { written += count; });
    // Writing has to happen in the agent's thread, so the call is posted there.
    QMetaObject::invokeMethod(moving, [moving] { moving->writeDatagram(0, "from the media thread"); });
    QTRY_COMPARE(b.received.value(0), QList<QByteArray>({ "from the media thread" }));
    QTRY_COMPARE(written, 1);
    b.agent->writeDatagram(0, "to the media thread");
    QTRY_COMPARE(gotOnMedia, QList<QByteArray>({ "to the media thread" }));
    QVERIFY(readOnMedia);

    // Nomination still runs on the moved agent's timers.
    QMetaObject::invokeMethod(
        moving, [&clock] { clock.advance(3000); }, Qt::BlockingQueuedConnection);
    // Side still belongs to the test's thread, so the moved agent's signals reach its handlers
    // queued and the events are recorded as before.
    QTRY_VERIFY(a.events.contains(QStringLiteral("iceFinished")));
    QTRY_VERIFY(b.events.contains(QStringLiteral("iceFinished")));

    // Brings the agent home before its thread ends, so that it can be destroyed in the test's
    // thread. Blocking makes sure the move is done before quit().
    QMetaObject::invokeMethod(
        moving, [moving] { moving->changeThread(QCoreApplication::instance()->thread()); },
        Qt::BlockingQueuedConnection);
    media.quit();
    // A QThread must not be destroyed while it is running.
    media.wait();
}

void TestIce176::failedHighestValidPairHandsOverToTheNext()
{
    // The peer is a raw socket that answers each check as the test decides.
    QUdpSocket peer;
    QVERIFY(peer.bind(QHostAddress(QStringLiteral("127.0.0.1")), 0));
    StunClock clock;
    // Three local addresses and one remote candidate give three pairs, which the peer can tell
    // apart by the source address of their checks.
    Side a(1, 0, { QStringLiteral("127.0.0.1"), QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.3") });
    a.agent->setClock(&clock);
    // In the controlled role the agent does not nominate by itself, so advancing the clock cannot
    // select a pair.
    a.agent->start(Ice176::Responder);
    a.agent->setRemoteCredentials(remoteUfrag, remotePassword);
    QTRY_VERIFY(a.events.contains(QStringLiteral("started")));
    a.agent->addRemoteCandidates({ remoteHost(peer) });
    a.agent->startChecks();

    QHash<QString, Datagram> checks;
    // Keeps the first check from each source and goes on until all three have come. They are left
    // unanswered, so the test can settle them one by one.
    QTRY_VERIFY([&] {
        for (const Datagram &d : drain(peer))
            if (!checks.contains(d.from.toString()))
                checks.insert(d.from.toString(), d);
        return checks.size() == 3;
    }());
    // Answers the check that came from one address but reports the mapped address of another. With
    // the same address twice it is an ordinary answer.
    const auto answer = [&](const QString &from, const QString &mappedFrom) {
        const Datagram check = checks.value(from);
        const TransportAddress mapped(checks.value(mappedFrom).from, checks.value(mappedFrom).port);
        const StunMessage request = StunMessage::decode(check.data);
        StunMessage response;
        response.setMessageClass(StunMessage::SuccessResponse);
        response.setMethod(StunCodec::Binding);
        // The agent matches an answer to its check by the transaction id, so magic and id are
        // copied from the request.
        response.setMagic(request.magic());
        response.setId(request.id());
        response.appendAttribute(
            StunCodec::XOR_MAPPED_ADDRESS, StunCodec::makeXorAddressValue(mapped, request.magic(), request.id()));
        // A response is signed with the same password as the request it answers.
        peer.writeDatagram(
            response.encode(StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, remotePassword.toUtf8()),
            check.from, check.port);
    };
    // The lowest pair is valid first; then the answer to the middle one shows the mapping
    // of the best pair, whose own check is still running, so the best pair is valid too.
    answer(QStringLiteral("127.0.0.3"), QStringLiteral("127.0.0.3"));
    // Waits for the first answer to take effect before the second is sent, which fixes the order
    // in which the pairs become valid.
    QTRY_COMPARE(a.linesContaining(QStringLiteral("insert to valid list")), 1);
    answer(QStringLiteral("127.0.0.2"), QStringLiteral("127.0.0.1"));
    QTRY_COMPARE(a.linesContaining(QStringLiteral("insert to valid list")), 2);
    QVERIFY(a.lines.filter(QStringLiteral("insert to valid list")).last().contains(QLatin1String("127.0.0.1")));

    // The best pair's own check times out; the patience period is renewed on the way.
    clock.advance(29000);
    a.agent->startChecks();
    // The unanswered check has now run for 29000 + 11000 = 40000 ms, while the 30000 ms patience
    // has used only 11000 since its renewal. The check therefore fails without the agent giving
    // up.
    clock.advance(11000);
    QTRY_VERIFY(a.linesContaining(QStringLiteral("check failed for L:host 127.0.0.1")) > 0);
    a.agent->writeDatagram(0, "after the failure");
    // The condition keeps what it found: QTRY_VERIFY evaluates it once more at the end.
    QTRY_VERIFY([&] {
        // The agent's STUN messages arrive on the same socket, so the payload is picked out by its
        // content.
        for (const Datagram &d : drain(peer))
            if (d.data == "after the failure")
                checks.insert(QStringLiteral("data"), d);
        return checks.contains(QStringLiteral("data"));
    }());
    QCOMPARE(checks.value(QStringLiteral("data")).from, QHostAddress(QStringLiteral("127.0.0.3")));
}

KIVORA_TEST(TestIce176)
#include "tst_ice176.moc"
