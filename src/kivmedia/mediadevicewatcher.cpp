/*
 * Holds the chosen call devices in one shared object and forwards requests for a new device
 * look-up to the installed media provider.
 */
#include "mediadevicewatcher.h"

#include "kivmedia.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

MediaDeviceWatcher::MediaDeviceWatcher(QObject *parent)
    : QObject(parent)
{
}

MediaDeviceWatcher *MediaDeviceWatcher::instance()
{
    // Guarded, because the application object deletes its child and the static pointer must not
    // dangle afterwards.
    static QPointer<MediaDeviceWatcher> watcher;
    if (!watcher)
        watcher = new MediaDeviceWatcher(QCoreApplication::instance());
    return watcher;
}

void MediaDeviceWatcher::restartFeatures()
{
    KivMedia::MediaProvider *provider = KivMedia::provider();
    if (!provider) {
        qDebug("No media provider to look the devices up");
        return;
    }
    provider->lookUpDevices();
}

void MediaDeviceWatcher::setDevices(const QString &audioInput, const QString &audioOutput, const QString &videoInput)
{
    audioInput_ = audioInput;
    audioOutput_ = audioOutput;
    videoInput_ = videoInput;
    // Emitted after all three ids are stored, so a slot never reads a mix of old and new.
    emit updated();
}
