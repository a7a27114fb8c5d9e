#pragma once

// What a media plug-in implements for the program, and the plain records that cross
// between the two. Nothing here links anything: plug-ins build against this header alone.
// The order of the virtual operations is the contract with separately built plug-ins.

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSize>
#include <QtCore/QString>
#include <QtCore/QtPlugin>

#include <functional>

class QWidget;

namespace KivMedia {

struct PayloadParameter {
    QString name;
    QString value;
};

struct PMediaDevice {
    int type = 0;
    bool isDefault = false;
    QString id;
    QString name;
};

struct PAudioMode {
    QString name;
    int rate = 0;
    int size = 0;
    int channels = 0;
};

struct PVideoMode {
    QString name;
    QSize size;
    int frameRate = 0;
};

struct PPayloadType {
    int id = -1;
    QString name;
    int clockrate = -1;
    int channels = -1;
    int ptime = -1;
    int maxptime = -1;
    QList<PayloadParameter> parameters;
};

struct PPacket {
    QByteArray rawValue;
    int portOffset = 0; // 0 RTP, 1 RTCP
};

struct PFeatures {
    QList<PMediaDevice> audioOutputDevices;
    QList<PMediaDevice> audioInputDevices;
    QList<PMediaDevice> videoInputDevices;
    QList<PAudioMode> audioModes;
    QList<PVideoMode> videoModes;
};

// Every provider object is a QObject underneath, which carries its signals and ownership.
class QObjectInterface {
public:
    virtual ~QObjectInterface() { }
    virtual QObject *asQObject() = 0;
};

// Implemented by the program and handed to the provider, which paints remote video into
// the widget from the signals "resized(QSize)" and "paintEvent(QPainter*)" of asQObject().
class VideoWidgetContext : public QObjectInterface {
public:
    virtual QWidget *hostWidget() = 0;
    virtual void reportVideoSize(const QSize &size) = 0;
};

// Signals of asQObject(): "readyRead()", "packetsWritten(int)".
class PacketChannelContext : public QObjectInterface {
public:
    virtual void setEnabled(bool enabled) = 0;
    virtual int packetsAvailable() const = 0;
    virtual PPacket read() = 0;
    virtual void write(const PPacket &packet) = 0;
};

// Signals of asQObject(): "started()", "preferencesUpdated()",
// "audioOutputIntensityChanged(int)", "audioInputIntensityChanged(int)",
// "stoppedRecording()", "stopped()", "finished()", "error()".
class MediaSessionContext : public QObjectInterface {
public:
    virtual void setAudioOutputDevice(const QString &deviceId) = 0;
    // Empty: no audio capture.
    virtual void setAudioInputDevice(const QString &deviceId) = 0;
    // Empty: no video capture.
    virtual void setVideoInputDevice(const QString &deviceId) = 0;
    virtual void setVideoSink(VideoWidgetContext *sink) = 0;
    virtual void setLocalAudioModes(const QList<PAudioMode> &modes) = 0;
    virtual void setLocalVideoModes(const QList<PVideoMode> &modes) = 0;
    virtual void setMaximumSendingBitrate(int kbps) = 0;
    virtual void setRemoteAudioPayloadTypes(const QList<PPayloadType> &info) = 0;
    virtual void setRemoteVideoPayloadTypes(const QList<PPayloadType> &info) = 0;
    // Later started() or error().
    virtual void start() = 0;
    virtual void updatePreferences() = 0;
    virtual void transmitAudio() = 0;
    virtual void transmitVideo() = 0;
    // Valid after started().
    virtual QList<PPayloadType> localAudioPayloadTypes() const = 0;
    virtual QList<PPayloadType> localVideoPayloadTypes() const = 0;
    // 1 system error, 2 codec error, anything else a generic one.
    virtual int errorCode() const = 0;
    virtual PacketChannelContext *audioRtpChannel() = 0;
    virtual PacketChannelContext *videoRtpChannel() = 0;
};

using FeaturesCallback = std::function<void(const PFeatures &)>;

class DeviceProbeContext : public QObjectInterface {
public:
    // Delivers the current report once, in the receiver's thread.
    virtual void queryOnce(int types, QObject *receiver, FeaturesCallback callback) = 0;
    // Delivers a new report whenever the devices or modes change.
    virtual void watch(int types, QObject *receiver, FeaturesCallback callback) = 0;
};

// The provider object lists this interface (Q_INTERFACES), so that the host finds it by
// casting. It is ready for these calls as soon as it is handed over.
class MediaProvider : public QObjectInterface {
public:
    virtual DeviceProbeContext *createDeviceProbe() = 0;
    virtual MediaSessionContext *createSessionContext() = 0;
};

} // namespace KivMedia

Q_DECLARE_INTERFACE(KivMedia::MediaProvider, "org.kivteam.KivMedia.MediaProvider/0.2")
