#pragma once

#include "kivmediaprovider.h"
#include "tonedetector.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtGui/QImage>

typedef struct _GstElement GstElement;

class QPainter;

namespace GstMedia {

class Provider;
class Session;

// One medium's packets between the session and the program: what the session encodes
// waits here to be read; what the program writes goes to the decoder.
class Channel : public QObject, public KivMedia::PacketChannelContext {
    Q_OBJECT

public:
    Channel(Session *session, int medium);

    QObject *asQObject() override { return this; }
    void setEnabled(bool enabled) override;
    int packetsAvailable() const override { return int(waiting_.size()); }
    KivMedia::PPacket read() override;
    void write(const KivMedia::PPacket &packet) override;

    bool isEnabled() const { return enabled_; }
    void offer(const QByteArray &packet);

signals:
    void readyRead();
    void packetsWritten(int count);

private:
    QPointer<Session> session_;
    int medium_;
    bool enabled_ = false;
    QList<KivMedia::PPacket> waiting_;
};

// What arrived on one medium: packets, RTP sequence numbers missed on the way.
struct ReceiveCounter {
    int packets = 0;
    int gaps = 0;
    int nextSequence = -1;

    void count(const QByteArray &packet);
};

// A call's media: PCMU audio and VP8 video, each sent by one pipeline and received by
// another. The receiving side counts its packets and finds the tone it hears, for tests
// (read through the properties of the object named "gstmedia-session"). With packetTiming
// on, each audio RTP packet's send and arrival times (microseconds on the monotonic clock)
// are kept by sequence number, so that two sessions in one process give one-way delays.
class Session : public QObject, public KivMedia::MediaSessionContext {
    Q_OBJECT
    Q_PROPERTY(int audioPacketsReceived READ audioPacketsReceived)
    Q_PROPERTY(int audioSequenceGaps READ audioSequenceGaps)
    Q_PROPERTY(int toneFrequency READ toneFrequency)
    Q_PROPERTY(int videoPacketsReceived READ videoPacketsReceived)
    Q_PROPERTY(int videoSequenceGaps READ videoSequenceGaps)
    Q_PROPERTY(int videoFramesReceived READ videoFramesReceived)
    Q_PROPERTY(int audioPacketsSent READ audioPacketsSent)
    Q_PROPERTY(int videoPacketsSent READ videoPacketsSent)
    Q_PROPERTY(qint64 videoBytesSent READ videoBytesSent)
    Q_PROPERTY(int sendingBitrateLimit READ sendingBitrateLimit)
    Q_PROPERTY(bool packetTiming READ packetTiming WRITE setPacketTiming)
    Q_PROPERTY(QHash<int, qint64> audioSendTimes READ audioSendTimes)
    Q_PROPERTY(QHash<int, qint64> audioArrivalTimes READ audioArrivalTimes)

public:
    enum Medium { Audio = 1, Video = 2 };

    explicit Session(Provider *provider);
    ~Session() override;

    QObject *asQObject() override { return this; }
    void setAudioOutputDevice(const QString &deviceId) override { audioOutput_ = deviceId; }
    void setAudioInputDevice(const QString &deviceId) override { audioInput_ = deviceId; }
    void setVideoInputDevice(const QString &deviceId) override { videoInput_ = deviceId; }
    void setVideoSink(KivMedia::VideoWidgetContext *sink) override;
    void setLocalAudioModes(const QList<KivMedia::PAudioMode> &modes) override { audioModes_ = modes; }
    void setLocalVideoModes(const QList<KivMedia::PVideoMode> &modes) override { videoModes_ = modes; }
    void setMaximumSendingBitrate(int kbps) override;
    void setRemoteAudioPayloadTypes(const QList<KivMedia::PPayloadType> &info) override { remoteAudio_ = info; }
    void setRemoteVideoPayloadTypes(const QList<KivMedia::PPayloadType> &info) override { remoteVideo_ = info; }
    void start() override;
    void updatePreferences() override;
    void transmitAudio() override { sendingAudio_ = true; }
    void transmitVideo() override { sendingVideo_ = true; }
    QList<KivMedia::PPayloadType> localAudioPayloadTypes() const override;
    QList<KivMedia::PPayloadType> localVideoPayloadTypes() const override;
    int errorCode() const override { return errorCode_; }
    KivMedia::PacketChannelContext *audioRtpChannel() override { return audioChannel_; }
    KivMedia::PacketChannelContext *videoRtpChannel() override { return videoChannel_; }

