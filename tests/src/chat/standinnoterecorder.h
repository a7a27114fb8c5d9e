#pragma once

#include "audionoterecorder.h"

#include <QtCore/QByteArray>
#include <QtCore/QTimer>

// Two seconds of "audio" handed over after the stop, as a real recording is: an M4A header
// padded with that many bytes, and amplitudes all at the level given.
class StandInNoteRecorder : public AudioNoteRecorder {
public:
    StandInNoteRecorder(int padding, char level)
        : padding(padding)
        , level(level)
    {
    }

    static QByteArray audioBytes(int padding)
    {
        return QByteArray::fromHex("00000018") + "ftypM4A " + QByteArray::fromHex("00000000") + "M4A isom"
            + QByteArray::fromHex("00000008") + "free" + QByteArray(padding, 'k');
    }

    void setMaxDuration(int) override { }
    void record() override { }
    void stop() override
    {
        QTimer::singleShot(0, this, [this] { emit finished(true); });
    }
    QString errorString() const override { return QString(); }
    qint64 duration() const override { return 2000; }
    QByteArray data() const override { return audioBytes(padding); }
    QByteArray amplitudes() const override { return QByteArray(100, level); }

private:
    const int padding;
    const char level;
};
