/*
 * Drives name lookup, agent shutdown and the RTP channel from a local event loop, with literal
 * addresses and loopback sockets in place of a network. Signal spies and QPointers show when
 * asynchronous work is done, so most checks wait with a 10 second ceiling instead of a fixed
 * sleep. The longest case joins two ICE agents directly, hands one to a channel and sends
 * datagrams from the other. Warnings from that channel reach the checks through a Qt message
 * handler whose state is static, so one log object can be in use at a time.
 */
#include "client.h"
#include "jinglertp_p.h"
#include "testregistry.h"
#include "udpportreserver.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCrypto>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <memory>

using namespace XMPP;

namespace {

// When the channel warned that audio RTP stays away, and how long before each warning the
// last audio RTP packet had arrived (-1: none yet).
struct QuietAudioLog {
    QuietAudioLog()
    {
        // State is reset before the handler goes in, because the statics outlive each log object
        // and would otherwise carry over warnings from an earlier one.
        clock().start();
        warnings().clear();
        sinceRtp().clear();
        lastRtp() = -1;
        QLoggingCategory::setFilterRules(QStringLiteral("velk.jinglertp.debug=true"));
        previous() = qInstallMessageHandler(&QuietAudioLog::handle);
    }
    ~QuietAudioLog()
    {
        qInstallMessageHandler(previous());
        QLoggingCategory::setFilterRules(QString());
    }
    static void rtpArrived() { lastRtp() = clock().elapsed(); }
    static QElapsedTimer &clock()
    {
        static QElapsedTimer timer;
        return timer;
    }
    // Holds the clock reading of each warning in milliseconds; sinceRtp() gets one entry for each
    // entry here, so the same index in both lists means the same warning.
    static QList<qint64> &warnings()
    {
        static QList<qint64> all;
        return all;
    }
    static QList<qint64> &sinceRtp()
    {
        static QList<qint64> all;
        return all;
    }
    static qint64 &lastRtp()
    {
        static qint64 at = -1;
        return at;
    }
    static QtMessageHandler &previous()
    {
        static QtMessageHandler handler = nullptr;
        return handler;
    }
    // Qt takes a plain function pointer here, which is why this is static and its data sits in
    // function-local statics. Messages of the watched category are swallowed, matching or not, and
    // the rest go on to the handler that was installed before.
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        if (context.category && qstrcmp(context.category, "velk.jinglertp") == 0) {
            // The match is on the exact text, which keeps saying 5 seconds even when a shorter
            // interval is set on the channel.
            if (text == QLatin1String("warning: 5 seconds passed without receiving audio RTP")) {
                const qint64 now = clock().elapsed();
                warnings().append(now);
                // With the last audio RTP at 400 ms and a warning at 510 ms, 110 is stored.
                sinceRtp().append(lastRtp() < 0 ? -1 : now - lastRtp());
            }
            return;
        }
        if (previous())
            previous()(type, context, text);
    }
};

} // namespace

// The parts of a call's ICE set-up that need no peer: name lookups, the stopper and the
// channel before it has agents.
class JingleRtpIceTest : public QObject {
    Q_OBJECT

