/*
 * Keeps one set of chosen device ids for the process and passes on, as its own signal, the
 * availability changes reported by the Features object it owns.
 */
#include "mediadevicewatcher.h"

#include "kivmedia.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

MediaDeviceWatcher::MediaDeviceWatcher(QObject *parent)
    : QObject(parent)
    , features_(new KivMedia::Features(this))
{
    connect(features_, &KivMedia::Features::availibityChanged, this, &MediaDeviceWatcher::availibityChanged);
}

MediaDeviceWatcher *MediaDeviceWatcher::instance()
{
    // The QPointer turns null once the application object has deleted the watcher, so a later call
    // never returns a dangling pointer.
    static QPointer<MediaDeviceWatcher> watcher;
    if (!watcher)
        watcher = new MediaDeviceWatcher(QCoreApplication::instance());
    return watcher;
}

void MediaDeviceWatcher::restartFeatures()
{
    features_->restart();
}

void MediaDeviceWatcher::setDevices(const QString &audioInput, const QString &audioOutput, const QString &videoInput)
{
    audioInput_ = audioInput;
    audioOutput_ = audioOutput;
    videoInput_ = videoInput;
    emit updated();
}
