#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

#include <memory>

namespace KivoraTest {

// A private PulseAudio for a test: its own runtime folder, a null sink as the default
// output and, as the default input, a pipe source fed with generated sound, the stand-in
// for a microphone. start() points this process's PulseAudio clients (Qt Multimedia and
// GStreamer) at it, so it must run before the first use of the media classes.
class PrivatePulseAudio {
public:
    // Mono signed 16-bit little-endian samples at this rate are what feed() takes.
    static constexpr int sampleRate = 48000;

    PrivatePulseAudio();
    ~PrivatePulseAudio();

    PrivatePulseAudio(const PrivatePulseAudio &) = delete;
    PrivatePulseAudio &operator=(const PrivatePulseAudio &) = delete;

    // False when the pulseaudio program is not installed.
    static bool programAvailable();
    // False, with errorString() saying why, when the server does not come up.
    bool start();
    void stop();

    // Queues samples for the source. They go into the pipe in real time, as a microphone
    // would give them (the pipe source itself takes whatever the pipe holds at once);
    // without queued samples the source records silence.
    void feed(const QByteArray &samples);
    // Drops what is queued and not yet written to the pipe.
    void clearFeed();
    qint64 queuedBytes() const;
    // Whether the server has read all that was fed: from then on the source records
    // silence until the next feed().
    bool feedDrained() const;

    // A square wave of the given peak, and silence, as samples for feed().
    static QByteArray squareWave(int milliseconds, qint16 peak, int frequency = 100);
    static QByteArray silence(int milliseconds);

    // How many streams record from the server's sources right now (pactl's view), -1 when
    // it cannot be asked: what shows whether a client still has the microphone open.
    int recordingStreams() const;

    QString serverAddress() const { return QStringLiteral("unix:") + runtime_.filePath(QStringLiteral("native")); }
    QString errorString() const { return error_; }
    // The server's own log, for failure messages.
    QByteArray log();

private:
    class Feeder;

    bool fail(const QString &error);

    QTemporaryDir runtime_;
    QProcess server_;
    std::unique_ptr<Feeder> feeder_;
    QString error_;
};

} // namespace KivoraTest
