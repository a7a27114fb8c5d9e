/*
 * Checks the media front end against an in-memory provider, with no real devices or network
 * involved. Each test installs a FakeProvider through setProvider, lets the front end ask it for
 * probes and sessions, and then reaches those doubles through the provider's lists, either to read
 * what was recorded or to emit provider signals by hand. The current provider is state shared by
 * the whole program, so it is cleared after each test. A Features or RtpSession object looks for
 * its provider when it is constructed, restarted or reset, which makes the order of setProvider
 * and construction part of what is tested.
 */
#include "testregistry.h"

#include "kivmedia.h"
#include "kivmediaprovider.h"
#include "mediadevicewatcher.h"

#include <QtCore/QPointer>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// Answers a query at once from a fixed report, but only stores the callback of a watch, so that a
// test can play a later device change by calling watcher itself. Both kinds of request add to
// masks, in the order they came.
class FakeProbe : public QObject, public KivMedia::DeviceProbeContext {
    Q_OBJECT

public:
    explicit FakeProbe(const KivMedia::PFeatures &report)
        : report(report)
    {
    }
    QObject *asQObject() override { return this; }
    // Calls back before it returns, so the caller has its lists without the event loop running. A
    // null receiver ends the function at QVERIFY, after the mask is recorded but before the
    // callback.
    void queryOnce(int types, QObject *receiver, KivMedia::FeaturesCallback callback) override
    {
        masks << types;
        QVERIFY(receiver);
        callback(report);
    }
    void watch(int types, QObject *, KivMedia::FeaturesCallback callback) override
    {
        masks << types;
        watcher = std::move(callback);
    }

    // A copy made at construction: changing the provider's report afterwards does not reach a
    // probe that already exists.
    KivMedia::PFeatures report;
    KivMedia::FeaturesCallback watcher;
    QList<int> masks;
};

// Stands for one packet stream: waiting holds what the front end has still to read, written what
// it has sent, and enabled the last state it asked for.
class FakeChannel : public QObject, public KivMedia::PacketChannelContext {
    Q_OBJECT

public:
    QObject *asQObject() override { return this; }
    void setEnabled(bool on) override
    {
        enabled = on;
        ++enableCalls;
    }
    int packetsAvailable() const override { return int(waiting.size()); }
    // takeFirst needs a non-empty list, so a test queues a packet before it reads through a bound
    // channel.
    KivMedia::PPacket read() override { return waiting.takeFirst(); }
    void write(const KivMedia::PPacket &packet) override { written << packet; }

    // Queues the packet before the signal goes out, so a listener that asks for the packet count
    // from its slot already sees it.
    void arrive(const QByteArray &bytes, int offset)
    {
        waiting << KivMedia::PPacket { bytes, offset };
        emit readyRead();
    }

    bool enabled = false;
    int enableCalls = 0;
    QList<KivMedia::PPacket> waiting;
    QList<KivMedia::PPacket> written;

signals:
    void readyRead();
    void packetsWritten(int count);
};

