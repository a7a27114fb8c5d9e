/*
 * Runs one call's media: up to four GStreamer pipelines, for receiving and sending sound and
 * video. start queues the builders, then startNext and playLast take turns on the event loop until
 * each pipeline has been set playing. Outgoing packets leave an appsink on a GStreamer thread, are
 * posted to the session's thread and wait in a Channel for the program to read. Incoming ones go
 * from Channel::write through receive into an appsrc; decoded samples reach the tone detector, and
 * decoded frames are kept for painting. Any failure ends in fail, which stops everything.
 */
#include "gstsession.h"

#include "gstprovider.h"

#include <gst/app/gstappsink.h>
#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <QtCore/QMetaObject>
#include <QtGui/QPainter>
#include <QtWidgets/QWidget>

namespace GstMedia {

namespace {

constexpr int pcmuPayloadId = 0;
constexpr int defaultVideoPayloadId = 96;
// Packets the program has not read yet; past this a medium that nobody reads drops them.
constexpr int waitingLimit = 500;

struct SinkTarget {
    Session *session;
    int medium;
};

// The sequence number sits in bytes 2 and 3, high byte first: 0x12 0x34 gives 4660. The casts to
// uchar keep bytes above 127 from turning negative. Anything shorter than the 12-byte fixed RTP
// header gives -1.
int rtpSequence(const QByteArray &packet)
{
    return packet.size() < 12 ? -1 : (uchar(packet[2]) << 8) | uchar(packet[3]);
}

// Runs on a GStreamer streaming thread, so it only copies the bytes and posts them. The time is
// taken before the sample is pulled, to be as near as possible to the packet's making. Medium 0,
// passed by buildAudioReceiver for its "pcm" sink, means decoded samples rather than an RTP
// packet.
GstFlowReturn encodedSample(GstAppSink *sink, gpointer data)
{
    const auto *target = static_cast<SinkTarget *>(data);
    const qint64 madeAt = g_get_monotonic_time();
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    GstMapInfo map;
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const QByteArray bytes(reinterpret_cast<const char *>(map.data), int(map.size));
        gst_buffer_unmap(buffer, &map);
        if (target->medium == 0)
            target->session->postSamples(bytes);
        else
            target->session->postEncoded(target->medium, bytes, madeAt);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstFlowReturn decodedFrame(GstAppSink *sink, gpointer data)
{
    const auto *target = static_cast<SinkTarget *>(data);
    GstSample *sample = gst_app_sink_pull_sample(sink);
    if (!sample)
        return GST_FLOW_OK;
    int width = 0;
    int height = 0;
    if (GstCaps *caps = gst_sample_get_caps(sample)) {
        const GstStructure *shape = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(shape, "width", &width);
        gst_structure_get_int(shape, "height", &height);
    }
    GstBuffer *buffer = gst_sample_get_buffer(sample);
    GstMapInfo map;
    if (buffer && width > 0 && height > 0 && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        // Four bytes per pixel: a 320x240 frame needs 307200 bytes, and a smaller buffer is
        // skipped. The QImage only borrows the mapped memory, so it is copied before the unmap.
        if (map.size >= gsize(width) * height * 4)
            target->session->postFrame(QImage(map.data, width, height, width * 4, QImage::Format_RGB32).copy());
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

void watchSink(GstElement *pipeline, const char *name, Session *session, int medium,
    GstFlowReturn (*handler)(GstAppSink *, gpointer))
{
    GstElement *sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (!sink)
        return;
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = handler;
    // The sink owns the target and deletes it with its callbacks. The session inside is a bare
    // pointer, which is why the pipelines must be stopped before the session goes.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new SinkTarget { session, medium },
        [](gpointer data) { delete static_cast<SinkTarget *>(data); });
    gst_object_unref(sink);
}

// Called on whichever thread posts the message, before it would enter the bus queue. Errors are
// passed on and every message is then dropped, since no one reads the queue.
GstBusSyncReply busMessage(GstBus *, GstMessage *message, gpointer data)
{
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError *problem = nullptr;
        gst_message_parse_error(message, &problem, nullptr);
        static_cast<Session *>(data)->postError(QString::fromUtf8(problem ? problem->message : "unknown"));
        g_clear_error(&problem);
    }
    gst_message_unref(message);
    return GST_BUS_DROP;
}

// A pipeline of a device element followed by a parsed chain ("... ! appsink name=out").
GstElement *withSource(GstElement *source, const char *chain, QString *problem)
{
    // Takes over the source on every path: it is released here if the chain does not parse, and
    // later goes down with the pipeline that holds it.
    GError *parseError = nullptr;
    // TRUE gives the bin outer pads for the chain's open ends; without them the source would have
    // nothing to link to.
    GstElement *bin = gst_parse_bin_from_description(chain, TRUE, &parseError);
    if (!bin) {
        *problem = QString::fromUtf8(parseError ? parseError->message : "unknown");
        g_clear_error(&parseError);
        gst_object_unref(source);
        return nullptr;
    }
    GstElement *pipeline = gst_pipeline_new(nullptr);
    gst_bin_add_many(GST_BIN(pipeline), source, bin, nullptr);
    if (!gst_element_link(source, bin)) {
        *problem = QStringLiteral("the device does not fit the encoder");
        gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

// A pipeline of a parsed chain ending in "name=last", followed by a device element.
GstElement *withSink(const char *chain, GstElement *sink, QString *problem)
{
    GError *parseError = nullptr;
    GstElement *pipeline = gst_parse_launch(chain, &parseError);
    // The parser can return a partly built pipeline together with an error, so both are checked
    // and both released.
    if (!pipeline || parseError) {
        *problem = QString::fromUtf8(parseError ? parseError->message : "unknown");
        g_clear_error(&parseError);
        if (pipeline)
            gst_object_unref(pipeline);
        gst_object_unref(sink);
        return nullptr;
    }
    GstElement *last = gst_bin_get_by_name(GST_BIN(pipeline), "last");
    // From here on the pipeline owns the sink, so the failure path below releases only the
    // pipeline.
    gst_bin_add(GST_BIN(pipeline), sink);
    const bool linked = last && gst_element_link(last, sink);
    if (last)
        gst_object_unref(last);
    if (!linked) {
        *problem = QStringLiteral("the device does not fit the decoder");
        gst_object_unref(pipeline);
        return nullptr;
    }
    return pipeline;
}

int failureKindOf(const QString &id)
{
    if (id == QLatin1String("test:fail-1"))
        return 1;
    if (id == QLatin1String("test:fail-2"))
        return 2;
    return 0;
}

} // namespace

// Counts losses from jumps in the sequence number, modulo 65536. Expecting 100 and getting 103
// adds 3 gaps and expects 104 next; expecting 65535 and getting 1 adds 2. If 101 then turns up
// while 104 is expected, the difference is 65533: the packet is counted, but neither the gaps nor
// the expected number change. The first packet only sets the expected number.
void ReceiveCounter::count(const QByteArray &packet)
{
    ++packets;
    const int sequence = rtpSequence(packet);
    if (sequence < 0)
        return;
    if (nextSequence >= 0) {
        const int missed = (sequence - nextSequence + 65536) % 65536;
        // A jump backwards is a late or repeated packet, not a loss.
        if (missed < 32768)
            gaps += missed;
        else
            return;
    }
    nextSequence = (sequence + 1) % 65536;
}

Channel::Channel(Session *session, int medium)
    : QObject(session)
    , session_(session)
    , medium_(medium)
{
}

// Switching off throws away what was waiting, and offer takes nothing while off, so a channel
// switched on again starts with fresh packets.
void Channel::setEnabled(bool enabled)
{
    enabled_ = enabled;
    if (!enabled)
        waiting_.clear();
}

// Oldest first. With nothing waiting the caller gets a default-constructed packet.
KivMedia::PPacket Channel::read()
{
    return waiting_.isEmpty() ? KivMedia::PPacket() : waiting_.takeFirst();
}

void Channel::write(const KivMedia::PPacket &packet)
{
    if (session_)
        session_->receive(medium_, packet);
    // Told on the next turn, so that a writer is never re-entered from its own write.
    QMetaObject::invokeMethod(
        this, [this] { emit packetsWritten(1); }, Qt::QueuedConnection);
}

void Channel::offer(const QByteArray &packet)
{
    // When the queue is full the new packet is dropped without a signal and the 500 older ones
    // stay.
    if (!enabled_ || waiting_.size() >= waitingLimit)
        return;
    waiting_.append(KivMedia::PPacket { packet, 0 });
    emit readyRead();
}

Session::Session(Provider *provider)
    : provider_(provider)
    , audioChannel_(new Channel(this, Audio))
    , videoChannel_(new Channel(this, Video))
{
    setObjectName(QStringLiteral("gstmedia-session"));
}

Session::~Session()
{
    // First of all: the streaming threads hold bare pointers to this session and must have ended
    // before its members go.
    stopPipelines();
    // Channels the program took over and let go of are still ours.
    delete audioChannel_.data();
    delete videoChannel_.data();
}

void Session::setVideoSink(KivMedia::VideoWidgetContext *sink)
{
    // Without this the former sink would go on asking this session to paint. A null sink just
    // detaches.
    if (sinkObject_)
        disconnect(sinkObject_, nullptr, this, nullptr);
    sink_ = sink;
    sinkObject_ = sink ? sink->asQObject() : nullptr;
    // The connection is made by name because only a plain QObject is at hand, whose class does not
    // declare this signal at compile time.
    if (sinkObject_)
        connect(sinkObject_, SIGNAL(paintEvent(QPainter *)), this, SLOT(paintFrame(QPainter *)));
}

void Session::setMaximumSendingBitrate(int kbps)
{
    // Kept as well as applied, because the encoder may not exist yet; buildVideoSender applies the
    // stored value when it makes one.
    bitrate_ = kbps;
    applyVideoBitrate();
}

void Session::applyVideoBitrate()
{
    if (!videoEncoder_ || bitrate_ <= 0)
        return;
    // The limit is for everything sent: PCMU takes its 64 kbit/s first.
    const int videoKbps = sendsAudio() ? qMax(bitrate_ - 64, 32) : bitrate_;
    // The encoder counts in bits per second. With sound also sent, a limit of 256 leaves 192, set
    // as 192000; a limit of 80 would leave 16 and is raised to the floor of 32.
    g_object_set(videoEncoder_, "target-bitrate", videoKbps * 1000, nullptr);
}

bool Session::sendsAudio() const
{
    return !audioInput_.isEmpty();
}

bool Session::sendsVideo() const
{
    return !videoInput_.isEmpty();
}

int Session::videoPayloadId() const
{
    // Send with the number the peer gave VP8, so that its receiver knows it.
    for (const KivMedia::PPayloadType &payload : remoteVideo_) {
        // The first VP8 entry in the dynamic range, 96 and up, wins. If the peer lists VP8 as 97,
        // we send 97; if it lists none, the default 96 is used.
        if (payload.name.compare(QLatin1String("VP8"), Qt::CaseInsensitive) == 0 && payload.id >= 96)
            return payload.id;
    }
    return defaultVideoPayloadId;
}

QList<KivMedia::PPayloadType> Session::localAudioPayloadTypes() const
{
    if (!sendsAudio())
        return {};
    // Has to agree with the chain in buildAudioSender, which makes exactly this: payload 0, 8000
    // Hz, one channel, 20 ms a packet.
    KivMedia::PPayloadType pcmu;
    pcmu.id = pcmuPayloadId;
    pcmu.name = QStringLiteral("PCMU");
    pcmu.clockrate = 8000;
    pcmu.channels = 1;
    pcmu.ptime = 20;
    return { pcmu };
}

QList<KivMedia::PPayloadType> Session::localVideoPayloadTypes() const
{
    if (!sendsVideo())
        return {};
    KivMedia::PPayloadType vp8;
    vp8.id = videoPayloadId();
    vp8.name = QStringLiteral("VP8");
    vp8.clockrate = 90000;
    return { vp8 };
}

GstElement *Session::buildAudioSender(QString *problem)
{
    GstElement *source = provider_->createElement(audioInput_, AudioIn);
    if (!source) {
        *problem = QStringLiteral("no microphone \"%1\"").arg(audioInput_);
        return nullptr;
    }
    // The packet times are in nanoseconds: 20000000 is 20 ms, or 160 samples of one byte each at
    // 8000 Hz. With sync=false the sink hands packets over as they come instead of holding them
    // for the pipeline clock.
    GstElement *pipeline = withSource(source,
        "audioconvert ! audioresample ! audio/x-raw,rate=8000,channels=1 ! mulawenc ! "
        "rtppcmupay pt=0 min-ptime=20000000 max-ptime=20000000 ! appsink name=out sync=false",
        problem);
    if (pipeline)
        watchSink(pipeline, "out", this, Audio, encodedSample);
    return pipeline;
}

GstElement *Session::buildVideoSender(QString *problem)
{
    GstElement *source = provider_->createElement(videoInput_, VideoIn);
    if (!source) {
        *problem = QStringLiteral("no camera \"%1\"").arg(videoInput_);
        return nullptr;
    }
    // At 15 frames a second, a key frame at least every 15 frames lets a receiver that lost a
    // packet recover within about a second. The mtu keeps RTP packets within 1200 bytes.
    GstElement *pipeline = withSource(source,
        "videoconvert ! videoscale ! videorate ! video/x-raw,width=320,height=240,framerate=15/1 ! "
        "vp8enc name=encoder deadline=1 cpu-used=8 keyframe-max-dist=15 ! "
        "rtpvp8pay name=payloader mtu=1200 ! appsink name=out sync=false",
        problem);
    if (!pipeline)
        return nullptr;
    // Both lookups return references of our own, held until stopPipelines. They allow the bitrate
    // and payload number to be changed while the pipeline runs.
    videoEncoder_ = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
    videoPayloader_ = gst_bin_get_by_name(GST_BIN(pipeline), "payloader");
    applyVideoBitrate();
    if (videoPayloader_)
        g_object_set(videoPayloader_, "pt", guint(videoPayloadId()), nullptr);
    watchSink(pipeline, "out", this, Video, encodedSample);
    return pipeline;
}

GstElement *Session::buildAudioReceiver(QString *problem)
{
    // An empty name means no choice was made and is no error; a chosen loudspeaker that cannot be
    // found is one.
    GstElement *speaker = audioOutput_.isEmpty() ? nullptr : provider_->createElement(audioOutput_, AudioOut);
    if (!audioOutput_.isEmpty() && !speaker) {
        *problem = QStringLiteral("no loudspeaker \"%1\"").arg(audioOutput_);
        return nullptr;
    }
    // Left to us: the system's own choice where there is a sound server, else nowhere.
    if (!speaker)
        speaker = gst_element_factory_make("autoaudiosink", nullptr);
    if (!speaker)
        speaker = gst_element_factory_make("fakesink", nullptr);
    // The caps tell the depayloader what the bare bytes from appsrc are, and do-timestamp stamps
    // them on arrival. The tee feeds the tone detector and the loudspeaker; each branch has its
    // own queue, and so its own thread, so that one does not hold up the other.
    GstElement *pipeline
        = withSink("appsrc name=in is-live=true format=time do-timestamp=true "
                   "caps=\"application/x-rtp,media=audio,clock-rate=8000,encoding-name=PCMU,payload=0\" ! "
                   "rtppcmudepay ! mulawdec ! audio/x-raw,format=S16LE,rate=8000,channels=1 ! tee name=split "
                   "split. ! queue ! appsink name=pcm sync=false "
                   "split. ! queue ! audioconvert ! audioresample name=last",
            speaker, problem);
    if (!pipeline)
        return nullptr;
    audioReceiverSource_ = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    watchSink(pipeline, "pcm", this, 0, encodedSample);
    return pipeline;
}

GstElement *Session::buildVideoReceiver(QString *problem)
{
    // BGRx is the four-byte layout that decodedFrame reads as Format_RGB32. The identity does
    // nothing to the frames; it gives withSink an element called "last" to link from.
    const QByteArray description
        = QStringLiteral("appsrc name=in is-live=true format=time do-timestamp=true "
                         "caps=\"application/x-rtp,media=video,clock-rate=90000,encoding-name=VP8,payload=%1\" ! "
                         "rtpvp8depay ! vp8dec ! videoconvert ! video/x-raw,format=BGRx ! identity name=last")
              .arg(defaultVideoPayloadId)
              .toLatin1();
    GstElement *frames = gst_element_factory_make("appsink", "frames");
    // At most two frames wait and older ones are dropped, so a slow program sees the latest
    // picture and not a growing delay.
    g_object_set(frames, "sync", FALSE, "max-buffers", 2, "drop", TRUE, nullptr);
    GstElement *pipeline = withSink(description.constData(), frames, problem);
    if (!pipeline)
        return nullptr;
    videoReceiverSource_ = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    watchSink(pipeline, "frames", this, Video, decodedFrame);
    return pipeline;
}

void Session::watchBus(GstElement *pipeline)
{
    GstBus *bus = gst_element_get_bus(pipeline);
    // Installed before the pipeline is started, so errors from opening the device are caught.
    // stopPipelines takes the handler off again.
    gst_bus_set_sync_handler(bus, busMessage, this, nullptr);
    gst_object_unref(bus);
}

// Works once per session. The receivers are always built, the senders only for chosen inputs. The
// result comes later, as started or error. If both inputs are failing test devices, the higher
// kind is reported.
void Session::start()
{
    if (startedOnce_ || failed_)
        return;
    startedOnce_ = true;
    if (const int kind = qMax(failureKindOf(audioInput_), failureKindOf(videoInput_))) {
        fail(kind, QStringLiteral("the test device fails as asked"));
        return;
    }
    pending_ = { &Session::buildAudioReceiver, &Session::buildVideoReceiver };
    if (sendsAudio())
        pending_.append(&Session::buildAudioSender);
    if (sendsVideo())
        pending_.append(&Session::buildVideoSender);
    QMetaObject::invokeMethod(this, &Session::startNext, Qt::QueuedConnection);
}

void Session::startNext()
{
    // One pipeline per turn of the event loop: making one takes a while.
    if (failed_)
        return;
    if (!provider_) {
        fail(1, QStringLiteral("the media provider is gone"));
        return;
    }
    QString problem;
    // The list is never empty here: start fills it before the first turn, and playLast asks for
    // another only while something is left.
    GstElement *pipeline = (this->*pending_.takeFirst())(&problem);
    if (!pipeline) {
        fail(1, problem);
        return;
    }
    pipelines_.append(pipeline);
    watchBus(pipeline);
    // Starting it is a turn of its own: its first state change opens the device.
    QMetaObject::invokeMethod(this, &Session::playLast, Qt::QueuedConnection);
}

void Session::playLast()
{
    if (failed_ || pipelines_.isEmpty())
        return;
    // Only an immediate failure counts here; a pipeline may still be changing state, and its later
    // errors come over the bus. So started means that all pipelines were told to play, not that
    // each already does.
    if (gst_element_set_state(pipelines_.last(), GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        fail(1, QStringLiteral("a pipeline does not start"));
        return;
    }
    if (pending_.isEmpty())
        emit started();
    else
        QMetaObject::invokeMethod(this, &Session::startNext, Qt::QueuedConnection);
}

void Session::updatePreferences()
{
    // The peer's list may have given VP8 another number since the sender was built. The signal
    // follows on the next turn even when there is no payloader to adjust.
    if (videoPayloader_)
        g_object_set(videoPayloader_, "pt", guint(videoPayloadId()), nullptr);
    QMetaObject::invokeMethod(this, &Session::preferencesUpdated, Qt::QueuedConnection);
}

void Session::receive(int medium, const KivMedia::PPacket &packet)
{
    // This engine neither sends nor reads RTCP.
    if (packet.portOffset != 0 || failed_)
        return;
    if (timing_ && medium == Audio) {
        // Same clock as the send times, in microseconds. Packets too short for a sequence number
        // are left out.
        const int sequence = rtpSequence(packet.rawValue);
        if (sequence >= 0)
            arrivalTimes_.insert(sequence, g_get_monotonic_time());
    }
    GstElement *source = medium == Audio ? audioReceiverSource_ : videoReceiverSource_;
    (medium == Audio ? audio_ : video_).count(packet.rawValue);
    // Without a receiver, before it is built or after stopping, the packet has been counted but is
    // not decoded.
    if (!source)
        return;
    GstBuffer *buffer = gst_buffer_new_memdup(packet.rawValue.constData(), gsize(packet.rawValue.size()));
    // The push takes over the buffer, which must not be released here.
    gst_app_src_push_buffer(GST_APP_SRC(source), buffer);
}

void Session::setPacketTiming(bool on)
{
    // Only going from off to on clears the tables. Switching off leaves them for reading, and a
    // repeated "on" does not lose times already taken.
    if (on && !timing_) {
        sendTimes_.clear();
        arrivalTimes_.clear();
    }
    timing_ = on;
}

// Called on a streaming thread. The sending flags, counters and channel are touched only inside
// the posted call, on the session's thread, so they need no lock. A packet still under way when
// sending is switched off is dropped there. The counters include packets that the channel then
// refuses.
void Session::postEncoded(int medium, const QByteArray &packet, qint64 madeAt)
{
    QMetaObject::invokeMethod(
        this,
        [this, medium, packet, madeAt] {
            if (medium == Audio && sendingAudio_ && audioChannel_) {
                ++audioSent_;
                if (timing_) {
                    const int sequence = rtpSequence(packet);
                    if (sequence >= 0)
                        sendTimes_.insert(sequence, madeAt);
                }
                audioChannel_->offer(packet);
            } else if (medium == Video && sendingVideo_ && videoChannel_) {
                ++videoSent_;
                videoBytes_ += packet.size();
                videoChannel_->offer(packet);
            }
        },
        Qt::QueuedConnection);
}

void Session::postSamples(const QByteArray &samples)
{
    QMetaObject::invokeMethod(
        this,
        [this, samples] {
            // Two bytes per sample: 320 bytes are 160 samples.
            tones_.addSamples(reinterpret_cast<const int16_t *>(samples.constData()), int(samples.size() / 2));
        },
        Qt::QueuedConnection);
}

void Session::postFrame(const QImage &frame)
{
    QMetaObject::invokeMethod(
        this,
        [this, frame] {
            ++frames_;
            // The first frame differs from the empty image, so its size is reported too; later
            // ones only when the size changes. The frame is kept even without a sink, ready for
            // one set afterwards.
            const bool resized = frame.size() != frame_.size();
            frame_ = frame;
            if (!sinkObject_ || !sink_)
                return;
            if (resized)
                sink_->reportVideoSize(frame_.size());
            if (QWidget *widget = sink_->hostWidget())
                widget->update();
        },
        Qt::QueuedConnection);
}

void Session::postError(const QString &text)
{
    // Errors from a running pipeline end the session with kind 1, on the session's thread and not
    // the one that raised them.
    QMetaObject::invokeMethod(
        this, [this, text] { fail(1, text); }, Qt::QueuedConnection);
}

void Session::paintFrame(QPainter *painter)
{
    const QRect area = painter->window();
    painter->fillRect(area, Qt::black);
    if (frame_.isNull())
        return;
    // Keeps the proportions and leaves black bars: a 320x240 frame in a 640x640 window is drawn at
    // 640x480 with 80 rows black above and below.
    QSize shown = frame_.size().scaled(area.size(), Qt::KeepAspectRatio);
    QRect target(QPoint(0, 0), shown);
    target.moveCenter(area.center());
    painter->drawImage(target, frame_);
}

void Session::fail(int kind, const QString &text)
{
    // Only the first failure counts, as one broken pipeline may raise several errors. The flag
    // also makes a startNext or playLast still in the queue return at once.
    if (failed_)
        return;
    failed_ = true;
    errorCode_ = kind;
    qDebug("gstmedia: %s", qPrintable(text));
    stopPipelines();
    // Queued, so that a caller of start never gets the error before start has returned.
    QMetaObject::invokeMethod(this, &Session::error, Qt::QueuedConnection);
}

void Session::stopPipelines()
{
    // Stopping joins GStreamer's threads, so nothing posts to this object afterwards.
    for (GstElement *pipeline : qAsConst(pipelines_)) {
        // Every pipeline is stopped before any reference is dropped, since running threads still
        // use the elements. A second call, from the destructor after a failure, finds the list
        // empty and the pointers null.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        GstBus *bus = gst_element_get_bus(pipeline);
        gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
        gst_object_unref(bus);
    }
    // Setting these to null makes receive, applyVideoBitrate and updatePreferences pass over
    // elements that are gone.
    for (GstElement **element :
        { &audioIn_, &videoIn_, &videoEncoder_, &videoPayloader_, &audioReceiverSource_, &videoReceiverSource_ }) {
        if (*element)
            gst_object_unref(*element);
        *element = nullptr;
    }
    for (GstElement *pipeline : qAsConst(pipelines_))
        gst_object_unref(pipeline);
    pipelines_.clear();
}

} // namespace GstMedia
