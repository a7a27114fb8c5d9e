#include "ice176.h"
#include "stuntimer.h"

#include <nicepeer.h>
#include <testregistry.h>

#include <QtCore/QTimer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

using namespace XMPP;
using KivoraTest::NicePeer;

namespace {

// Moves a test clock along with real time, so that a lost check is sent again; the test
// still jumps it ahead where it waits for a long timer.
class ClockPump {
public:
    explicit ClockPump(StunClock *clock)
    {
        // The clock is the context object, so the connection ends when the clock is destroyed. A
        // tick needs a running event loop: test time moves while the test waits, not while plain
        // code runs between two waits.
        QObject::connect(&m_timer, &QTimer::timeout, clock, [clock] { clock->advance(50); });
        m_timer.start(50);
    }

private:
    QTimer m_timer;
};

// "<foundation> <component> UDP <priority> <ip> <port> typ <type> [raddr <ip> rport <port>]"
bool fromSdp(const QString &sdp, Ice176::Candidate *out)
{
    const QStringList f = sdp.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // Eight fields are the shortest valid line, one that ends with the type and has no raddr part.
    if (f.size() < 8 || f.at(6) != QLatin1String("typ"))
        return false;
    Ice176::Candidate c;
    c.foundation = f.at(0);
    c.component = f.at(1).toInt();
    c.protocol = f.at(2).toLower();
    // The text holds an unsigned number and the struct an int. A value above 2147483647 becomes
    // negative here, and toSdp casts it back to quint32, so the number survives the round trip.
    c.priority = int(f.at(3).toUInt());
    c.ip = QHostAddress(f.at(4));
    c.port = f.at(5).toInt();
    c.type = f.at(7);
    c.generation = 0;
    c.network = 0;
    c.id = QStringLiteral("nice%1").arg(c.port);
    for (int i = 8; i + 1 < f.size(); i += 2) {
        if (f.at(i) == QLatin1String("raddr"))
            c.rel_addr = QHostAddress(f.at(i + 1));
        else if (f.at(i) == QLatin1String("rport"))
            c.rel_port = f.at(i + 1).toInt();
    }
    *out = c;
    // The candidate has been stored by now even when the protocol is not UDP, so a caller has to
    // go by the return value.
    return c.protocol == QLatin1String("udp");
}

QString toSdp(const Ice176::Candidate &c)
{
    QString sdp = QStringLiteral("%1 %2 UDP %3 %4 %5 typ %6")
                      .arg(c.foundation)
                      .arg(c.component)
                      .arg(quint32(c.priority))
                      .arg(c.ip.toString())
                      .arg(c.port)
                      .arg(c.type);
    // A candidate without a related address, such as a host candidate, ends after its type.
    if (!c.rel_addr.isNull())
        sdp += QStringLiteral(" raddr %1 rport %2").arg(c.rel_addr.toString()).arg(c.rel_port);
    return sdp;
}

} // namespace

class TestIce176Nice : public QObject {
    Q_OBJECT
private slots:
    void connectsWithLibnice_data();
    void connectsWithLibnice();
};

void TestIce176Nice::connectsWithLibnice_data()
{
    QTest::addColumn<bool>("weControl");
    QTest::addColumn<bool>("aggressive");
    QTest::newRow("controlling, regular") << true << false;
    QTest::newRow("controlling, aggressive") << true << true;
    QTest::newRow("controlled, regular") << false << false;
    QTest::newRow("controlled, aggressive") << false << true;
}

