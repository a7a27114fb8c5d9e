/*
 * Drives pairs of SCTP associations against each other in one process and checks what each side
 * reports. Each side is a listener that owns its association and records states and messages;
 * link() routes one side's outgoing packets through a relay into the other side's
 * feedIncomingPacket(). The stack is global: it is started before the first test and finished
 * after the last, while the relay and peers are built afresh in the tests that need them.
 * Connection and delivery progress while the event loop runs, so results are awaited with timeouts
 * rather than read straight after a call.
 */
#include "sctpassociation.h"
#include "sctprelay.h"
#include "sctpstack_p.h"

#include <testregistry.h>

#include <QtCore/QRegularExpression>
#include <QtTest/QTest>

#include <memory>

using RTC::SctpAssociation;

namespace {

struct ReceivedMessage {
    uint16_t streamId;
    uint32_t ppid;
    QByteArray data;
};

// One side of an association pair: records what the association reports.
class SctpPeer : public SctpAssociation::Listener {
public:
    // Empty until link() sets it; packets put out before that are dropped.
    std::function<void(const QByteArray &)> send;
    QList<SctpAssociation::State> states;
    QList<ReceivedMessage> messages;
    int connectedCount = 0;
    // Declared last so that it is destroyed first: anything the association reports while it goes
    // down still finds the lists and the send function alive.
    std::unique_ptr<SctpAssociation> association;

    explicit SctpPeer(size_t maxMessageSize = 262144, size_t sendBufferSize = 262144)
    {
        // Created in the body, when the other members already exist, because the association is
        // given this object as its listener.
        association = std::make_unique<SctpAssociation>(this, 65535, 65535, maxMessageSize, sendBufferSize, true);
    }

    void associationConnecting(SctpAssociation *) override { states.append(SctpAssociation::State::Connecting); }
    void associationConnected(SctpAssociation *) override
    {
        ++connectedCount;
        states.append(SctpAssociation::State::Connected);
    }
    void associationFailed(SctpAssociation *) override { states.append(SctpAssociation::State::Failed); }
    void associationClosed(SctpAssociation *) override { states.append(SctpAssociation::State::Closed); }
    void outgoingPacket(SctpAssociation *, const uint8_t *data, size_t len) override
    {
        // The bytes are copied into a QByteArray, so the packet stays valid after the stack takes
        // its buffer back.
        if (send)
            send(QByteArray(reinterpret_cast<const char *>(data), qsizetype(len)));
    }
    void messageReceived(SctpAssociation *, uint16_t streamId, uint32_t ppid, const uint8_t *msg, size_t len) override
    {
        messages.append({ streamId, ppid, QByteArray(reinterpret_cast<const char *>(msg), qsizetype(len)) });
    }
    void bufferedAmountChanged(SctpAssociation *, uint32_t) override { }
    void streamReset(SctpAssociation *, uint16_t) override { }

    // Sums payload over the messages, so a test can wait for a known total without caring how many
    // have arrived so far.
    qsizetype receivedBytes() const
    {
        qsizetype total = 0;
        for (const auto &m : messages)
            total += m.data.size();
        return total;
    }
};

// Joins the two peers in both directions. The lambdas hold references, so the relay and both peers
// have to stay alive, and at the same address, for as long as packets can flow.
void link(SctpRelay &relay, SctpPeer &a, SctpPeer &b)
{
    a.send = [&relay](const QByteArray &p) {
        relay.fromA(p);
    };
    b.send = [&relay](const QByteArray &p) {
        relay.fromB(p);
    };
    relay.toA = [&a](const QByteArray &p) {
        a.association->feedIncomingPacket(reinterpret_cast<const uint8_t *>(p.constData()), size_t(p.size()));
    };
    relay.toB = [&b](const QByteArray &p) {
        b.association->feedIncomingPacket(reinterpret_cast<const uint8_t *>(p.constData()), size_t(p.size()));
    };
}

// Returns whether the association accepted the message, not whether it arrived. The callback
// writes to a local variable, so this relies on it being run before sendMessage() returns. The
// callback object is handed over with the call and is not deleted here.
bool send(SctpPeer &peer, uint16_t streamId, uint32_t ppid, const QByteArray &data, bool ordered = true)
{
    SctpAssociation::SendParameters parameters;
    parameters.streamId = streamId;
    parameters.ordered = ordered;
    bool result = false;
    peer.association->sendMessage(parameters, ppid, reinterpret_cast<const uint8_t *>(data.constData()),
        size_t(data.size()), new SctpAssociation::CompletionCallback([&result](bool ok) { result = ok; }));
    return result;
}

// Gives repeatable data: byte i is the low byte of i * 31 + seed, so seed 1 starts 1, 32, 63. As
// 31 is odd, the sequence runs through 256 different values before it repeats, which exposes most
// lost or shifted pieces.
QByteArray pattern(int size, int seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char((i * 31 + seed) & 0xff);
    return data;
}

} // namespace

class SctpAssociationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { SctpAssociation::initStack(); }
    void cleanupTestCase() { SctpAssociation::finishStack(); }

    void idsAreFreshAndTheTimerRunsOnlyWhileAnAssociationLives()
    {
        QVERIFY(!RTC::SctpStack::timerActive());
        auto first = std::make_unique<SctpPeer>();
        QVERIFY(RTC::SctpStack::timerActive());
        QCOMPARE(RTC::SctpStack::timerInterval(), 10);
        auto second = std::make_unique<SctpPeer>();
        const uintptr_t id = first->association->id();
        // Ids count up by one per association and are not reused: with both peers gone, the third
        // one below still gets id + 2 instead of id.
        QCOMPARE(second->association->id(), id + 1);
        first.reset();
        // The second association is still alive, so removing the first must not stop the shared
        // timer.
        QVERIFY(RTC::SctpStack::timerActive());
        second.reset();
        QVERIFY(!RTC::SctpStack::timerActive());
        auto third = std::make_unique<SctpPeer>();
        QCOMPARE(third->association->id(), id + 2);
        QVERIFY(RTC::SctpStack::timerActive());
        third.reset();
        QVERIFY(!RTC::SctpStack::timerActive());
    }

    void sendInformationFollowsOrderAndReliability_data()
    {
        QTest::addColumn<bool>("ordered");
        QTest::addColumn<uint>("lifetime");
        QTest::addColumn<uint>("retransmits");
        QTest::addColumn<bool>("partial");
        QTest::addColumn<uint>("policy");
        QTest::addColumn<uint>("value");

        QTest::newRow("unordered, 300 ms lifetime") << false << 300u << 0u << true << uint(SCTP_PR_SCTP_TTL) << 300u;
        QTest::newRow("unordered, 3 retransmissions") << false << 0u << 3u << true << uint(SCTP_PR_SCTP_RTX) << 3u;
        // With both limits set only one policy can be sent, and the lifetime is the one expected:
        // 300 and 3 give TTL with 300.
        QTest::newRow("unordered, lifetime wins") << false << 300u << 3u << true << uint(SCTP_PR_SCTP_TTL) << 300u;
        QTest::newRow("unordered, reliable") << false << 0u << 0u << false << 0u << 0u;
        // Ordered messages are expected to go out fully reliable, even when a limit is set. The
        // last two columns are not read when partial is false.
        QTest::newRow("ordered ignores the lifetime") << true << 300u << 0u << false << 0u << 0u;
        QTest::newRow("ordered ignores retransmits") << true << 0u << 3u << false << 0u << 0u;
    }

    void sendInformationFollowsOrderAndReliability()
    {
        QFETCH(bool, ordered);
        QFETCH(uint, lifetime);
        QFETCH(uint, retransmits);
        QFETCH(bool, partial);
        QFETCH(uint, policy);
        QFETCH(uint, value);

        SctpAssociation::SendParameters parameters;
        parameters.streamId = 7;
        parameters.ordered = ordered;
        parameters.maxPacketLifeTime = lifetime;
        parameters.maxRetransmits = retransmits;
        // Left uninitialised on purpose of the check: the fields compared below hold meaningful
        // values only if fillSendInfo() writes them.
        struct sctp_sendv_spa spa;
        RTC::SctpStack::fillSendInfo(parameters, 53, &spa);

        QCOMPARE(spa.sendv_sndinfo.snd_sid, uint16_t(7));
        // The identifier travels in network byte order, so it is converted back before the
        // comparison; 53 is stored as the bytes 0, 0, 0, 53.
        QCOMPARE(qFromBigEndian(spa.sendv_sndinfo.snd_ppid), 53u);
        QCOMPARE(bool(spa.sendv_sndinfo.snd_flags & SCTP_UNORDERED), !ordered);
        QVERIFY(spa.sendv_sndinfo.snd_flags & SCTP_EOR);
        QCOMPARE(bool(spa.sendv_flags & SCTP_SEND_PRINFO_VALID), partial);
        if (partial) {
            QCOMPARE(uint(spa.sendv_prinfo.pr_policy), policy);
            QCOMPARE(uint(spa.sendv_prinfo.pr_value), value);
        }
    }

    void carriesMessagesOnPort5000WithinTheMtu()
    {
        SctpRelay relay;
        // Needed for the packet checks at the end, which read sentByA and sentByB.
        relay.record = true;
        SctpPeer a;
        SctpPeer b;
        link(relay, a, b);
        a.association->connect();
        b.association->connect();
        // Both connect() calls return before the handshake is over; it completes while the waits
        // below run the event loop.
        QCOMPARE(a.association->state(), SctpAssociation::State::Connecting);
        QTRY_COMPARE_WITH_TIMEOUT(a.association->state(), SctpAssociation::State::Connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.association->state(), SctpAssociation::State::Connected, 10000);
        // The whole list is compared, so a repeated or extra state report fails too.
        QCOMPARE(a.states,
            (QList<SctpAssociation::State> { SctpAssociation::State::Connecting, SctpAssociation::State::Connected }));
        QCOMPARE(a.association->outgoingStreams(), uint16_t(65535));

        const QByteArray big = pattern(200000, 1);
        QVERIFY(send(a, 3, 53, big));
        QVERIFY(send(b, 4, 51, QByteArray("reply")));
        QTRY_COMPARE_WITH_TIMEOUT(b.messages.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(a.messages.size(), 1, 10000);
        QCOMPARE(b.messages[0].streamId, uint16_t(3));
        QCOMPARE(b.messages[0].ppid, 53u);
        QVERIFY(b.messages[0].data == big);
        QCOMPARE(a.messages[0].streamId, uint16_t(4));
        QCOMPARE(a.messages[0].ppid, 51u);
        QCOMPARE(a.messages[0].data, QByteArray("reply"));
        QCOMPARE(a.connectedCount, 1);

        // 200000 bytes in packets of at most 1200 need 167 or more, so a count above 150 shows
        // that the message really was split up.
        QVERIFY(relay.sentByA.size() > 150);
        // The path MTU of 1188 bytes leaves out the 12-byte common header on this address
        // family: full packets are 1200 bytes (the stack's own default would give 1280).
        qsizetype largest = 0;
        for (const QByteArray &packet : relay.sentByA + relay.sentByB) {
            largest = qMax(largest, packet.size());
            const SctpPacketView view = parseSctpPacket(packet);
            QCOMPARE(view.sourcePort, quint16(5000));
            QCOMPARE(view.destinationPort, quint16(5000));
        }
        QCOMPARE(largest, qsizetype(1188 + 12));
    }

    void tooBigAMessageIsDroppedWhole_data()
    {
        QTest::addColumn<bool>("ordered");
        QTest::newRow("ordered") << true;
        QTest::newRow("unordered") << false;
    }

    void tooBigAMessageIsDroppedWhole()
    {
        QFETCH(bool, ordered);

        SctpRelay relay;
        // The sender's limits are raised to 1 MiB so that it accepts 300000 bytes; b keeps the
        // default of 262144 and has to refuse them on arrival.
        SctpPeer a(1024 * 1024, 1024 * 1024);
        SctpPeer b;
        link(relay, a, b);
        a.association->connect();
        b.association->connect();
        QTRY_COMPARE_WITH_TIMEOUT(b.association->state(), SctpAssociation::State::Connected, 10000);

        // Has to be set up before the message is sent. Qt Test also fails the test if the warning
        // does not appear, so this checks for it as well.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(QStringLiteral("^sctp:ongoing received message exceeds max allowed message size")));
        QVERIFY(send(a, 1, 53, pattern(300000, 3), ordered));
        QVERIFY(send(a, 1, 53, QByteArray("after"), ordered));
        // Only the second message may be delivered: no part of the first is handed over, and the
        // stream stays usable after the drop.
        QTRY_COMPARE_WITH_TIMEOUT(b.messages.size(), 1, 10000);
        QCOMPARE(b.messages[0].data, QByteArray("after"));

        // Nor does the sender take one above its own limit.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^sctp:error sending SCTP message")));
        // b has the default limit of 262144, so this is one byte too many.
        QVERIFY(!send(b, 1, 53, pattern(262145, 4)));
    }

    // Unread messages stay in the stack: its window closes and the sender's buffer fills,
    // instead of everything being copied out.
    void pausedReadingHoldsTheSenderBack()
    {
        SctpRelay relay;
        SctpPeer a;
        SctpPeer b;
        link(relay, a, b);
        // Paused before connecting, so b does not report its own connection either: it stays
        // Connecting while a is Connected, and catches up after the pause ends.
        b.association->setReceivingPaused(true);
        a.association->connect();
        b.association->connect();
        QTRY_COMPARE_WITH_TIMEOUT(a.association->state(), SctpAssociation::State::Connected, 10000);
        QCOMPARE(b.association->state(), SctpAssociation::State::Connecting);

        const QByteArray chunk = pattern(16384, 2);
        int sent = 0;
        // Each poll sends until a chunk is refused, and sent counts just the accepted ones.
        // Between polls the event loop moves packets on, which can make room again, so the
        // condition is tried until the buffer is full with more than 200000 bytes waiting.
        QVERIFY(QTest::qWaitFor(
            [&]() {
                while (send(a, 1, 53, chunk))
                    ++sent;
                return a.association->sendBufferFull() && a.association->bufferedAmount() > 200000;
            },
            20000));
        QVERIFY(b.messages.isEmpty());
        // Window and buffers together hold far less than a sender could push.
        QVERIFY(qint64(sent) * chunk.size() < 2 * 1024 * 1024);

        b.association->setReceivingPaused(false);
        QTRY_COMPARE_WITH_TIMEOUT(b.association->state(), SctpAssociation::State::Connected, 10000);
        // Holding back must not lose anything: every accepted chunk arrives once reading resumes.
        QTRY_COMPARE_WITH_TIMEOUT(b.receivedBytes(), qsizetype(sent) * chunk.size(), 20000);
        for (const auto &m : b.messages)
            QVERIFY(m.data == chunk);
    }
};

KIVORA_TEST(SctpAssociationTest)

#include "tst_sctpassociation.moc"
