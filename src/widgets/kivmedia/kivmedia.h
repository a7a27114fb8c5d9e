#pragma once

// The program's only view of audio and video: devices, media sessions of the installed
// provider, their packet channels and a widget that shows remote video. Every class is a
// thin front over a provider context; nothing else sees provider types.

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

#include <memory>

namespace KivMedia {

class MediaProvider;
struct PayloadParameter;

// Keeps a record's fields apart and copies them whole on copy and assignment.
template<typename T> class DeepCopy {
public:
    DeepCopy()
        : d(std::make_unique<T>())
    {
    }
    DeepCopy(const DeepCopy &other)
        : d(std::make_unique<T>(*other.d))
    {
    }
    DeepCopy &operator=(const DeepCopy &other)
    {
        if (this != &other)
            *d = *other.d;
        return *this;
    }
    T *operator->() { return d.get(); }
    const T *operator->() const { return d.get(); }

private:
    std::unique_ptr<T> d;
};

class MediaDevice {
public:
    MediaDevice();
    MediaDevice(const MediaDevice &other);
    MediaDevice &operator=(const MediaDevice &other);
    ~MediaDevice();

    int type() const;
    void setType(int type);
    bool isDefault() const;
    void setIsDefault(bool isDefault);
    QString id() const;
    void setId(const QString &id);
    QString name() const;
    void setName(const QString &name);

private:
    struct Data;
    DeepCopy<Data> d;
};

class AudioMode {
public:
    AudioMode();
    AudioMode(const AudioMode &other);
    AudioMode &operator=(const AudioMode &other);
    ~AudioMode();

    QString name() const;
    void setName(const QString &name);
    int rate() const;
    void setRate(int rate);
    int size() const;
    void setSize(int size);
    int channels() const;
    void setChannels(int channels);

private:
    struct Data;
    DeepCopy<Data> d;
};

class VideoMode {
public:
    VideoMode();
    VideoMode(const VideoMode &other);
    VideoMode &operator=(const VideoMode &other);
    ~VideoMode();

    QString name() const;
    void setName(const QString &name);
    QSize size() const;
    void setSize(const QSize &size);
    int frameRate() const;
    void setFrameRate(int frameRate);

private:
    struct Data;
    DeepCopy<Data> d;
};

class PayloadType {
public:
    PayloadType();
    PayloadType(const PayloadType &other);
    PayloadType &operator=(const PayloadType &other);
    ~PayloadType();

    int id() const;
    void setId(int id);
    QString name() const;
    void setName(const QString &name);
    int clockrate() const;
    void setClockrate(int clockrate);
    int channels() const;
    void setChannels(int channels);
    int ptime() const;
    void setPtime(int ptime);
    int maxptime() const;
    void setMaxptime(int maxptime);
    QList<PayloadParameter> parameters() const;
    void setParameters(const QList<PayloadParameter> &parameters);

private:
    struct Data;
    DeepCopy<Data> d;
};

// Shares its bytes between copies, read-only. The default packet has no data.
class MediaPacket {
public:
    MediaPacket() = default;
    MediaPacket(const QByteArray &rawValue, int portOffset);
    bool isNull() const { return !d; }
    QByteArray rawValue() const;
    // 0 RTP, 1 RTCP.
    int portOffset() const;

private:
    struct Data;
    QSharedPointer<const Data> d;
};

// Stores the provider for the whole process; it is forgotten as soon as its QObject is
// destroyed.
void setProvider(MediaProvider *provider);
bool isProviderSet();
// Null while none is installed.
MediaProvider *provider();

// Tells windows already open that calls became possible or impossible.
class ProviderWatch : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    void changed();
};
ProviderWatch *providerWatch();

class Features : public QObject {
    Q_OBJECT

public:
    explicit Features(QObject *parent = nullptr);
    ~Features() override;

    // Probes the installed provider once more; earlier probes stay with the provider.
    void restart();

    QList<MediaDevice> audioOutputDevices() const;
    QList<MediaDevice> audioInputDevices() const;
    QList<MediaDevice> videoInputDevices() const;
    QList<AudioMode> supportedAudioModes() const;
    QList<VideoMode> supportedVideoModes() const;

    class Private;

signals:
    void updated();
    void availibityChanged();

private:
    Private *d;
};

class RtpChannelPrivate;

class RtpChannel : public QObject {
    Q_OBJECT

public:
    // 0 while unbound.
    int availablePackets() const;
    // A packet without data while unbound. Reading never enables the channel.
    MediaPacket read();
    // Ignored while unbound; enables the provider channel first.
    void write(const MediaPacket &packet);

signals:
    void readyRead();
    void packetsWritten(int count);

protected:
    void connectNotify(const QMetaMethod &signal) override;
    void disconnectNotify(const QMetaMethod &signal) override;

private:
    friend class RtpChannelPrivate;
    friend class RtpSessionPrivate;
    RtpChannel();
    ~RtpChannel() override;

    RtpChannelPrivate *d;
};

class VideoWidget;
class RtpSessionPrivate;

// A session without a provider has no context, and its operations do nothing.
class RtpSession : public QObject {
    Q_OBJECT

public:
    explicit RtpSession(QObject *parent = nullptr);
    ~RtpSession() override;

    // Drops the provider session and both channels' bindings, and starts over.
    void reset();

    void setAudioOutputId(const QString &id);
    void setAudioInputId(const QString &id);
    void setVideoInputId(const QString &id);
    void setVideoSink(VideoWidget *widget);
    void setLocalAudioModes(const QList<AudioMode> &modes);
    void setLocalVideoModes(const QList<VideoMode> &modes);
    void setSendingBitrateLimit(int kbps);
    void setPeerAudioPayloads(const QList<PayloadType> &payloads);
    void setPeerVideoPayloads(const QList<PayloadType> &payloads);
    void start();
    void applyPeerPayloads();
    void sendAudio();
    void sendVideo();
    QList<PayloadType> localAudioPayloads() const;
    QList<PayloadType> localVideoPayloads() const;
    int errorKind() const;
    // Never null; unbound until started().
    RtpChannel *audioChannel();
    RtpChannel *videoChannel();

signals:
    void started();
    void preferencesUpdated();
    void audioOutputIntensityChanged(int intensity);
    void audioInputIntensityChanged(int intensity);
    void stoppedRecording();
    void stopped();
    void finished();
    void error();

private:
    friend class RtpSessionPrivate;
    RtpSessionPrivate *d;
};

class VideoWidgetPrivate;

// Shows the remote video the provider paints into it.
class VideoWidget : public QWidget {
    Q_OBJECT

public:
    explicit VideoWidget(QWidget *parent = nullptr);
    ~VideoWidget() override;

    // Invalid until the provider reports one.
    QSize videoSize() const;
    QSize sizeHint() const override;

signals:
    void videoSizeChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class RtpSession;
    friend class VideoWidgetPrivate;
    VideoWidgetPrivate *d;
};

} // namespace KivMedia