// Records what a session forwards. Commands go into the one list calls, so a test can compare
// their order as well as their arguments, while converted payloads, modes and the sink are kept as
// values to inspect.
class FakeSession : public QObject, public KivMedia::MediaSessionContext {
    Q_OBJECT

public:
    // Its channels go with it, as a provider's do: the program takes them over while bound
    // and lets go of them without an owner.
    ~FakeSession() override
    {
        // Either pointer is null if a test has deleted that channel already, and deleting null
        // does nothing.
        delete audio.data();
        delete video.data();
    }
    QObject *asQObject() override { return this; }
    // The id follows a word and a space, so an empty id that is forwarded still leaves a trace:
    // setAudioInputDevice with an empty string records "in ".
    void setAudioOutputDevice(const QString &id) override { calls << QStringLiteral("out ") + id; }
    void setAudioInputDevice(const QString &id) override { calls << QStringLiteral("in ") + id; }
    void setVideoInputDevice(const QString &id) override { calls << QStringLiteral("camera ") + id; }
    void setVideoSink(KivMedia::VideoWidgetContext *context) override { sink = context; }
    void setLocalAudioModes(const QList<KivMedia::PAudioMode> &modes) override { audioModes = modes; }
    void setLocalVideoModes(const QList<KivMedia::PVideoMode> &modes) override { videoModes = modes; }
    void setMaximumSendingBitrate(int kbps) override { calls << QStringLiteral("limit %1").arg(kbps); }
    void setRemoteAudioPayloadTypes(const QList<KivMedia::PPayloadType> &info) override { peerAudio = info; }
    void setRemoteVideoPayloadTypes(const QList<KivMedia::PPayloadType> &info) override { peerVideo = info; }
    void start() override { calls << QStringLiteral("start"); }
    void updatePreferences() override { calls << QStringLiteral("apply"); }
    void transmitAudio() override { calls << QStringLiteral("send audio"); }
    void transmitVideo() override { calls << QStringLiteral("send video"); }
    QList<KivMedia::PPayloadType> localAudioPayloadTypes() const override { return localAudio; }
    QList<KivMedia::PPayloadType> localVideoPayloadTypes() const override { return {}; }
    // Differs from 0, which is both the start value in the stop test and the answer of a session
    // without a provider, so a 2 can only have come from here.
    int errorCode() const override { return 2; }
    KivMedia::PacketChannelContext *audioRtpChannel() override { return audio; }
    KivMedia::PacketChannelContext *videoRtpChannel() override { return video; }

    QStringList calls;
    KivMedia::VideoWidgetContext *sink = nullptr;
    QList<KivMedia::PAudioMode> audioModes;
    QList<KivMedia::PVideoMode> videoModes;
    QList<KivMedia::PPayloadType> peerAudio;
    QList<KivMedia::PPayloadType> peerVideo;
    QList<KivMedia::PPayloadType> localAudio;
    // Made without a parent, so a test can tell from parent() whether the front end still holds
    // the channel.
    QPointer<FakeChannel> audio = new FakeChannel;
    QPointer<FakeChannel> video = new FakeChannel;

signals:
    // The stop test invokes error, stopped and finished by name through the meta-object, so these
    // names must match the strings in its data rows.
    void started();
    void preferencesUpdated();
    void audioOutputIntensityChanged(int intensity);
    void audioInputIntensityChanged(int intensity);
    void stoppedRecording();
    void stopped();
    void finished();
    void error();
};

// Hands out doubles and remembers them in order of creation, so the size of a list tells how often
// the front end asked. The lists hold QPointers: an entry turns null when the front end deletes
// the object, instead of dangling.
class FakeProvider : public QObject, public KivMedia::MediaProvider {
    Q_OBJECT
    Q_INTERFACES(KivMedia::MediaProvider)

public:
    QObject *asQObject() override { return this; }
    KivMedia::DeviceProbeContext *createDeviceProbe() override
    {
        // Created without a parent. The front end is expected to give it one, which the features
        // test checks.
        probes << new FakeProbe(report);
        return probes.last();
    }
    KivMedia::MediaSessionContext *createSessionContext() override
    {
        sessions << new FakeSession;
        return sessions.last();
    }

    // Read at the moment a probe is created, so a test sets it before the front end restarts its
    // features.
    KivMedia::PFeatures report;
    QList<QPointer<FakeProbe>> probes;
    QList<QPointer<FakeSession>> sessions;
};

// One entry in each list except the audio inputs, which have two with the default in second place.
// A front end that took the first device for the default would be caught by that.
KivMedia::PFeatures someDevices()
{
    KivMedia::PFeatures report;
    // The fields are type, default flag, id and name, the order in which the features test reads
    // them back.
    report.audioOutputDevices = { { 1, true, QStringLiteral("speaker-1"), QStringLiteral("Speaker") } };
    report.audioInputDevices = { { 2, false, QStringLiteral("mic-1"), QStringLiteral("Microphone") },
        { 2, true, QStringLiteral("mic-2"), QStringLiteral("Headset") } };
    report.videoInputDevices = { { 4, false, QStringLiteral("cam-1"), QStringLiteral("Camera") } };
    report.audioModes = { { QStringLiteral("PCMU"), 8000, 16, 1 } };
    report.videoModes = { { QStringLiteral("VP8"), QSize(320, 240), 15 } };
    return report;
}

} // namespace

