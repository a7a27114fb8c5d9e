/*
 * Declares the QObject halves behind Features, RtpChannel, RtpSession and VideoWidget, each with a
 * back pointer q to its public object. The first three hold a provider object, the probe or a
 * context, that is null at first; slots starting with c_ bear the names of signals such a context
 * can emit. VideoWidgetPrivate works the other way round: it implements an interface that the
 * plug-in calls.
 */
#pragma once

// The private parts of the media front end; moc needs them in a header.

#include "kivmedia.h"
#include "kivmediaprovider.h"

#include <QtCore/QPointer>

class QPainter;

namespace KivMedia {

class Features::Private : public QObject {
    Q_OBJECT

public:
    explicit Private(Features *q);

    void setUp();
    void takeReport(const PFeatures &report);

    Features *q;
    DeviceProbeContext *probe = nullptr;
    QList<MediaDevice> audioOutputs;
    QList<MediaDevice> audioInputs;
    QList<MediaDevice> videoInputs;
    QList<AudioMode> audioModes;
    QList<VideoMode> videoModes;

public slots:
    void cleanup();
};

class RtpChannelPrivate : public QObject {
    Q_OBJECT

public:
    explicit RtpChannelPrivate(RtpChannel *q);

    void bindContext(PacketChannelContext *context);
    void receiversChanged(int delta);

    RtpChannel *q;
    PacketChannelContext *context = nullptr;
    bool enabled = false;
    int receivers = 0;

private slots:
    void c_readyRead();
    void c_packetsWritten(int count);
    void c_destroyed();
};

class RtpSessionPrivate : public QObject {
    Q_OBJECT

public:
    explicit RtpSessionPrivate(RtpSession *q);
    ~RtpSessionPrivate() override;

    RtpSession *q;
    MediaSessionContext *context = nullptr;
    // Held by value, so both channels live exactly as long as this object.
    RtpChannel audioChannel;
    RtpChannel videoChannel;

private:
    void unbindChannels();

private slots:
    void c_started();
    void c_preferencesUpdated();
    void c_audioOutputIntensityChanged(int intensity);
    void c_audioInputIntensityChanged(int intensity);
    void c_stoppedRecording();
    void c_stopped();
    void c_finished();
    void c_error();
};

class VideoWidgetPrivate : public QObject, public VideoWidgetContext {
    Q_OBJECT

public:
    explicit VideoWidgetPrivate(VideoWidget *q);

    QObject *asQObject() override { return this; }
    QWidget *hostWidget() override { return q; }
    void reportVideoSize(const QSize &size) override;

    VideoWidget *q;
    QSize videoSize;

signals:
    // The provider knows this signal and the next by name and argument types, as listed at
    // VideoWidgetContext, so renaming either breaks painting.
    void resized(const QSize &newSize);
    void paintEvent(QPainter *p);
};

} // namespace KivMedia
