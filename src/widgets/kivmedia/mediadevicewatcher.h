#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

namespace KivMedia {
class Features;
}

// The process's holder of the call devices the media plug-in chose, and its watcher of
// whether media can be had at all: accounts offer calls only while a provider is there.
class MediaDeviceWatcher : public QObject {
    Q_OBJECT

public:
    // Made on first use, as a child of the application object.
    static MediaDeviceWatcher *instance();

    // Probes the provider installed now, so that availibityChanged() follows.
    void restartFeatures();
    // Stores the ids in this order and emits updated(), the same ids again included.
    void setDevices(const QString &audioInput, const QString &audioOutput, const QString &videoInput);

    QString audioInput() const { return audioInput_; }
    QString audioOutput() const { return audioOutput_; }
    QString videoInput() const { return videoInput_; }
    KivMedia::Features *features() const { return features_; }

signals:
    void updated();
    void availibityChanged();

private:
    explicit MediaDeviceWatcher(QObject *parent);

    QString audioInput_;
    QString audioOutput_;
    QString videoInput_;
    KivMedia::Features *features_;
};