// The media front end over a provider double: what it forwards, converts and keeps, and
// how its channels follow their listeners.
class KivMediaFrontEndTest : public QObject {
    Q_OBJECT

private slots:
    // Runs after each test and each data row, also when a check returned early, so no provider is
    // carried into the next one.
    void cleanup() { KivMedia::setProvider(nullptr); }

    // Follows one Features object through its whole life: made with no provider, filled by
    // restart, changed by a watch report, and emptied when the provider is deleted.
    void featuresFollowTheProvider()
    {
        KivMedia::Features early;
        QSignalSpy availability(&early, &KivMedia::Features::availibityChanged);
        QSignalSpy updated(&early, &KivMedia::Features::updated);
        QVERIFY(early.audioInputDevices().isEmpty());

        // On the heap because the test deletes it halfway to see what the front end does then.
        auto *provider = new FakeProvider;
        provider->report = someDevices();
        KivMedia::setProvider(provider);
        QVERIFY(KivMedia::isProviderSet());
        // Made before the provider, it stays empty until asked again.
        QVERIFY(early.audioInputDevices().isEmpty());
        QCOMPARE(availability.size(), 0);
        // One restart makes one probe and both queries and watches it. The probe answers the query
        // within the call, so the signal counts can be compared right away.
        early.restart();
        QCOMPARE(availability.size(), 1);
        QCOMPARE(updated.size(), 1);
        QCOMPARE(provider->probes.size(), 1);
        // Two equal masks: one from the single query and one from the watch that follows up on it.
        QCOMPARE(provider->probes[0]->masks, QList<int>({ 255, 255 }));
        // The parent is what ties the probe's life to the provider's, so that deleting the
        // provider later takes the probe along.
        QCOMPARE(provider->probes[0]->parent(), provider);
        const QList<KivMedia::MediaDevice> inputs = early.audioInputDevices();
        QCOMPARE(inputs.size(), 2);
        QCOMPARE(inputs[1].id(), QStringLiteral("mic-2"));
        QCOMPARE(inputs[1].name(), QStringLiteral("Headset"));
        QVERIFY(inputs[1].isDefault());
        QCOMPARE(inputs[1].type(), 2);
        QCOMPARE(early.audioOutputDevices()[0].id(), QStringLiteral("speaker-1"));
        QCOMPARE(early.videoInputDevices()[0].name(), QStringLiteral("Camera"));
        QCOMPARE(early.supportedAudioModes()[0].rate(), 8000);
        QCOMPARE(early.supportedVideoModes()[0].size(), QSize(320, 240));

        // A later report replaces the lists.
        KivMedia::PFeatures fewer;
        // The other lists of this report stay empty. The loudspeaker must therefore disappear,
        // which shows that a report replaces the old lists and is not merged into them.
        fewer.audioInputDevices = { { 2, false, QStringLiteral("mic-3"), QStringLiteral("USB") } };
        // Plays a device change by calling the stored callback. The updated count goes from 1 to
        // 2, while availability stays at 1 until the provider is deleted.
        provider->probes[0]->watcher(fewer);
        QCOMPARE(updated.size(), 2);
        QCOMPARE(early.audioInputDevices().size(), 1);
        QVERIFY(early.audioOutputDevices().isEmpty());

        // A copy is its own.
        KivMedia::MediaDevice copy = early.audioInputDevices()[0];
        copy.setName(QStringLiteral("changed"));
        QCOMPARE(early.audioInputDevices()[0].name(), QStringLiteral("USB"));

        // The probe goes with its provider, and the lists with it.
        delete provider;
        QVERIFY(!KivMedia::isProviderSet());
        QCOMPARE(availability.size(), 2);
        QVERIFY(early.audioInputDevices().isEmpty());
        QVERIFY(early.supportedAudioModes().isEmpty());
    }

    // The end of a provider that has been replaced must not clear the current one. A handler that
    // reset the pointer on any provider's destruction would leave null here instead of second.
    void aReplacedProviderLeavesTheNewOne()
    {
        auto *first = new FakeProvider;
        FakeProvider second;
        // Others' interest in the old provider's end is theirs to keep.
        bool othersHeard = false;
        connect(first, &QObject::destroyed, this, [&] { othersHeard = true; });
        KivMedia::setProvider(first);
        KivMedia::setProvider(&second);
        delete first;
        QVERIFY(othersHeard);
        QCOMPARE(KivMedia::provider(), static_cast<KivMedia::MediaProvider *>(&second));
    }

