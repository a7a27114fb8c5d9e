#pragma once

#include "kivmediaprovider.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

typedef struct _GstDeviceMonitor GstDeviceMonitor;
typedef struct _GstDevice GstDevice;
typedef struct _GstElement GstElement;

namespace GstMedia {

// Device kinds in the reports.
enum DeviceType { AudioOut = 1, AudioIn = 2, VideoIn = 4 };

// The devices that work without hardware: tones, colour bars and a sink that drops all.
// "test:fail-1" and "test:fail-2" are not listed; chosen by id they fail a session with
// error kind 1 or 2.
QList<KivMedia::PMediaDevice> testDevices(DeviceType type);

class DeviceProbe;

// The engine over GStreamer. Everything runs on the thread that made it; GStreamer's own
// threads only post work to it.
class Provider : public QObject, public KivMedia::MediaProvider {
    Q_OBJECT
    Q_INTERFACES(KivMedia::MediaProvider)

public:
    explicit Provider(QObject *parent = nullptr);
    ~Provider() override;

    QObject *asQObject() override { return this; }
    KivMedia::DeviceProbeContext *createDeviceProbe() override;
    KivMedia::MediaSessionContext *createSessionContext() override;

    // Test devices first, then what the system's device monitor sees.
    KivMedia::PFeatures features();
    // A new element for a device id: a test source or sink, or the monitor's device; null
    // for an id nobody knows.
    GstElement *createElement(const QString &id, DeviceType type);

signals:
    void devicesChanged();

private:
    void startMonitor();
    void busMessage(int type);
    void loadNextElementKind();

    int loadedKinds_ = 0;
    GstDeviceMonitor *monitor_ = nullptr;
    bool monitorStarted_ = false;
};

class DeviceProbe : public QObject, public KivMedia::DeviceProbeContext {
    Q_OBJECT

public:
    explicit DeviceProbe(Provider *provider);

    QObject *asQObject() override { return this; }
    void queryOnce(int types, QObject *receiver, KivMedia::FeaturesCallback callback) override;
    void watch(int types, QObject *receiver, KivMedia::FeaturesCallback callback) override;

private:
    struct Watcher {
        QPointer<QObject> receiver;
        KivMedia::FeaturesCallback callback;
    };
    void deliver(QObject *receiver, const KivMedia::FeaturesCallback &callback);

    QPointer<Provider> provider_;
    QList<Watcher> watchers_;
};

} // namespace GstMedia