    int audioPacketsReceived() const { return audio_.packets; }
    int audioSequenceGaps() const { return audio_.gaps; }
    int toneFrequency() const { return tones_.frequency(); }
    int videoPacketsReceived() const { return video_.packets; }
    int videoSequenceGaps() const { return video_.gaps; }
    int videoFramesReceived() const { return frames_; }
    int audioPacketsSent() const { return audioSent_; }
    int videoPacketsSent() const { return videoSent_; }
    qint64 videoBytesSent() const { return videoBytes_; }
    int sendingBitrateLimit() const { return bitrate_; }
    bool packetTiming() const { return timing_; }
    // Switching it on forgets the times kept so far.
    void setPacketTiming(bool on);
    QHash<int, qint64> audioSendTimes() const { return sendTimes_; }
    QHash<int, qint64> audioArrivalTimes() const { return arrivalTimes_; }

    // From a channel: one packet of the peer's.
    void receive(int medium, const KivMedia::PPacket &packet);

    // Called on GStreamer's threads; they only post to this object.
    void postEncoded(int medium, const QByteArray &packet, qint64 madeAt);
    void postSamples(const QByteArray &samples);
    void postFrame(const QImage &frame);
    void postError(const QString &text);

signals:
    void started();
    void preferencesUpdated();
    void audioOutputIntensityChanged(int intensity);
    void audioInputIntensityChanged(int intensity);
    void stoppedRecording();
    void stopped();
    void finished();
    void error();

private slots:
    void paintFrame(QPainter *painter);

private:
    bool sendsAudio() const;
    bool sendsVideo() const;
    int videoPayloadId() const;
    GstElement *buildAudioSender(QString *problem);
    GstElement *buildVideoSender(QString *problem);
    GstElement *buildAudioReceiver(QString *problem);
    GstElement *buildVideoReceiver(QString *problem);
    void startNext();
    void playLast();
    void watchBus(GstElement *pipeline);
    void applyVideoBitrate();
    void fail(int kind, const QString &text);
    void stopPipelines();

    QPointer<Provider> provider_;
    QString audioOutput_;
    QString audioInput_;
    QString videoInput_;
    QPointer<QObject> sinkObject_;
    KivMedia::VideoWidgetContext *sink_ = nullptr;
    QList<KivMedia::PAudioMode> audioModes_;
    QList<KivMedia::PVideoMode> videoModes_;
    QList<KivMedia::PPayloadType> remoteAudio_;
    QList<KivMedia::PPayloadType> remoteVideo_;
    int bitrate_ = -1;
    bool startedOnce_ = false;
    bool failed_ = false;
    bool sendingAudio_ = false;
    bool sendingVideo_ = false;
    int errorCode_ = 0;
    QList<GstElement *> pipelines_;
    QList<GstElement *(Session::*)(QString *)> pending_;
    GstElement *audioIn_ = nullptr;
    GstElement *videoIn_ = nullptr;
    GstElement *videoEncoder_ = nullptr;
    GstElement *videoPayloader_ = nullptr;
    GstElement *audioReceiverSource_ = nullptr;
    GstElement *videoReceiverSource_ = nullptr;
    QPointer<Channel> audioChannel_;
    QPointer<Channel> videoChannel_;
    ReceiveCounter audio_;
    ReceiveCounter video_;
    ToneDetector tones_ { 8000 };
    QImage frame_;
    int frames_ = 0;
    int audioSent_ = 0;
    int videoSent_ = 0;
    qint64 videoBytes_ = 0;
    bool timing_ = false;
    QHash<int, qint64> sendTimes_;
    QHash<int, qint64> arrivalTimes_;
};

} // namespace GstMedia