    void watcherAnnouncesANewProvider()
    {
        // A single instance shared by the program, so the spy is what limits the count to signals
        // sent during this test.
        MediaDeviceWatcher *watcher = MediaDeviceWatcher::instance();
        QSignalSpy availability(watcher, &MediaDeviceWatcher::availibityChanged);
        // Without a provider a restart announces nothing; the same call after setProvider
        // announces once.
        watcher->restartFeatures();
        QCOMPARE(availability.size(), 0);
        FakeProvider provider;
        provider.report = someDevices();
        KivMedia::setProvider(&provider);
        watcher->restartFeatures();
        QCOMPARE(availability.size(), 1);
        QCOMPARE(watcher->features()->videoInputDevices().size(), 1);
        // Until the plug-in reports a choice there is nothing to call with.
        QVERIFY(watcher->audioInput().isEmpty() && watcher->videoInput().isEmpty());
    }

    // Takes one session through its setters, the payload and mode conversions in both directions,
    // the video sink and a reset.
    void sessionForwardsAndConverts()
    {
        FakeProvider provider;
        KivMedia::setProvider(&provider);
        KivMedia::RtpSession session;
        QCOMPARE(provider.sessions.size(), 1);
        FakeSession *context = provider.sessions[0];

        // Eight calls follow and seven reach the provider. The empty loudspeaker id is dropped,
        // but the empty microphone id is passed on and shows as "in ".
        session.setAudioOutputId(QString());
        session.setAudioOutputId(QStringLiteral("speaker-1"));
        session.setAudioInputId(QString());
        session.setVideoInputId(QStringLiteral("cam-1"));
        session.setSendingBitrateLimit(400);
        session.start();
        session.applyPeerPayloads();
        session.sendAudio();
        // An empty loudspeaker is the provider's own choice: not forwarded.
        QCOMPARE(context->calls,
            QStringList({ "out speaker-1", "in ", "camera cam-1", "limit 400", "start", "apply", "send audio" }));

        // The numbers are all different, so two fields swapped in the conversion would show up in
        // the comparisons below.
        KivMedia::PayloadType payload;
        payload.setId(97);
        payload.setName(QStringLiteral("speex"));
        payload.setClockrate(16000);
        payload.setChannels(1);
        payload.setPtime(20);
        payload.setMaxptime(40);
        payload.setParameters({ { QStringLiteral("vbr"), QStringLiteral("on") }, { QStringLiteral("x"), QString() } });
        // Left as constructed, to pin down that an unset id and clock rate reach the provider as
        // -1 and not as 0.
        KivMedia::PayloadType plain;
        session.setPeerAudioPayloads({ payload, plain });
        QCOMPARE(context->peerAudio.size(), 2);
        const KivMedia::PPayloadType &first = context->peerAudio[0];
        QCOMPARE(first.id, 97);
        QCOMPARE(first.name, QStringLiteral("speex"));
        QCOMPARE(first.clockrate, 16000);
        QCOMPARE(first.channels, 1);
        QCOMPARE(first.ptime, 20);
        QCOMPARE(first.maxptime, 40);
        QCOMPARE(first.parameters.size(), 2);
        QCOMPARE(first.parameters[0].name, QStringLiteral("vbr"));
        QCOMPARE(first.parameters[0].value, QStringLiteral("on"));
        QCOMPARE(context->peerAudio[1].id, -1);
        QCOMPARE(context->peerAudio[1].clockrate, -1);

        // Feeds the converted structures back as the provider's own payloads, which tests the
        // opposite conversion with the same values.
        context->localAudio = context->peerAudio;
        const QList<KivMedia::PayloadType> local = session.localAudioPayloads();
        QCOMPARE(local.size(), 2);
        QCOMPARE(local[0].maxptime(), 40);
        QCOMPARE(local[0].parameters()[0].value, QStringLiteral("on"));

        // A mode with nothing set is still forwarded, with an empty name, and not filtered out.
        KivMedia::AudioMode mode;
        session.setLocalAudioModes({ mode });
        QCOMPARE(context->audioModes.size(), 1);
        QVERIFY(context->audioModes[0].name.isEmpty());

        KivMedia::VideoWidget widget;
        session.setVideoSink(&widget);
        // The provider never gets the widget itself but a context around it, and hostWidget leads
        // back to the widget.
        QVERIFY(context->sink);
        QCOMPARE(context->sink->hostWidget(), &widget);
        session.setVideoSink(nullptr);
        QCOMPARE(context->sink, nullptr);

        // A reset drops the provider session and asks for a fresh one.
        QPointer<FakeSession> old = context;
        // The old provider session is deleted within this call, not later by the event loop, so
        // context must not be used from here on.
        session.reset();
        QVERIFY(!old);
        QCOMPARE(provider.sessions.size(), 2);
    }

