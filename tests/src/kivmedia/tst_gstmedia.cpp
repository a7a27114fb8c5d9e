/*
 * Loads the built media plug-in, enables it afresh for each test and checks devices, sound, video
 * and errors through the public KivMedia classes. Most tests start two sessions as Side objects,
 * copy packets from one's channel to the other's and wait until the receiver's counters show what
 * was sent. Those counters are properties of an engine object found by name below the session. The
 * plug-in, the host double and the private sound server are shared by the whole class: they are
 * set up once in initTestCase(), while init() and cleanup() enable and disable around each test.
 */
#include "testregistry.h"

#include "interfaces/kivplugin.h"
#include "interfaces/messaginghosts.h"
#include "interfaces/pluginaccessors.h"
#include "interfaces/servicehosts.h"
#include "kivmedia.h"
#include "kivmediaprovider.h"
#include "mediadevicewatcher.h"
#include "mediahostdouble.h"
#include "privatepulseaudio.h"

#include <QtCore/QPluginLoader>
#include <QtCore/QProcess>
#include <QtCore/QSet>
#include <QtGui/QImage>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>
#include <QtWidgets/QComboBox>

namespace {

// Returns null when the session has no child of that name.
QObject *engineOf(KivMedia::RtpSession *session)
{
    return session->findChild<QObject *>(QStringLiteral("gstmedia-session"));
}

// Gives -1 without an engine, so that a missing engine is not mistaken for a count of 0. A
// property name the engine does not know reads as 0.
int counter(KivMedia::RtpSession *session, const char *name)
{
    QObject *engine = engineOf(session);
    return engine ? engine->property(name).toInt() : -1;
}

// Hands every packet one side's channel offers to the other side's, as a call's relay does.
void relay(KivMedia::RtpChannel *from, KivMedia::RtpChannel *to, QObject *context)
{
    // The connection lasts as long as the context object. The tests declare that object after both
    // sides, so it is destroyed first and no packet is handed to a channel that is going away. The
    // loop empties the channel, as one signal may stand for several packets.
    QObject::connect(from, &KivMedia::RtpChannel::readyRead, context, [from, to] {
        while (from->availablePackets() > 0)
            to->write(from->read());
    });
}

// The session comes first because both spies connect to it while they are being built. They listen
// before start() can be called, so no early signal is missed.
struct Side {
    KivMedia::RtpSession session;
    QSignalSpy started { &session, &KivMedia::RtpSession::started };
    QSignalSpy error { &session, &KivMedia::RtpSession::error };
};

} // namespace

