#pragma once

#include "audionoterecorder.h"

// Records a voice note from the default audio input into an MPEG-4/AAC file and computes
// its amplitude profile: 100 bytes, the loudness of each hundredth, the loudest near 255.
class AudioRecorder : public AudioNoteRecorder {
    Q_OBJECT

public:
    explicit AudioRecorder(QObject *parent = nullptr);
    ~AudioRecorder() override;

    void setMaxDuration(int milliseconds) override;
    // A new recording into a temporary file whose bytes end up in data().
    void record() override;
    // A recording into the given file, which stays, with its amplitude side file next to it.
    void recordToFile(const QString &path);
    void stop() override;
    // How long a stopped recording may take to become a file and be analysed before it
    // fails; 10 s unless set.
    void setFinishTimeout(int milliseconds);

    // The file of the current or last recording; for record() a temporary one, gone again
    // once the recording has finished.
    QString fileName() const;

    QString errorString() const override;
    qint64 duration() const override;
    QByteArray data() const override;
    QByteArray amplitudes() const override;

private:
    class Private;
    Private *d;
};