    // Follows the enabled flag of a channel: binding and reading leave it off, while writing or a
    // readyRead listener turns it on, and it goes off again with the last listener.
    void channelsDeliverOnlyWhileSomebodyListens()
    {
        FakeProvider provider;
        KivMedia::setProvider(&provider);
        KivMedia::RtpSession session;
        FakeSession *context = provider.sessions[0];
        // The front end's channel exists before the session starts and keeps its identity; only
        // the provider's channel behind it is bound later.
        KivMedia::RtpChannel *audio = session.audioChannel();
        // Unbound until started: harmless.
        QCOMPARE(audio->availablePackets(), 0);
        QVERIFY(audio->read().isNull());
        audio->write(KivMedia::MediaPacket("x", 0));

        QSignalSpy started(&session, &KivMedia::RtpSession::started);
        // This signal is what binds the channels. Binding alone must not enable them, as the check
        // below shows.
        emit context->started();
        QCOMPARE(started.size(), 1);
        FakeChannel *audioContext = context->audio;
        FakeChannel *videoContext = context->video;
        QVERIFY(!audioContext->enabled);

        // Reading never enables; writing does, first.
        audioContext->waiting << KivMedia::PPacket { "early", 1 };
        const KivMedia::MediaPacket early = audio->read();
        QCOMPARE(early.rawValue(), QByteArray("early"));
        QCOMPARE(early.portOffset(), 1);
        QVERIFY(!audioContext->enabled);
        // Nobody listens to the video channel, so the write is the only thing that can have
        // enabled it.
        session.videoChannel()->write(KivMedia::MediaPacket("frame", 0));
        QVERIFY(videoContext->enabled);
        QCOMPARE(videoContext->written.size(), 1);
        QCOMPARE(videoContext->written[0].rawValue, QByteArray("frame"));

        QObject first;
        QObject second;
        int heard = 0;
        connect(audio, &KivMedia::RtpChannel::readyRead, &first, [&] { ++heard; });
        QVERIFY(audioContext->enabled);
        auto secondConnection = connect(audio, &KivMedia::RtpChannel::readyRead, &second, [&] { ++heard; });
        // Other signals change nothing.
        auto written = connect(audio, &KivMedia::RtpChannel::packetsWritten, &second, [] {});
        // Dropping a packetsWritten connection must not be counted as a lost readyRead listener,
        // or the channel would be switched off while first still listens.
        disconnect(written);
        disconnect(secondConnection);
        QVERIFY(audioContext->enabled);
        // Only first is still connected, so heard goes to 1. The signal does not consume the
        // packet, which stays in the queue and is counted next.
        audioContext->arrive("rtp", 0);
        QCOMPARE(heard, 1);
        QCOMPARE(audio->availablePackets(), 1);
        // The last listener gone, the provider stops delivering.
        disconnect(audio, &KivMedia::RtpChannel::readyRead, &first, nullptr);
        QVERIFY(!audioContext->enabled);

        // A listener that is destroyed counts as gone, as a call's relay is.
        auto *relay = new QObject;
        connect(audio, &KivMedia::RtpChannel::readyRead, relay, [] {});
        QVERIFY(audioContext->enabled);
        // The check follows without the event loop running, so the loss of the listener has to be
        // noticed within the delete.
        delete relay;
        QVERIFY(!audioContext->enabled);
    }