// The GStreamer media plug-in against the real GStreamer: two of its sessions back to
// back through their packet channels, with its test devices.
class GstMediaTest : public QObject {
    Q_OBJECT

private:
    QPluginLoader loader;
    KivPlugin *plugin = nullptr;
    MediaHostDouble host;
    // The system's sound server, with a microphone the test feeds and a silent speaker.
    KivoraTest::PrivatePulseAudio pulse;

private slots:
    void initTestCase()
    {
        QVERIFY2(KivoraTest::PrivatePulseAudio::programAvailable(), "pulseaudio is missing");
        // The sound server is running before the plug-in is loaded, and both hosts are attached
        // before init() enables it for the first time. A failure in here makes Qt Test skip the
        // tests.
        QVERIFY2(pulse.start(), qPrintable(pulse.errorString()));
        loader.setFileName(QStringLiteral(KIVORA_DELIVERED_PLUGIN_DIR "/libgstmedia.so"));
        QVERIFY2(loader.load(), qPrintable(loader.errorString()));
        QObject *root = loader.instance();
        plugin = qobject_cast<KivPlugin *>(root);
        QVERIFY(plugin);
        QCOMPARE(loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("shortname")),
            QStringLiteral("gstmedia"));
        qobject_cast<OptionAccessor *>(root)->attachOptionHost(&host);
        qobject_cast<KivMediaAccessor *>(root)->attachMediaHost(&host);
    }

    void init()
    {
        // The options are set anew for each test, and for each row of a data-driven one, so a
        // choice saved earlier does not matter. The empty camera means that none is chosen.
        host.options = { { QStringLiteral("audio-input"), QStringLiteral("test:tone-440") },
            { QStringLiteral("audio-output"), QStringLiteral("test:null") },
            { QStringLiteral("video-input"), QString() } };
        // The spy is in place before enable(): the three options together must give one update,
        // not one for each device.
        QSignalSpy chosen(MediaDeviceWatcher::instance(), &MediaDeviceWatcher::updated);
        QVERIFY(plugin->enable());
        QVERIFY(KivMedia::isProviderSet());
        QCOMPARE(chosen.size(), 1);
    }

    // Runs after each test, so a test that disables the plug-in itself has to enable it again
    // before it ends.
    void cleanup() { QVERIFY(plugin->disable()); }

    void enablingInstallsAndDisablingRemoves()
    {
        MediaDeviceWatcher *watcher = MediaDeviceWatcher::instance();
        QCOMPARE(watcher->audioInput(), QStringLiteral("test:tone-440"));
        QCOMPARE(watcher->audioOutput(), QStringLiteral("test:null"));
        QVERIFY(watcher->videoInput().isEmpty());
        QStringList inputs;
        for (const KivMedia::MediaDevice &device : watcher->features()->audioInputDevices())
            inputs << device.id();
        QVERIFY2(inputs.contains(QStringLiteral("test:tone-880")), qPrintable(inputs.join(' ')));
        // value(0) gives a default device when the list is empty, so the comparison fails cleanly
        // where an index would be out of range.
        QCOMPARE(watcher->features()->videoInputDevices().value(0).id(), QStringLiteral("test:bars"));
        QCOMPARE(watcher->features()->audioOutputDevices().value(0).id(), QStringLiteral("test:null"));

        // The page shows the choice and reports a new one.
        std::unique_ptr<QWidget> page(plugin->optionsWidget());
        auto *camera = page->findChild<QComboBox *>(QStringLiteral("cb_videoInput"));
        auto *microphone = page->findChild<QComboBox *>(QStringLiteral("cb_audioInput"));
        QVERIFY(camera && microphone);
        // The entries are looked up by the device id kept as item data, not by the text shown.
        QCOMPARE(microphone->currentData().toString(), QStringLiteral("test:tone-440"));
        // An id that is not in the list gives index -1, which clears the choice; the comparison
        // after saving would then fail.
        camera->setCurrentIndex(camera->findData(QStringLiteral("test:bars")));
        plugin->saveOptionsPage();
        QCOMPARE(watcher->videoInput(), QStringLiteral("test:bars"));

        QSignalSpy availability(watcher, &MediaDeviceWatcher::availibityChanged);
        // The options page is still open here, so the plug-in is disabled and enabled again
        // underneath it.
        QVERIFY(plugin->disable());
        QVERIFY(!KivMedia::isProviderSet());
        // How many signals come is left open; at least one has to tell that the devices are gone.
        QVERIFY(availability.size() >= 1);
        QVERIFY(watcher->features()->audioInputDevices().isEmpty());
        // Shows that enabling works a second time, and leaves the plug-in enabled for cleanup().
        QVERIFY(plugin->enable());
        QVERIFY(KivMedia::isProviderSet());
    }

    void tonesCrossBackToBack()
    {
        Side a;
        Side b;
        // The two tones differ, so each side can be shown to hear the other one and not itself.
        a.session.setAudioInputId(QStringLiteral("test:tone-440"));
        b.session.setAudioInputId(QStringLiteral("test:tone-880"));
        for (Side *side : { &a, &b }) {
            side->session.setAudioOutputId(QStringLiteral("test:null"));
            side->session.start();
        }
        // wait() only sees signals that arrive while it runs. If the session started before, it
        // times out and the size check decides. The other side may start during this wait, so its
        // count is polled instead.
        QVERIFY(a.started.wait(10000) || a.started.size() == 1);
        QTRY_COMPARE_WITH_TIMEOUT(b.started.size(), 1, 10000);
        const QList<KivMedia::PayloadType> offered = a.session.localAudioPayloads();
        QCOMPARE(offered.size(), 1);
        QCOMPARE(offered[0].name(), QStringLiteral("PCMU"));
        // PCMU has the fixed RTP payload type 0 and a clock rate of 8000.
        QCOMPARE(offered[0].id(), 0);
        QCOMPARE(offered[0].clockrate(), 8000);
        // No camera was set on this session, so there is no video to offer.
        QVERIFY(a.session.localVideoPayloads().isEmpty());

        QObject relays;
        relay(a.session.audioChannel(), b.session.audioChannel(), &relays);
        relay(b.session.audioChannel(), a.session.audioChannel(), &relays);
        a.session.sendAudio();
        b.session.sendAudio();
        // The values are crossed on purpose: the first side sends 440 and must hear the second
        // one's 880.
        QTRY_COMPARE_WITH_TIMEOUT(counter(&a.session, "toneFrequency"), 880, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(counter(&b.session, "toneFrequency"), 440, 15000);
        QVERIFY(counter(&b.session, "audioPacketsReceived") > 5);
        // In one process nothing is lost on the way.
        QCOMPARE(counter(&a.session, "audioSequenceGaps"), 0);
        QCOMPARE(counter(&b.session, "audioSequenceGaps"), 0);
        QCOMPARE(a.error.size() + b.error.size(), 0);
    }

    void aPluggedInDeviceShowsAtOnce()
    {
        std::unique_ptr<QWidget> page(plugin->optionsWidget());
        auto *speaker = page->findChild<QComboBox *>(QStringLiteral("cb_audioOutput"));
        QVERIFY(speaker);
        QCOMPARE(speaker->currentData().toString(), QStringLiteral("test:null"));
        QCOMPARE(speaker->findData(QStringLiteral("headset")), -1);
        // Listens from before the sink is loaded, so a report that comes while pactl is still
        // running is counted as well.
        QSignalSpy reported(MediaDeviceWatcher::instance()->features(), &KivMedia::Features::updated);

        QProcess pactl;
        pactl.start(QStringLiteral("pactl"),
            { QStringLiteral("load-module"), QStringLiteral("module-null-sink"), QStringLiteral("sink_name=headset") });
        QVERIFY(pactl.waitForFinished(10000));
        QCOMPARE(pactl.exitCode(), 0);
        // pactl prints the number of the module it loaded, followed by a line break. The bare
        // number is needed to unload that same module below.
        const QString module = QString::fromLatin1(pactl.readAllStandardOutput()).trimmed();
        QTRY_VERIFY_WITH_TIMEOUT(speaker->findData(QStringLiteral("headset")) >= 0, 10000);
        // The choice on the page is kept, and the program hears of the new device too.
        QCOMPARE(speaker->currentData().toString(), QStringLiteral("test:null"));
        QTRY_VERIFY_WITH_TIMEOUT(reported.size() > 0, 10000);
        bool listed = false;
        for (const KivMedia::MediaDevice &device : MediaDeviceWatcher::instance()->features()->audioOutputDevices())
            listed = listed || device.id() == QLatin1String("headset");
        QVERIFY(listed);

        // Unloading shows that a removed device leaves the page too, and keeps the extra sink out
        // of the tests that follow.
        pactl.start(QStringLiteral("pactl"), { QStringLiteral("unload-module"), module });
        QVERIFY(pactl.waitForFinished(10000));
        QTRY_COMPARE_WITH_TIMEOUT(speaker->findData(QStringLiteral("headset")), -1, 10000);
    }

    void lostPacketsAreCounted()
    {
        Side a;
        Side b;
        a.session.setAudioInputId(QStringLiteral("test:tone-440"));
        for (Side *side : { &a, &b }) {
            side->session.setAudioOutputId(QStringLiteral("test:null"));
            side->session.start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.started.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.started.size(), 1, 10000);
        // Of the first hundred packets every tenth is lost on the way; the hundredth arrives.
        KivMedia::RtpChannel *from = a.session.audioChannel();
        KivMedia::RtpChannel *to = b.session.audioChannel();
        int index = 0;
        QObject lossy;
        connect(from, &KivMedia::RtpChannel::readyRead, &lossy, [&] {
            while (from->availablePackets() > 0) {
                // The packet is read even when it will be dropped; otherwise availablePackets()
                // would never reach 0 and the loop would not end.
                const KivMedia::MediaPacket packet = from->read();
                // Drops indexes 5, 15 and so on up to 95, which makes 10 lost and 90 delivered.
                // From index 100 on nothing is passed, so the count stops at 90 and can be
                // compared exactly. Index 96 still arrives after the last drop, as a gap only
                // shows once a later packet comes in.
                if (index < 100 && index % 10 != 5)
                    to->write(packet);
                ++index;
            }
        });
        a.session.sendAudio();
        QTRY_COMPARE_WITH_TIMEOUT(counter(&b.session, "audioPacketsReceived"), 90, 15000);
        QCOMPARE(counter(&b.session, "audioSequenceGaps"), 10);
        // Single lost packets must not disturb the measured tone.
        QCOMPARE(counter(&b.session, "toneFrequency"), 440);
    }

    // Asked for, each audio packet's send and arrival times are kept by sequence number on
    // one clock; a packet lost on the way has a send time only. Not asked, nothing is kept.
    void packetTimesAreKeptWhileAsked()
    {
        Side a;
        Side b;
        a.session.setAudioInputId(QStringLiteral("test:tone-440"));
        for (Side *side : { &a, &b }) {
            side->session.setAudioOutputId(QStringLiteral("test:null"));
            side->session.start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.started.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.started.size(), 1, 10000);
        QObject *sender = engineOf(&a.session);
        QObject *receiver = engineOf(&b.session);
        QVERIFY(sender && receiver);
        // Timing has to be off until it is asked for.
        QVERIFY(!sender->property("packetTiming").toBool());
        KivMedia::RtpChannel *from = a.session.audioChannel();
        KivMedia::RtpChannel *to = b.session.audioChannel();
        // The fifth packet sent while timed is lost.
        int dropSequence = -1;
        int timedPackets = 0;
        QObject lossy;
        connect(from, &KivMedia::RtpChannel::readyRead, &lossy, [&] {
            while (from->availablePackets() > 0) {
                const KivMedia::MediaPacket packet = from->read();
                const QByteArray bytes = packet.rawValue();
                // The order of the conditions matters: packets are counted only while timing is
                // on, and the count equals 5 just once. The fixed RTP header is 12 bytes long, so
                // a shorter packet has no sequence number to rely on.
                if (sender->property("packetTiming").toBool() && ++timedPackets == 5 && bytes.size() >= 12) {
                    // The RTP sequence number is in bytes 2 and 3, high byte first: 0x01 and 0x2C
                    // give 256 + 44 = 300. The casts keep bytes above 127 from turning negative.
                    dropSequence = (uchar(bytes[2]) << 8) | uchar(bytes[3]);
                    continue;
                }
                to->write(packet);
            }
        });
        // Each call reads the whole table anew. A missing property or one of another type gives an
        // empty table.
        const auto times = [](QObject *engine, const char *name) {
            return engine->property(name).value<QHash<int, qint64>>();
        };
        a.session.sendAudio();
        // Packets have to flow before the empty tables below prove anything.
        QTRY_VERIFY_WITH_TIMEOUT(counter(&b.session, "audioPacketsReceived") >= 10, 15000);
        QVERIFY(times(sender, "audioSendTimes").isEmpty());
        QVERIFY(times(receiver, "audioArrivalTimes").isEmpty());

        // setProperty() returns false for a property the class does not declare, so a renamed
        // switch fails here and does not pass unnoticed.
        for (QObject *engine : { sender, receiver })
            QVERIFY(engine->setProperty("packetTiming", true));
        // Twenty arrivals lie well past the fifth timed packet, so the drop has happened by then.
        QTRY_VERIFY_WITH_TIMEOUT(times(receiver, "audioArrivalTimes").size() >= 20, 15000);
        for (QObject *engine : { sender, receiver })
            QVERIFY(engine->setProperty("packetTiming", false));
        // Read after timing was switched off: the tables must outlast the switch.
        const QHash<int, qint64> sent = times(sender, "audioSendTimes");
        const QHash<int, qint64> arrived = times(receiver, "audioArrivalTimes");
        QVERIFY(dropSequence >= 0);
        QVERIFY(sent.contains(dropSequence));
        QVERIFY(!arrived.contains(dropSequence));
        // Only the dropped packet may be missing: 20 arrivals go with 21 send times.
        QCOMPARE(sent.size(), arrived.size() + 1);
        for (auto it = arrived.cbegin(); it != arrived.cend(); ++it) {
            QVERIFY2(sent.contains(it.key()), qPrintable(QString::number(it.key())));
            // The two times can be compared only because both ends use one clock. Equal values are
            // allowed.
            QVERIFY(it.value() >= sent.value(it.key()));
        }

        const int receivedBefore = counter(&b.session, "audioPacketsReceived");
        // Ten more packets pass with timing off, and the tables must neither grow nor be emptied.
        QTRY_VERIFY_WITH_TIMEOUT(counter(&b.session, "audioPacketsReceived") >= receivedBefore + 10, 15000);
        QCOMPARE(times(sender, "audioSendTimes"), sent);
        QCOMPARE(times(receiver, "audioArrivalTimes"), arrived);
        QCOMPARE(a.error.size() + b.error.size(), 0);
    }

    void systemDevicesCarryATone()
    {
        KivMedia::Features *features = MediaDeviceWatcher::instance()->features();
        const auto listed = [](const QList<KivMedia::MediaDevice> &devices, const QString &id) {
            for (const KivMedia::MediaDevice &device : devices) {
                if (device.id() == id)
                    return true;
            }
            return false;
        };
        // The macro asks for the list again on each try, so devices that are reported a little
        // after enabling are still found.
        QTRY_VERIFY_WITH_TIMEOUT(listed(features->audioInputDevices(), QStringLiteral("microphone")), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(listed(features->audioOutputDevices(), QStringLiteral("speaker")), 10000);

        Side a;
        Side b;
        a.session.setAudioInputId(QStringLiteral("microphone"));
        a.session.setAudioOutputId(QStringLiteral("speaker"));
        b.session.setAudioInputId(QStringLiteral("test:tone-880"));
        b.session.setAudioOutputId(QStringLiteral("test:null"));
        a.session.start();
        b.session.start();
        // Counting both signals ends the wait on a failure too, without running into the timeout;
        // the next comparison on the errors tells which of them it was.
        QTRY_COMPARE_WITH_TIMEOUT(a.started.size() + a.error.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.started.size() + b.error.size(), 1, 10000);
        QCOMPARE(a.error.size() + b.error.size(), 0);
        QObject relays;
        relay(a.session.audioChannel(), b.session.audioChannel(), &relays);
        relay(b.session.audioChannel(), a.session.audioChannel(), &relays);
        a.session.sendAudio();
        b.session.sendAudio();
        pulse.feed(KivoraTest::PrivatePulseAudio::squareWave(15000, 12000, 600));
        // The fed wave goes through the system microphone and one session's channel to the other,
        // which has to measure 600. The return path plays the other tone into the system speaker.
        QTRY_COMPARE_WITH_TIMEOUT(counter(&b.session, "toneFrequency"), 600, 15000);
        QTRY_COMPARE_WITH_TIMEOUT(counter(&a.session, "toneFrequency"), 880, 15000);
        pulse.clearFeed();
        QCOMPARE(a.error.size() + b.error.size(), 0);
    }

    void colourBarsArrive()
    {
        Side a;
        Side b;
        a.session.setVideoInputId(QStringLiteral("test:bars"));
        // The limit is set before start() and read back from the engine once the session runs.
        a.session.setSendingBitrateLimit(400);
        KivMedia::VideoWidget remote;
        b.session.setVideoSink(&remote);
        for (Side *side : { &a, &b }) {
            side->session.setAudioOutputId(QStringLiteral("test:null"));
            side->session.start();
        }
        QTRY_COMPARE_WITH_TIMEOUT(a.started.size(), 1, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(b.started.size(), 1, 10000);
        QCOMPARE(a.session.localVideoPayloads().value(0).name(), QStringLiteral("VP8"));
        QCOMPARE(counter(&a.session, "sendingBitrateLimit"), 400);
        QObject relays;
        // Only one direction is relayed, as just the first side has a camera.
        relay(a.session.videoChannel(), b.session.videoChannel(), &relays);
        a.session.sendVideo();

        QSignalSpy sized(&remote, &KivMedia::VideoWidget::videoSizeChanged);
        QTRY_VERIFY_WITH_TIMEOUT(counter(&b.session, "videoFramesReceived") > 3, 15000);
        QCOMPARE(remote.videoSize(), QSize(320, 240));
        QCOMPARE(counter(&b.session, "videoSequenceGaps"), 0);
        // At its size hint the widget should show the picture unscaled, so the grab below can be
        // compared with the video's own size.
        remote.resize(remote.sizeHint());
        remote.show();
        QVERIFY(QTest::qWaitForWindowExposed(&remote));
        const QImage shot = remote.grab().toImage();
        QCOMPARE(shot.size(), QSize(320, 240));
        // Saved before the colours are checked, so the picture can be looked at when that check
        // fails.
        shot.save(qEnvironmentVariable("KIVORA_BUILD_DIR") + QStringLiteral("/gstmedia-video.png"));
        QSet<QRgb> colours;
        // Samples one row at y = 80 in steps of 8 pixels, 40 points in all. A blank picture would
        // give a single colour, while bars give several.
        for (int x = 0; x < shot.width(); x += 8)
            colours.insert(shot.pixel(x, shot.height() / 3));
        QVERIFY2(colours.size() >= 5, "the bars are not in the picture");
        QCOMPARE(a.error.size() + b.error.size(), 0);
    }

    void theBandwidthChoiceBindsTheEncoder()
    {
        // Bytes sent by the time the receiver has shown the same number of frames.
        const auto sentAt = [](int kbps) -> qint64 {
            Side a;
            Side b;
            a.session.setVideoInputId(QStringLiteral("test:bars"));
            a.session.setSendingBitrateLimit(kbps);
            for (Side *side : { &a, &b }) {
                side->session.setAudioOutputId(QStringLiteral("test:null"));
                side->session.start();
            }
            // The QtTest check macros return without a value, which a function returning a number
            // cannot do. Failures are therefore reported as -1.
            if (!QTest::qWaitFor([&] { return a.started.size() == 1 && b.started.size() == 1; }, 10000))
                return -1;
            if (counter(&a.session, "sendingBitrateLimit") != kbps)
                return -1;
            QObject relays;
            relay(a.session.videoChannel(), b.session.videoChannel(), &relays);
            a.session.sendVideo();
            // Both runs stop at the same number of frames, not after the same time, so a slower
            // run does not look like a smaller stream.
            if (!QTest::qWaitFor([&] { return counter(&b.session, "videoFramesReceived") >= 45; }, 20000))
                return -1;
            return engineOf(&a.session)->property("videoBytesSent").toLongLong();
        };
        const qint64 low = sentAt(160);
        const qint64 high = sentAt(1000);
        // Has to come before the comparison: with low at -1, almost any value of high would pass
        // it.
        QVERIFY(low > 0 && high > 0);
        // The limits are 6.25 times apart, but only more than twice the bytes is asked for: 30000
        // bytes at the low limit need over 60000 at the high one.
        QVERIFY2(high > 2 * low, qPrintable(QStringLiteral("%1 bytes at 160 kbit/s, %2 at 1000").arg(low).arg(high)));
    }

    void failingDevicesRaiseTheirKind_data()
    {
        QTest::addColumn<QString>("microphone");
        QTest::addColumn<QString>("camera");
        QTest::addColumn<int>("kind");
        QTest::newRow("system error") << QStringLiteral("test:fail-1") << QString() << 1;
        // The microphone in this row works, so the error can only come from the camera.
        QTest::newRow("codec error") << QStringLiteral("test:tone-440") << QStringLiteral("test:fail-2") << 2;
        // An unknown id has to raise an error of kind 1, and not fall back to some other device.
        QTest::newRow("a device nobody has") << QStringLiteral("no-such-microphone") << QString() << 1;
    }

    void failingDevicesRaiseTheirKind()
    {
        QFETCH(QString, microphone);
        QFETCH(QString, camera);
        QFETCH(int, kind);
        Side side;
        side.session.setAudioInputId(microphone);
        side.session.setVideoInputId(camera);
        side.session.setAudioOutputId(QStringLiteral("test:null"));
        side.session.start();
        // As with the tones, the size check covers an error raised before wait() began.
        QVERIFY(side.error.wait(10000) || side.error.size() == 1);
        QCOMPARE(side.error.size(), 1);
        // A session that failed must not report a start as well.
        QCOMPARE(side.started.size(), 0);
        QCOMPARE(side.session.errorKind(), kind);
    }
};

KIVORA_TEST(GstMediaTest)

#include "tst_gstmedia.moc"
