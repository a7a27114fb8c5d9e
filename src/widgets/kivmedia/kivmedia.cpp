/*
 * Fronts over an installed provider: value records, a device probe, media sessions with two packet
 * channels, and a video widget. Calls go down from a front class through its private part to a
 * provider context, with records converted on the way, while provider signals come back up through
 * the private part and are emitted again by the front. The process-wide provider binding is the
 * shared state; Features and RtpSession read it when they set themselves up, so setProvider() has
 * to run before them, or restart() or reset() after it. Contexts can die with their provider at
 * any moment, which is why the private parts watch destroyed() and the session and channel
 * operations check for a null context first.
 */
#include "kivmedia.h"

#include "kivmedia_p.h"

#include <QtCore/QMetaMethod>
#include <QtGui/QPainter>
#include <QtGui/QResizeEvent>

namespace KivMedia {

// ---- records

// Each record keeps its fields in the plain record a provider uses.
struct MediaDevice::Data : PMediaDevice { };

// The special members of the records are defaulted here and not in the header, because Data is
// complete only in this file and the unique_ptr inside DeepCopy needs the complete type to copy
// and delete it.
MediaDevice::MediaDevice() = default;
MediaDevice::MediaDevice(const MediaDevice &other) = default;
MediaDevice &MediaDevice::operator=(const MediaDevice &other) = default;
MediaDevice::~MediaDevice() = default;

int MediaDevice::type() const
{
    return d->type;
}
void MediaDevice::setType(int type)
{
    d->type = type;
}
bool MediaDevice::isDefault() const
{
    return d->isDefault;
}
void MediaDevice::setIsDefault(bool isDefault)
{
    d->isDefault = isDefault;
}
QString MediaDevice::id() const
{
    return d->id;
}
void MediaDevice::setId(const QString &id)
{
    d->id = id;
}
QString MediaDevice::name() const
{
    return d->name;
}
void MediaDevice::setName(const QString &name)
{
    d->name = name;
}

struct AudioMode::Data : PAudioMode { };

AudioMode::AudioMode() = default;
AudioMode::AudioMode(const AudioMode &other) = default;
AudioMode &AudioMode::operator=(const AudioMode &other) = default;
AudioMode::~AudioMode() = default;

QString AudioMode::name() const
{
    return d->name;
}
void AudioMode::setName(const QString &name)
{
    d->name = name;
}
int AudioMode::rate() const
{
    return d->rate;
}
void AudioMode::setRate(int rate)
{
    d->rate = rate;
}
int AudioMode::size() const
{
    return d->size;
}
void AudioMode::setSize(int size)
{
    d->size = size;
}
int AudioMode::channels() const
{
    return d->channels;
}
void AudioMode::setChannels(int channels)
{
    d->channels = channels;
}

struct VideoMode::Data : PVideoMode { };

VideoMode::VideoMode() = default;
VideoMode::VideoMode(const VideoMode &other) = default;
VideoMode &VideoMode::operator=(const VideoMode &other) = default;
VideoMode::~VideoMode() = default;

QString VideoMode::name() const
{
    return d->name;
}
void VideoMode::setName(const QString &name)
{
    d->name = name;
}
QSize VideoMode::size() const
{
    return d->size;
}
void VideoMode::setSize(const QSize &size)
{
    d->size = size;
}
int VideoMode::frameRate() const
{
    return d->frameRate;
}
void VideoMode::setFrameRate(int frameRate)
{
    d->frameRate = frameRate;
}

struct PayloadType::Data : PPayloadType { };

PayloadType::PayloadType() = default;
PayloadType::PayloadType(const PayloadType &other) = default;
PayloadType &PayloadType::operator=(const PayloadType &other) = default;
PayloadType::~PayloadType() = default;

int PayloadType::id() const
{
    return d->id;
}
void PayloadType::setId(int id)
{
    d->id = id;
}
QString PayloadType::name() const
{
    return d->name;
}
void PayloadType::setName(const QString &name)
{
    d->name = name;
}
int PayloadType::clockrate() const
{
    return d->clockrate;
}
void PayloadType::setClockrate(int clockrate)
{
    d->clockrate = clockrate;
}
int PayloadType::channels() const
{
    return d->channels;
}
void PayloadType::setChannels(int channels)
{
    d->channels = channels;
}
int PayloadType::ptime() const
{
    return d->ptime;
}
void PayloadType::setPtime(int ptime)
{
    d->ptime = ptime;
}
int PayloadType::maxptime() const
{
    return d->maxptime;
}
void PayloadType::setMaxptime(int maxptime)
{
    d->maxptime = maxptime;
}
QList<PayloadParameter> PayloadType::parameters() const
{
    return d->parameters;
}
void PayloadType::setParameters(const QList<PayloadParameter> &parameters)
{
    d->parameters = parameters;
}

struct MediaPacket::Data {
    QByteArray rawValue;
    int portOffset = 0;
};

// The bytes and the offset are fixed from here on: copies of the packet share one const Data, so
// there are no setters.
MediaPacket::MediaPacket(const QByteArray &rawValue, int portOffset)
    : d(QSharedPointer<const Data>::create(Data { rawValue, portOffset }))
{
}

QByteArray MediaPacket::rawValue() const
{
    return d ? d->rawValue : QByteArray();
}
// A null packet gives 0, the same number as a real RTP packet, so a caller that must tell them
// apart asks isNull().
int MediaPacket::portOffset() const
{
    return d ? d->portOffset : 0;
}

namespace {

// Copies field by field through the public setters, so the result shares no record with the
// provider. A field added to a provider record has to be added here as well, or it silently keeps
// its default.
MediaDevice fromProvider(const PMediaDevice &p)
{
    MediaDevice device;
    device.setType(p.type);
    device.setIsDefault(p.isDefault);
    device.setId(p.id);
    device.setName(p.name);
    return device;
}

AudioMode fromProvider(const PAudioMode &p)
{
    AudioMode mode;
    mode.setName(p.name);
    mode.setRate(p.rate);
    mode.setSize(p.size);
    mode.setChannels(p.channels);
    return mode;
}

VideoMode fromProvider(const PVideoMode &p)
{
    VideoMode mode;
    mode.setName(p.name);
    mode.setSize(p.size);
    mode.setFrameRate(p.frameRate);
    return mode;
}

PayloadType fromProvider(const PPayloadType &p)
{
    PayloadType payload;
    payload.setId(p.id);
    payload.setName(p.name);
    payload.setClockrate(p.clockrate);
    payload.setChannels(p.channels);
    payload.setPtime(p.ptime);
    payload.setMaxptime(p.maxptime);
    payload.setParameters(p.parameters);
    return payload;
}

// The braces fill PAudioMode by position, in the order name, rate, size, channels. The last three
// are all int, so reordering them in the provider record would still compile and swap the values.
PAudioMode toProvider(const AudioMode &mode)
{
    return PAudioMode { mode.name(), mode.rate(), mode.size(), mode.channels() };
}

PVideoMode toProvider(const VideoMode &mode)
{
    return PVideoMode { mode.name(), mode.size(), mode.frameRate() };
}

PPayloadType toProvider(const PayloadType &payload)
{
    PPayloadType p;
    p.id = payload.id();
    p.name = payload.name();
    p.clockrate = payload.clockrate();
    p.channels = payload.channels();
    p.ptime = payload.ptime();
    p.maxptime = payload.maxptime();
    p.parameters = payload.parameters();
    return p;
}

// Keeps the order and the count of the list. Callers spell out both To and From, since
// fromProvider and toProvider are overloaded and the types select which overload is passed as the
// function pointer.
template<typename To, typename From> QList<To> convertAll(const QList<From> &list, To (*convert)(const From &))
{
    QList<To> out;
    out.reserve(list.size());
    for (const From &item : list)
        out.append(convert(item));
    return out;
}

QList<MediaDevice> devicesOf(const QList<PMediaDevice> &list)
{
    return convertAll<MediaDevice, PMediaDevice>(list, fromProvider);
}

// ---- provider binding

QPointer<QObject> &providerObject()
{
    // QPointer can follow only a QObject, and the provider is an interface that reaches its
    // QObject through asQObject(). So the object is kept here for its lifetime and the interface
    // pointer separately below; the two must be set together.
    static QPointer<QObject> object;
    return object;
}

MediaProvider *&providerPointer()
{
    static MediaProvider *pointer = nullptr;
    return pointer;
}

} // namespace

// Replaces the provider and announces it, also when the new one is null. Both stored values are in
// place before changed() is emitted, so a receiver that calls provider() sees the new state.
void setProvider(MediaProvider *provider)
{
    static QMetaObject::Connection forget;
    // The lambda below has no receiver object, so this handle is the means to remove it. Without
    // this step, the later destruction of a replaced provider would clear the pointer to its
    // successor. On the first call the handle is empty and the disconnect does nothing.
    QObject::disconnect(forget);
    QPointer<QObject> &object = providerObject();
    providerPointer() = provider;
    object = provider ? provider->asQObject() : nullptr;
    if (object)
        forget = QObject::connect(object, &QObject::destroyed, [] {
            providerPointer() = nullptr;
            emit providerWatch()->changed();
        });
    emit providerWatch()->changed();
}

ProviderWatch *providerWatch()
{
    static ProviderWatch watch;
    return &watch;
}

bool isProviderSet()
{
    return provider() != nullptr;
}

MediaProvider *provider()
{
    // The guard also covers a provider whose destroyed() was not seen yet.
    return providerObject() ? providerPointer() : nullptr;
}

// ---- features

Features::Private::Private(Features *q)
    : QObject(q)
    , q(q)
{
}

// Asks the provider for a probe and subscribes to its reports. Without a provider or a probe it
// returns with no signal and leaves the lists as they are.
void Features::Private::setUp()
{
    MediaProvider *p = provider();
    if (!p)
        return;
    probe = p->createDeviceProbe();
    if (!probe)
        return;
    QObject *probeObject = probe->asQObject();
    // The provider's object owns the probe, so the probe goes when the provider does; the
    // connection on the next line then empties the lists.
    probeObject->setParent(p->asQObject());
    connect(probeObject, &QObject::destroyed, this, &Private::cleanup);
    const auto callback = [this](const PFeatures &report) {
        takeReport(report);
    };
    // One request for the present state and one for later changes, both ending in takeReport().
    probe->queryOnce(255, this, callback);
    probe->watch(255, this, callback);
    emit q->availibityChanged();
}

// A report replaces all five lists and is not merged with the one before, so a device absent from
// it disappears. updated() comes last, when the lists agree with each other.
void Features::Private::takeReport(const PFeatures &report)
{
    audioOutputs = devicesOf(report.audioOutputDevices);
    audioInputs = devicesOf(report.audioInputDevices);
    videoInputs = devicesOf(report.videoInputDevices);
    audioModes = convertAll<AudioMode, PAudioMode>(report.audioModes, fromProvider);
    videoModes = convertAll<VideoMode, PVideoMode>(report.videoModes, fromProvider);
    emit q->updated();
}

// Runs when a probe is destroyed. The pointer and the lists are cleared before the signal, so its
// receivers already read empty lists. updated() is not emitted here; a view that shows devices has
// to follow availibityChanged() too.
void Features::Private::cleanup()
{
    probe = nullptr;
    audioOutputs.clear();
    audioInputs.clear();
    videoInputs.clear();
    audioModes.clear();
    videoModes.clear();
    emit q->availibityChanged();
}

// The first probe is made while nobody can be connected yet, so signals emitted during
// construction reach no one. A caller should read the lists once afterwards as well as wait for
// updated().
Features::Features(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    d->setUp();
}

Features::~Features()
{
    // The probe belongs to the provider; it must not call back into a dead part.
    delete d;
}

// A Features built before a provider was installed stays empty until this is called.
void Features::restart()
{
    d->setUp();
}

QList<MediaDevice> Features::audioOutputDevices() const
{
    return d->audioOutputs;
}
QList<MediaDevice> Features::audioInputDevices() const
{
    return d->audioInputs;
}
QList<MediaDevice> Features::videoInputDevices() const
{
    return d->videoInputs;
}
QList<AudioMode> Features::supportedAudioModes() const
{
    return d->audioModes;
}
QList<VideoMode> Features::supportedVideoModes() const
{
    return d->videoModes;
}

// ---- channels

RtpChannelPrivate::RtpChannelPrivate(RtpChannel *q)
    : q(q)
{
}

// Moves the channel to another provider context, or to none when given null. The count of
// receivers survives the change: someone may connect to readyRead() before the session starts, and
// the new context is then enabled as soon as it is bound.
void RtpChannelPrivate::bindContext(PacketChannelContext *newContext)
{
    if (context) {
        QObject *old = context->asQObject();
        // Dropping the old connections first also makes it harmless to bind the same context
        // again; otherwise each packet signal would arrive twice.
        disconnect(old, nullptr, this, nullptr);
        // The old context is released, not deleted. Left as a child, it would be destroyed
        // together with this channel.
        old->setParent(nullptr);
        enabled = false;
        context = nullptr;
    }
    if (!newContext)
        return;
    context = newContext;
    QObject *object = context->asQObject();
    object->setParent(this);
    // The context is seen only as a QObject, so its signals are looked up by name at run time. A
    // provider has to declare them with exactly these signatures; a mismatch gives a runtime
    // warning and no compile error.
    connect(object, SIGNAL(readyRead()), this, SLOT(c_readyRead()));
    connect(object, SIGNAL(packetsWritten(int)), this, SLOT(c_packetsWritten(int)));
    connect(object, &QObject::destroyed, this, &RtpChannelPrivate::c_destroyed);
    if (receivers > 0) {
        enabled = true;
        context->setEnabled(true);
    }
}

// Switches the context only when the count leaves or reaches zero. With two receivers coming and
// going, 0 to 1 enables, 1 to 2 and 2 to 1 do nothing, and 1 to 0 disables. While unbound only the
// count changes, and bindContext() acts on it later.
void RtpChannelPrivate::receiversChanged(int delta)
{
    const int before = receivers;
    // Clamped so that a surplus disconnect cannot push the count below zero, which would make the
    // next connect go unnoticed as the first receiver.
    receivers = qMax(0, receivers + delta);
    if (!context)
        return;
    if (before == 0 && receivers > 0) {
        enabled = true;
        context->setEnabled(true);
    } else if (before > 0 && receivers == 0) {
        enabled = false;
        context->setEnabled(false);
    }
}

void RtpChannelPrivate::c_readyRead()
{
    emit q->readyRead();
}

void RtpChannelPrivate::c_packetsWritten(int count)
{
    emit q->packetsWritten(count);
}

// The context is already being destroyed, so this only forgets it and does not call into it; a
// later bindContext() then has no old context to touch.
void RtpChannelPrivate::c_destroyed()
{
    enabled = false;
    context = nullptr;
}

RtpChannel::RtpChannel()
    : d(new RtpChannelPrivate(this))
{
}

RtpChannel::~RtpChannel()
{
    delete d;
}

int RtpChannel::availablePackets() const
{
    return d->context ? d->context->packetsAvailable() : 0;
}

// An unbound channel gives a null packet. A bound one gives a packet whose isNull() is false even
// when the provider had no bytes to hand out, so check availablePackets() or the size of the data.
MediaPacket RtpChannel::read()
{
    if (!d->context)
        return MediaPacket();
    const PPacket packet = d->context->read();
    return MediaPacket(packet.rawValue, packet.portOffset);
}

void RtpChannel::write(const MediaPacket &packet)
{
    if (!d->context)
        return;
    // Covers a user that only sends and has never connected to readyRead(). The flag spares the
    // provider a repeated setEnabled(true) on the writes that follow; after the last reader
    // leaves, the next write enables the channel again.
    if (!d->enabled) {
        d->enabled = true;
        d->context->setEnabled(true);
    }
    d->context->write(PPacket { packet.rawValue(), packet.portOffset() });
}

// Qt calls this for each new connection to a signal of the channel. Only readyRead() counts as a
// receiver; listening to packetsWritten() does not enable anything.
void RtpChannel::connectNotify(const QMetaMethod &signal)
{
    if (signal == QMetaMethod::fromSignal(&RtpChannel::readyRead))
        d->receiversChanged(1);
}

// Takes back what connectNotify() counted. When everything is disconnected at once there is a
// single call, so the whole count is removed: with three receivers gone the delta is -3 and the
// channel is disabled.
void RtpChannel::disconnectNotify(const QMetaMethod &signal)
{
    // An invalid method stands for a disconnection from every signal at once.
    if (signal == QMetaMethod::fromSignal(&RtpChannel::readyRead))
        d->receiversChanged(-1);
    else if (!signal.isValid())
        d->receiversChanged(isSignalConnected(QMetaMethod::fromSignal(&RtpChannel::readyRead)) ? 0 : -d->receivers);
}

// ---- sessions

RtpSessionPrivate::RtpSessionPrivate(RtpSession *q)
    : QObject(q)
    , q(q)
{
    // The provider is looked up only here. A session made without one keeps a null context, even
    // if a provider is installed later, until reset() builds a new private part.
    MediaProvider *p = provider();
    if (!p)
        return;
    context = p->createSessionContext();
    if (!context)
        return;
    QObject *object = context->asQObject();
    object->setParent(this);
    // Connected by name for the same reason as the channel signals: the provider's signal names
    // and argument types must match these strings.
    connect(object, SIGNAL(started()), this, SLOT(c_started()));
    connect(object, SIGNAL(preferencesUpdated()), this, SLOT(c_preferencesUpdated()));
    connect(object, SIGNAL(audioOutputIntensityChanged(int)), this, SLOT(c_audioOutputIntensityChanged(int)));
    connect(object, SIGNAL(audioInputIntensityChanged(int)), this, SLOT(c_audioInputIntensityChanged(int)));
    connect(object, SIGNAL(stoppedRecording()), this, SLOT(c_stoppedRecording()));
    connect(object, SIGNAL(stopped()), this, SLOT(c_stopped()));
    connect(object, SIGNAL(finished()), this, SLOT(c_finished()));
    connect(object, SIGNAL(error()), this, SLOT(c_error()));
    // A provider that goes away takes its sessions with it.
    connect(object, &QObject::destroyed, this, [this] {
        unbindChannels();
        context = nullptr;
    });
}

// The order matters. The connections go first, so that deleting the context does not run the
// destroyed() handler on a half-destroyed object; then the channels let go of their contexts, so
// that they do not delete them as children; the session context goes last.
RtpSessionPrivate::~RtpSessionPrivate()
{
    if (!context)
        return;
    disconnect(context->asQObject(), nullptr, this, nullptr);
    unbindChannels();
    delete context->asQObject();
}

void RtpSessionPrivate::unbindChannels()
{
    audioChannel.d->bindContext(nullptr);
    videoChannel.d->bindContext(nullptr);
}

// The provider's channels are bound before started() is passed on, so a receiver can read and
// write at once. If the provider returns null for a medium, that channel stays unbound.
void RtpSessionPrivate::c_started()
{
    audioChannel.d->bindContext(context->audioRtpChannel());
    videoChannel.d->bindContext(context->videoRtpChannel());
    emit q->started();
}

void RtpSessionPrivate::c_preferencesUpdated()
{
    emit q->preferencesUpdated();
}

void RtpSessionPrivate::c_audioOutputIntensityChanged(int intensity)
{
    emit q->audioOutputIntensityChanged(intensity);
}

void RtpSessionPrivate::c_audioInputIntensityChanged(int intensity)
{
    emit q->audioInputIntensityChanged(intensity);
}

void RtpSessionPrivate::c_stoppedRecording()
{
    emit q->stoppedRecording();
}

// The channels are unbound before the signal, so receivers already find no packets and their
// writes are dropped. The RtpChannel objects and their connections remain, and another started()
// binds them again.
void RtpSessionPrivate::c_stopped()
{
    unbindChannels();
    emit q->stopped();
}

void RtpSessionPrivate::c_finished()
{
    unbindChannels();
    emit q->finished();
}

// Only the channels are released. The session context stays, so that a receiver of error() can
// still ask errorKind() for the reason.
void RtpSessionPrivate::c_error()
{
    unbindChannels();
    emit q->error();
}

RtpSession::RtpSession(QObject *parent)
    : QObject(parent)
    , d(new RtpSessionPrivate(this))
{
}

RtpSession::~RtpSession()
{
    delete d;
}

// The channels are members of the private part and die with it: pointers from audioChannel() and
// videoChannel() must be fetched again and their signals reconnected. Device ids, modes, payloads
// and the video sink went only to the old context and have to be set again too.
void RtpSession::reset()
{
    delete d;
    d = new RtpSessionPrivate(this);
}

// An empty id is dropped here and leaves the output as it was, while the two input setters pass an
// empty id on to the provider. As with the other setters, nothing is remembered when there is no
// context.
void RtpSession::setAudioOutputId(const QString &id)
{
    if (d->context && !id.isEmpty())
        d->context->setAudioOutputDevice(id);
}

void RtpSession::setAudioInputId(const QString &id)
{
    if (d->context)
        d->context->setAudioInputDevice(id);
}

void RtpSession::setVideoInputId(const QString &id)
{
    if (d->context)
        d->context->setVideoInputDevice(id);
}

// The provider gets the widget's private part, which acts as the sink, and not the widget itself.
// Null passes on a null sink.
void RtpSession::setVideoSink(VideoWidget *widget)
{
    if (d->context)
        d->context->setVideoSink(widget ? widget->d : nullptr);
}

void RtpSession::setLocalAudioModes(const QList<AudioMode> &modes)
{
    if (d->context)
        d->context->setLocalAudioModes(convertAll<PAudioMode, AudioMode>(modes, toProvider));
}

void RtpSession::setLocalVideoModes(const QList<VideoMode> &modes)
{
    if (d->context)
        d->context->setLocalVideoModes(convertAll<PVideoMode, VideoMode>(modes, toProvider));
}

void RtpSession::setSendingBitrateLimit(int kbps)
{
    if (d->context)
        d->context->setMaximumSendingBitrate(kbps);
}

void RtpSession::setPeerAudioPayloads(const QList<PayloadType> &payloads)
{
    if (d->context)
        d->context->setRemoteAudioPayloadTypes(convertAll<PPayloadType, PayloadType>(payloads, toProvider));
}

void RtpSession::setPeerVideoPayloads(const QList<PayloadType> &payloads)
{
    if (d->context)
        d->context->setRemoteVideoPayloadTypes(convertAll<PPayloadType, PayloadType>(payloads, toProvider));
}

// Returning from here does not mean that the channels work; they are bound when the provider
// reports started().
void RtpSession::start()
{
    if (d->context)
        d->context->start();
}

void RtpSession::applyPeerPayloads()
{
    if (d->context)
        d->context->updatePreferences();
}

void RtpSession::sendAudio()
{
    if (d->context)
        d->context->transmitAudio();
}

void RtpSession::sendVideo()
{
    if (d->context)
        d->context->transmitVideo();
}

// Asks the context at each call and converts the answer, so the list is a copy: changing it has no
// effect on the session.
QList<PayloadType> RtpSession::localAudioPayloads() const
{
    if (!d->context)
        return {};
    return convertAll<PayloadType, PPayloadType>(d->context->localAudioPayloadTypes(), fromProvider);
}

QList<PayloadType> RtpSession::localVideoPayloads() const
{
    if (!d->context)
        return {};
    return convertAll<PayloadType, PPayloadType>(d->context->localVideoPayloadTypes(), fromProvider);
}

// 0 is also the answer of a session that has no context, so it does not prove that the provider is
// well.
int RtpSession::errorKind() const
{
    return d->context ? d->context->errorCode() : 0;
}

RtpChannel *RtpSession::audioChannel()
{
    return &d->audioChannel;
}

RtpChannel *RtpSession::videoChannel()
{
    return &d->videoChannel;
}

// ---- video widget

VideoWidgetPrivate::VideoWidgetPrivate(VideoWidget *q)
    : q(q)
{
}

// Called from the provider's side. The size is stored first because updateGeometry() makes a
// layout ask for sizeHint() again, and that returns this value.
void VideoWidgetPrivate::reportVideoSize(const QSize &size)
{
    videoSize = size;
    q->updateGeometry();
    emit q->videoSizeChanged();
}

VideoWidget::VideoWidget(QWidget *parent)
    : QWidget(parent)
    , d(new VideoWidgetPrivate(this))
{
}

VideoWidget::~VideoWidget()
{
    delete d;
}

QSize VideoWidget::videoSize() const
{
    return d->videoSize;
}

// Before the first report this is an invalid size, which Qt layouts take as no preference.
QSize VideoWidget::sizeHint() const
{
    return d->videoSize;
}

// The painter lives only for the length of the emission, so the provider has to draw within a
// directly connected slot and must not keep the pointer. With no sink user connected, nothing is
// drawn here.
void VideoWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    emit d->paintEvent(&painter);
}

void VideoWidget::resizeEvent(QResizeEvent *event)
{
    emit d->resized(event->size());
}

} // namespace KivMedia