    // Each row holds the name of the FakeSession signal that ends the session.
    void stopsUnbindBeforeTheyAreAnnounced_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("error") << QStringLiteral("error");
        QTest::newRow("stopped") << QStringLiteral("stopped");
        QTest::newRow("finished") << QStringLiteral("finished");
    }

    // Listeners look at the channels from inside the ending signal, because the order is what
    // matters: both channels must already be unbound when the end is announced.
    void stopsUnbindBeforeTheyAreAnnounced()
    {
        QFETCH(QString, end);
        FakeProvider provider;
        KivMedia::setProvider(&provider);
        KivMedia::RtpSession session;
        FakeSession *context = provider.sessions[0];
        emit context->started();
        QObject listener;
        connect(session.audioChannel(), &KivMedia::RtpChannel::readyRead, &listener, [] {});
        // Gives the channel something to count. Without this packet the 0 seen later would prove
        // nothing.
        context->audio->waiting << KivMedia::PPacket { "left over", 0 };
        QCOMPARE(session.audioChannel()->availablePackets(), 1);
        // Neither start value is an expected result, so the test also fails if the announcement
        // never comes.
        int seen = -1;
        int kind = 0;
        const auto look = [&] {
            seen = session.audioChannel()->availablePackets() + session.videoChannel()->availablePackets();
            kind = session.errorKind();
        };
        connect(&session, &KivMedia::RtpSession::error, &listener, look);
        connect(&session, &KivMedia::RtpSession::stopped, &listener, look);
        connect(&session, &KivMedia::RtpSession::finished, &listener, look);
        // Emits the row's signal by name. Sender and receiver share a thread, so look has run by
        // the time this returns.
        QMetaObject::invokeMethod(context, end.toLatin1().constData());
        QCOMPARE(seen, 0);
        QCOMPARE(kind, 2);
        // The unbound channel context is no longer the front end's.
        QVERIFY(context->audio);
        QCOMPARE(context->audio->parent(), nullptr);
        // This also nulls the session double's QPointer, so its destructor has no audio channel
        // left to delete.
        delete context->audio.data();
    }

    // With no provider there is no session behind the front end: setters have no effect, getters
    // give empty or 0, and not even start or reset reports an error.
    void sessionWithoutProviderDoesNothing()
    {
        KivMedia::RtpSession session;
        QSignalSpy error(&session, &KivMedia::RtpSession::error);
        session.setAudioInputId(QStringLiteral("mic-1"));
        session.start();
        QVERIFY(session.localAudioPayloads().isEmpty());
        QCOMPARE(session.errorKind(), 0);
        QCOMPARE(session.audioChannel()->availablePackets(), 0);
        session.reset();
        QCOMPARE(error.size(), 0);
    }

    // Checks both directions of the sink: a size reported by the provider becomes the widget's
    // size hint, and the widget's own resizes and repaints come out as signals of the context.
    void videoWidgetTakesTheReportedSize()
    {
        FakeProvider provider;
        KivMedia::setProvider(&provider);
        KivMedia::RtpSession session;
        KivMedia::VideoWidget widget;
        QVERIFY(!widget.sizeHint().isValid());
        session.setVideoSink(&widget);
        KivMedia::VideoWidgetContext *context = provider.sessions[0]->sink;
        QSignalSpy sizeChanged(&widget, &KivMedia::VideoWidget::videoSizeChanged);
        // String-based signals, because the context is known here only as a plain QObject.
        QSignalSpy resized(context->asQObject(), SIGNAL(resized(QSize)));
        QSignalSpy painted(context->asQObject(), SIGNAL(paintEvent(QPainter *)));
        context->reportVideoSize(QSize(320, 240));
        QCOMPARE(sizeChanged.size(), 1);
        QCOMPARE(widget.sizeHint(), QSize(320, 240));
        widget.resize(widget.sizeHint());
        widget.show();
        QVERIFY(QTest::qWaitForWindowExposed(&widget));
        // Repaints come through the event loop, hence the retry and not a direct check.
        QTRY_VERIFY(painted.size() > 0);
        QVERIFY(resized.size() > 0);
        // The last entry is compared because showing a widget may send other sizes first.
        QCOMPARE(resized.last().at(0).toSize(), QSize(320, 240));
    }
};

KIVORA_TEST(KivMediaFrontEndTest)

#include "tst_kivmedia.moc"