    QCA::Initializer qca;

private slots:
    void resolverAnswersThroughTheEventLoop_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("addresses");
        QTest::newRow("nothing to resolve") << QStringList { "", "", "", "" } << QStringList { "", "", "", "" };
        QTest::newRow("addresses as given")
            << QStringList { "192.0.2.1", "", "127.0.0.1", "" } << QStringList { "192.0.2.1", "", "127.0.0.1", "" };
    }

    void resolverAnswersThroughTheEventLoop()
    {
        QFETCH(QStringList, names);
        JingleRtpResolver resolver;
        QSignalSpy finished(&resolver, &JingleRtpResolver::finished);
        resolver.start(names.at(0), names.at(1), names.at(2), names.at(3));
        // No answer may come from inside start(), not even when all four names are empty; a caller
        // can therefore still connect after calling it.
        QCOMPARE(finished.count(), 0);
        QVERIFY(finished.wait(10000));
        QFETCH(QStringList, addresses);
        // An empty expected string stands for a null QHostAddress, so a name that was not given
        // must leave its slot null.
        for (int i = 0; i < JingleRtpResolver::Count; ++i)
            QCOMPARE(resolver.address(i), addresses.at(i).isEmpty() ? QHostAddress() : QHostAddress(addresses.at(i)));
        QCOMPARE(finished.count(), 1);
    }

    void stopperDeletesAgentsThatNeverStarted()
    {
        QPointer<Ice176> a = new Ice176;
        QPointer<Ice176> b = new Ice176;
        QPointer<UdpPortReserver> reserver = new UdpPortReserver;
        QPointer<IceStopper> stopper = new IceStopper;
        stopper->start(reserver, { a.data(), b.data() });
        // Deletion must not happen inside start(): the stopper and the reserver are still there
        // when it returns and go once the event loop runs. The QPointers turn null at that moment,
        // which is what the next check waits for.
        QVERIFY(stopper && reserver);
        QTRY_VERIFY_WITH_TIMEOUT(!stopper && !a && !b && !reserver, 10000);
    }

    void stopperStopsRunningAgents()
    {
        QPointer<Ice176> agent = new Ice176;
        Ice176::LocalAddress local;
        local.addr = QHostAddress(QHostAddress::LocalHost);
        agent->setLocalAddresses({ local });
        agent->setComponentCount(2);
        QSignalSpy started(agent.data(), &Ice176::started);
        agent->start(Ice176::Initiator);
        // The signal may already have come during start(), and wait() would then miss it and time
        // out, so the count is looked at first.
        QVERIFY(started.count() == 1 || started.wait(10000));
        QPointer<IceStopper> stopper = new IceStopper;
        // A null reserver is accepted here; the stopper still has to delete both the running agent
        // and itself.
        stopper->start(nullptr, { agent.data() });
        QTRY_VERIFY_WITH_TIMEOUT(!stopper && !agent, 10000);
    }

    // Before activation the channel has no agents: what is written goes nowhere and
    // nothing can be read.
    void channelBeforeActivationCarriesNothing()
    {
        Client client;
        JingleRtpManager manager(&client);
        std::unique_ptr<JingleRtp> call(manager.createOutgoing());
        JingleRtpChannel *channel = call->rtpChannel();
        QVERIFY(channel);
        // Packets of each type are written, so that none of them is queued or looped back to the
        // reading side.
        for (int type : { 1, 2, 3 }) {
            RtpPacket packet;
            packet.type = type;
            packet.value = "dropped";
            channel->write(packet);
        }
        QVERIFY(!channel->packetsAvailable());
        // Reading with nothing available gives a packet of type 0 instead of blocking.
        QCOMPARE(channel->read().type, 0);
        QVERIFY(manager.takeIncoming() == nullptr);
    }

    // The warning repeats while audio RTP stays away (RTCP does not count), is held off as
    // long as audio RTP keeps coming, and comes back when it stops again.
    void missingAudioRtpWarnsUntilItArrives()
    {
        const int interval = 100;
        QuietAudioLog log;
        // Two agents on 127.0.0.1 that trade candidates directly, as two signalling peers would.
        auto local = std::make_unique<Ice176>();
        Ice176 remote;
        for (Ice176 *agent : { local.get(), &remote }) {
            Ice176::LocalAddress address;
            address.addr = QHostAddress(QHostAddress::LocalHost);
            agent->setLocalAddresses({ address });
            agent->setComponentCount(2);
            connect(agent, &Ice176::started, agent, &Ice176::startChecks);
        }
        // Candidates and the end of gathering are wired both ways before either agent starts, so
        // nothing emitted early is lost.
        connect(local.get(), &Ice176::localCandidatesReady, &remote, &Ice176::addRemoteCandidates);
        connect(&remote, &Ice176::localCandidatesReady, local.get(), &Ice176::addRemoteCandidates);
        connect(local.get(), &Ice176::localGatheringComplete, &remote, &Ice176::setRemoteGatheringComplete);
        connect(&remote, &Ice176::localGatheringComplete, local.get(), &Ice176::setRemoteGatheringComplete);
        local->start(Ice176::Initiator);
        remote.start(Ice176::Responder);
        local->setRemoteCredentials(remote.localUfrag(), remote.localPassword());
        remote.setRemoteCredentials(local->localUfrag(), local->localPassword());
        QTRY_VERIFY_WITH_TIMEOUT(local->canSendMedia() && remote.canSendMedia(), 10000);

        Client client;
        JingleRtpManager manager(&client);
        std::unique_ptr<JingleRtp> call(manager.createOutgoing());
        JingleRtpChannel *channel = call->rtpChannel();
        channel->setRtpActivityInterval(interval);
        // The private object is reached as a QObject child of the channel, which lets the test
        // hand over an agent without negotiating a session.
        auto *channelPrivate = channel->findChild<JingleRtpChannelPrivate *>();
        QVERIFY(channelPrivate);
        QList<RtpPacket> arrived;
        connect(channel, &JingleRtpChannel::readyRead, this, [&] {
            while (channel->packetsAvailable()) {
                const RtpPacket packet = channel->read();
                // Type 1 with port offset 0 is audio RTP; offset 1 is the RTCP beside it and
                // leaves the clock reading alone.
                if (packet.type == 1 && packet.portOffset == 0)
                    QuietAudioLog::rtpArrived();
                arrived.append(packet);
            }
        });
        // release() gives the agent away, so local is null from here on and only remote may be
        // used.
        channelPrivate->setIceObjects(nullptr, local.release(), nullptr);

        QTRY_VERIFY_WITH_TIMEOUT(log.warnings().size() >= 3, 10000);

        // A steady RTCP stream keeps the warnings coming.
        QTimer sender;
        QByteArray datagram("rtcp");
        int component = 1;
        // Both variables are captured by reference: changing them below switches the running
        // stream from RTCP to RTP without touching the timer.
        connect(&sender, &QTimer::timeout, &remote, [&] { remote.writeDatagram(component, datagram); });
        sender.start(10);
        QTRY_VERIFY_WITH_TIMEOUT(!arrived.isEmpty(), 10000);
        QCOMPARE(arrived.first().type, 1);
        QCOMPARE(arrived.first().portOffset, 1);
        QCOMPARE(arrived.first().value, QByteArray("rtcp"));
        const qsizetype beforeRtcp = log.warnings().size();
        QTRY_VERIFY_WITH_TIMEOUT(log.warnings().size() >= beforeRtcp + 2, 10000);

        // While audio RTP comes, no warning follows an arrival sooner than the interval.
        datagram = "rtp";
        component = 0;
        const auto rtpCount = [&arrived] {
            return std::count_if(
                arrived.cbegin(), arrived.cend(), [](const RtpPacket &p) { return p.portOffset == 0; });
        };
        // Forty packets at 10 ms take about 400 ms, roughly four intervals, which is time enough
        // for warnings to show up if RTP did not hold them off.
        QTRY_VERIFY_WITH_TIMEOUT(rtpCount() >= 40, 10000);
        sender.stop();
        const qsizetype beforeSilence = log.warnings().size();
        // Coarse timers may fire up to 5 % early.
        for (qsizetype i = 0; i < log.sinceRtp().size(); ++i) {
            // Entries of -1 come from warnings before the first audio RTP and have no distance to
            // check. For the others the limit is 100 * 9 / 10 = 90 ms.
            if (log.sinceRtp().at(i) >= 0)
                QVERIFY2(log.sinceRtp().at(i) >= interval * 9 / 10,
                    qPrintable(QStringLiteral("a warning %1 ms after audio RTP").arg(log.sinceRtp().at(i))));
        }

        // Silence again: the warnings are back, no more often than the timer runs. One late
        // warning on a busy machine may be followed closely by an on-time one, no more.
        QTRY_VERIFY_WITH_TIMEOUT(log.warnings().size() >= beforeSilence + 3, 10000);
        // Three warnings have two gaps between them, and one gap may be short, so count 3 asks for
        // a span of at least (3 - 2) * 100 * 9 / 10 = 90 ms.
        const qsizetype count = log.warnings().size() - beforeSilence;
        const qint64 span = log.warnings().last() - log.warnings().at(beforeSilence);
        QVERIFY2(span >= (count - 2) * interval * 9 / 10,
            qPrintable(QStringLiteral("%1 warnings within %2 ms").arg(count).arg(span)));
    }
};

KIVORA_TEST(JingleRtpIceTest)
#include "tst_jinglertpice.moc"