void TestIce176Nice::connectsWithLibnice()
{
    QFETCH(bool, weControl);
    QFETCH(bool, aggressive);
    QString why;
    if (!NicePeer::isAvailable(&why))
        QSKIP(qPrintable(why));

    NicePeer peer;
    QVERIFY2(peer.start(weControl ? NicePeer::Controlled : NicePeer::Controlling,
                 aggressive ? NicePeer::Aggressive : NicePeer::Regular, 1, QStringLiteral("127.0.0.1"), &why),
        qPrintable(why));
    QVERIFY(!peer.candidates().isEmpty());

    StunClock clock;
    ClockPump pump(&clock);
    Ice176 agent;
    QStringList lines;
    connect(&agent, &Ice176::debugLine, this, [&lines](const QString &line) { lines.append(line); });
    Ice176::LocalAddress local;
    local.addr = QHostAddress(QStringLiteral("127.0.0.1"));
    agent.setLocalAddresses({ local });
    agent.setComponentCount(1);
    // Aggressive nomination is a property of the controlling side. It is therefore a local feature
    // when the agent controls and a remote one when libnice does; the other side gets 0.
    agent.setLocalFeatures(weControl && aggressive ? Ice176::AggressiveNominationFeature : 0);
    agent.setRemoteFeatures(!weControl && aggressive ? Ice176::AggressiveNominationFeature : 0);
    agent.setDebugLevel(1);
    agent.setClock(&clock);
    QList<Ice176::Candidate> ours;
    connect(
        &agent, &Ice176::localCandidatesReady, this, [&ours](const QList<Ice176::Candidate> &list) { ours += list; });
    QSignalSpy started(&agent, &Ice176::started);
    QSignalSpy finished(&agent, &Ice176::iceFinished);
    QSignalSpy failed(&agent, &Ice176::error);
    QList<QByteArray> received;
    connect(&agent, &Ice176::readyRead, this, [&](int component) {
        while (agent.hasPendingDatagrams(component))
            received.append(agent.readDatagram(component));
    });

    agent.start(weControl ? Ice176::Initiator : Ice176::Responder);
    agent.setRemoteCredentials(peer.ufrag(), peer.password());
    QVERIFY(started.wait());
    QList<Ice176::Candidate> theirs;
    // libnice already has its candidates from start(), so they can be handed over in one go and
    // the list closed right after.
    for (const QString &sdp : peer.candidates()) {
        Ice176::Candidate c;
        QVERIFY2(fromSdp(sdp, &c), qPrintable(sdp));
        theirs.append(c);
    }
    agent.addRemoteCandidates(theirs);
    agent.setRemoteGatheringComplete();

    // The spy has to exist before the peer gets credentials and candidates, or an early selection
    // would go unrecorded.
    QSignalSpy selected(&peer, &NicePeer::selected);
    peer.setRemoteCredentials(agent.localUfrag(), agent.localPassword());
    for (const Ice176::Candidate &c : std::as_const(ours))
        peer.addRemoteCandidate(toSdp(c));
    peer.remoteCandidatesDone();
    agent.startChecks();

    if (weControl) {
        // Our nomination waits for its delay, on the test's clock.
        QTRY_VERIFY(lines.filter(QStringLiteral("insert to valid list")).size() > 0);
        // The wait before this jump matches the text of a debug line, so rewording that message in
        // the agent makes this step time out.
        clock.advance(3000);
    } else if (aggressive) {
        // With libnice controlling in regular mode neither branch runs, and the pump alone moves
        // the clock.
        QTRY_VERIFY(agent.canSendMedia());
        clock.advance(3000);
    }
    QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 1, 15000);
    // The peer may select more than once, so the checks below read the last report.
    QTRY_VERIFY_WITH_TIMEOUT(selected.size() >= 1, 15000);
    QCOMPARE(failed.size(), 0);
    QVERIFY(agent.canSendMedia());
    QCOMPARE(agent.selectedLocalCandidates().size(), 1);
    QCOMPARE(selected.last().at(3).toBool(), false);
    QCOMPARE(selected.last().at(2).toString(),
        QStringLiteral("%1:%2")
            .arg(agent.selectedLocalCandidates().first().ip.toString())
            .arg(agent.selectedLocalCandidates().first().port));

    QSignalSpy peerGot(&peer, &NicePeer::received);
    // The same single component is 0 in the agent's calls and 1 in the peer's.
    agent.writeDatagram(0, "to libnice from Kivora");
    QVERIFY(peerGot.wait());
    QCOMPARE(peerGot.first().at(1).toByteArray(), QByteArray("to libnice from Kivora"));
    peer.send(1, "to Kivora from libnice");
    QTRY_COMPARE(received, QList<QByteArray>({ "to Kivora from libnice" }));

    QSignalSpy stopped(&agent, &Ice176::stopped);
    agent.stop();
    QVERIFY(stopped.wait());
}

KIVORA_TEST(TestIce176Nice)
#include "tst_ice176_nice.moc"
