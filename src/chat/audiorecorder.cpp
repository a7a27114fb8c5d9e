/*
 * Stands in for a recorder in a build that cannot record: starting it stores an error text and
 * reports failure, stopping it does nothing, and the duration, data and amplitudes stay zero or
 * empty.
 */
#include "audiorecorder.h"

#include <QtCore/QTimer>

class AudioRecorder::Private {
public:
    QString errorString;
};

AudioRecorder::AudioRecorder(QObject *parent)
    : AudioNoteRecorder(parent)
    , d(new Private)
{
}

AudioRecorder::~AudioRecorder()
{
    delete d;
}

void AudioRecorder::setMaxDuration(int) { }

void AudioRecorder::record()
{
    recordToFile(QString());
}

void AudioRecorder::recordToFile(const QString &)
{
    d->errorString = tr("Recording is not available in this build");
    // Emitted from the event loop, after recordToFile() has returned, so a caller can still
    // connect first; nothing fires once the recorder is gone.
    QTimer::singleShot(0, this, [this] { emit finished(false); });
}

void AudioRecorder::stop() { }

QString AudioRecorder::errorString() const
{
    return d->errorString;
}

qint64 AudioRecorder::duration() const
{
    return 0;
}

QByteArray AudioRecorder::data() const
{
    return QByteArray();
}

QByteArray AudioRecorder::amplitudes() const
{
    return QByteArray();
}
