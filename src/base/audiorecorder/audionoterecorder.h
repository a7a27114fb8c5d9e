#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>

// What the message editor needs of a recorder of audio notes: record while the button is
// held, stop on release, then one finished() with the note or the reason it failed.
class AudioNoteRecorder : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // In milliseconds of recorded sound; -1 means no limit.
    virtual void setMaxDuration(int milliseconds) = 0;
    virtual void record() = 0;
    virtual void stop() = 0;

    // After finished(false).
    virtual QString errorString() const = 0;
    // After finished(true): the length in milliseconds, the file's bytes and the 100
    // amplitude bytes of the note.
    virtual qint64 duration() const = 0;
    virtual QByteArray data() const = 0;
    virtual QByteArray amplitudes() const = 0;

signals:
    void finished(bool success);
};
