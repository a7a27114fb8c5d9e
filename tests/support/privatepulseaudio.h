#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QProcess>
#include <QtCore/QString>
#include <QtCore/QTemporaryDir>

class QSocketNotifier;

namespace KivoraTest {

// A private PulseAudio for a test: its own runtime folder, a null sink as the default
// output and, as the default input, a pipe source fed with generated sound, the stand-in
// for a microphone. start() points this process's PulseAudio clients (Qt Multimedia and
// GStreamer) at it, so it must run before the first use of the media classes.
class PrivatePulseAudio {
public:
    // Mono signed 16-bit little-endian samples at this rate are what feed() takes.
    static constexpr int sampleRate = 48000;

    PrivatePulseAudio() = default;
    ~PrivatePulseAudio();

    PrivatePulseAudio(const PrivatePulseAudio &) = delete;
    PrivatePulseAudio &operator=(const PrivatePulseAudio &) = delete;

    // False when the pulseaudio program is not installed.
    static bool programAvailable();
    // False, with errorString() saying why, when the server does not come up.
    bool start();
    void stop();

    // Queues samples for the source; the server reads them at its own pace, so the queue
    // drains in real time. Without queued samples the source records silence.
    void feed(const QByteArray &samples);
    // Drops what is queued and not yet taken by the server.
    void clearFeed();
    qint64 queuedBytes() const { return queue_.size(); }

    // A square wave of the given peak, and silence, as samples for feed().
    static QByteArray squareWave(int milliseconds, qint16 peak, int frequency = 100);
    static QByteArray silence(int milliseconds);

    QString serverAddress() const { return QStringLiteral("unix:") + runtime_.filePath(QStringLiteral("native")); }
    QString errorString() const { return error_; }
    // The server's own log, for failure messages.
    QByteArray log();

private:
    bool fail(const QString &error);
    void writeQueued();

    QTemporaryDir runtime_;
    QProcess server_;
    int pipe_ = -1;
    QSocketNotifier *writable_ = nullptr;
    QByteArray queue_;
    QByteArray log_;
    QString error_;
};

} // namespace KivoraTest
