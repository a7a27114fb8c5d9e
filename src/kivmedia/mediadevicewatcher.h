#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

// The process's holder of the call devices the media plug-in chose, and the one that has
// the media provider look its devices up again.
class MediaDeviceWatcher : public QObject {
    Q_OBJECT

public:
    // Made on first use, as a child of the application object.
    static MediaDeviceWatcher *instance();

    // Asks the installed provider to look the devices up again; without one there is
    // nothing to ask.
    void restartFeatures();
    // Stores the ids in this order and emits updated(), the same ids again included.
    void setDevices(const QString &audioInput, const QString &audioOutput, const QString &videoInput);

    QString audioInput() const { return audioInput_; }
    QString audioOutput() const { return audioOutput_; }
    QString videoInput() const { return videoInput_; }

signals:
    void updated();

private:
    explicit MediaDeviceWatcher(QObject *parent);

    QString audioInput_;
    QString audioOutput_;
    QString videoInput_;
};
