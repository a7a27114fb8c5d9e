#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QObject>
#include <QtCore/QString>
#include <QtCore/QUrl>

class QAudioDecoder;
class QMediaPlayer;
class QTimer;

// Decodes a local audio file into one byte per 10 ms of audio: the mean level of that
// window on a 0-255 scale. It reports once through finished() and deletes itself after.
class HistogramExtractor : public QObject {
    Q_OBJECT

public:
    // An analysis that has not finished after this long fails rather than waiting forever.
    static constexpr int defaultTimeout = 20000;

    HistogramExtractor(const QUrl &localFile, QObject *parent);

    void setTimeout(int milliseconds) { timeout_ = milliseconds; }
    // Starts the analysis: learns the tracks, then decodes. A missing or empty file fails
    // at once (on the next pass of the event loop).
    void start();

    // After finished(true).
    quint8 peak() const { return peak_; }
    QByteArray histogram() const { return histogram_; }
    // After finished(false).
    QString errorString() const { return errorString_; }

    // The 100 profile bytes of a raw histogram whose loudest byte is peak: the mean of each
    // hundredth, amplified so that the loudest is near 255, but at most eightfold so that a
    // quiet recording stays quiet. Empty when peak is 0 (silence).
    static QByteArray amplitudeProfile(const QByteArray &histogram, quint8 peak);

signals:
    void finished(bool success);

public slots:
    void bufferReady();

private:
    void checkTracks();
    void succeed();
    void fail(const QString &error);
    void finish(bool success);
    void addFrameLevel(double level, int sampleRate);

    QUrl file_;
    QMediaPlayer *player_ = nullptr;
    QString errorString_;
    QAudioDecoder *decoder_ = nullptr;
    QTimer *timer_ = nullptr;
    int timeout_ = defaultTimeout;
    quint8 peak_ = 0;
    // The window in progress: frames still missing from it at the rate they were counted
    // for (carried across buffers), their summed levels and how many there are so far.
    qint64 framesLeft_ = 0;
    int framesLeftRate_ = 0;
    double runningSum_ = 0;
    int frames_ = 0;
    QByteArray histogram_;
    bool tracksChecked_ = false;
    bool finished_ = false;
};
