#include "privatepulseaudio.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace KivoraTest {

// Writes the fed samples into the source's pipe at the pace of the sample rate, silence
// where nothing is queued, a little ahead of time. Its own thread keeps the pace while the
// test's thread is busy or blocked.
class PrivatePulseAudio::Feeder {
public:
    explicit Feeder(int pipe)
        : pipe_(pipe)
        , thread_([this] { run(); })
    {
    }

    ~Feeder()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        thread_.join();
        ::close(pipe_);
    }

    void feed(const QByteArray &samples)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_ += samples;
    }

    void clear()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.clear();
    }

    qint64 queued() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.size();
    }

    bool drained() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        int inPipe = 0;
        if (::ioctl(pipe_, FIONREAD, &inPipe) != 0)
            inPipe = 0;
        return queue_.isEmpty() && written_ - inPipe >= soundEnd_;
    }

private:
    static constexpr qint64 bytesPerSecond = qint64(sampleRate) * 2;
    // Far enough ahead that a busy machine's stall of the feeder leaves no gap of silence;
    // 400 ms of sound still fits the pipe's 64 KiB.
    static constexpr std::chrono::milliseconds lead { 400 };
    static constexpr std::chrono::milliseconds tick { 10 };

    void run()
    {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mutex_);
        while (!stopping_) {
            const auto ahead = std::chrono::duration_cast<std::chrono::microseconds>(
                std::chrono::steady_clock::now() - start + lead);
            const qint64 due = ahead.count() * bytesPerSecond / 1000000 / 2 * 2;
            if (due > written_) {
                const qint64 sound = qMin<qint64>(due - written_, queue_.size());
                QByteArray chunk = queue_.left(sound);
                chunk.append(QByteArray(due - written_ - sound, '\0'));
                const ssize_t done = ::write(pipe_, chunk.constData(), size_t(chunk.size()));
                if (done > 0) {
                    // Only what went into the pipe leaves the queue; silence is made anew.
                    queue_.remove(0, qMin<qint64>(done, sound));
                    if (sound > 0)
                        soundEnd_ = written_ + qMin<qint64>(done, sound);
                    written_ += done;
                }
            }
            wake_.wait_for(lock, tick);
        }
    }

    const int pipe_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    QByteArray queue_;
    // Bytes written to the pipe so far, and where in them the last fed sample ends.
    qint64 written_ = 0;
    qint64 soundEnd_ = 0;
    std::thread thread_;
};

static QString serverProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
}

PrivatePulseAudio::PrivatePulseAudio() = default;

PrivatePulseAudio::~PrivatePulseAudio()
{
    stop();
}

bool PrivatePulseAudio::programAvailable()
{
    return !serverProgram().isEmpty();
}

bool PrivatePulseAudio::fail(const QString &error)
{
    error_ = error;
    stop();
    return false;
}

bool PrivatePulseAudio::start()
{
    if (!runtime_.isValid())
        return fail(QStringLiteral("no temporary folder"));
    const QString socket = runtime_.filePath(QStringLiteral("native"));
    const QString fifo = runtime_.filePath(QStringLiteral("microphone"));

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The server keeps its state and cookie in the private folder, never in the user's.
    for (const char *name : { "HOME", "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_STATE_HOME" })
        environment.insert(QString::fromLatin1(name), runtime_.path());
    environment.insert(QStringLiteral("PULSE_RUNTIME_PATH"), runtime_.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("PULSE_STATE_PATH"), runtime_.filePath(QStringLiteral("state")));
    environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    environment.remove(QStringLiteral("DISPLAY"));
    server_.setProcessEnvironment(environment);
    // The log goes to a file: a pipe nobody reads while the test waits would fill, and the
    // server would stop (microphone and all) on its next warning.
    server_.setProcessChannelMode(QProcess::MergedChannels);
    server_.setStandardOutputFile(runtime_.filePath(QStringLiteral("server.log")));
    server_.setChildProcessModifier([] { ::setsid(); });
    const QString format = QStringLiteral("format=s16le rate=%1 channels=1").arg(sampleRate);
    server_.start(serverProgram(),
        { QStringLiteral("-n"), QStringLiteral("--daemonize=no"), QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"), QStringLiteral("--disable-shm=yes"),
            QStringLiteral("--log-target=stderr"), QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket, QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=speaker"), QStringLiteral("-L"),
            QStringLiteral("module-pipe-source source_name=microphone file=%1 %2").arg(fifo, format),
            QStringLiteral("-L"), QStringLiteral("module-always-sink") });
    if (!server_.waitForStarted())
        return fail(QStringLiteral("pulseaudio did not start"));
    // The modules load in order: the socket comes before the microphone's pipe.
    if (!QTest::qWaitFor(
            [&] {
                return (QFileInfo::exists(socket) && QFileInfo::exists(fifo)) || server_.state() != QProcess::Running;
            },
            10000)
        || server_.state() != QProcess::Running)
        return fail(QStringLiteral("pulseaudio gave no socket: ") + QString::fromLocal8Bit(log()));

    // Read and write, so the pipe stays open with no writer blocking and the source never
    // sees an end of file between feeds.
    const int pipe = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pipe < 0)
        return fail(QStringLiteral("cannot open the microphone pipe"));
    feeder_ = std::make_unique<Feeder>(pipe);

    qputenv("PULSE_SERVER", serverAddress().toUtf8());
    qputenv("PULSE_SINK", "speaker");
    qputenv("PULSE_SOURCE", "microphone");
    return true;
}

void PrivatePulseAudio::stop()
{
    feeder_.reset();
    if (server_.state() != QProcess::NotRunning) {
        server_.terminate();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished(5000);
        }
    }
}

void PrivatePulseAudio::feed(const QByteArray &samples)
{
    if (feeder_)
        feeder_->feed(samples);
}

void PrivatePulseAudio::clearFeed()
{
    if (feeder_)
        feeder_->clear();
}

qint64 PrivatePulseAudio::queuedBytes() const
{
    return feeder_ ? feeder_->queued() : 0;
}

bool PrivatePulseAudio::feedDrained() const
{
    return !feeder_ || feeder_->drained();
}

QByteArray PrivatePulseAudio::squareWave(int milliseconds, qint16 peak, int frequency)
{
    const qint64 frames = qint64(sampleRate) * milliseconds / 1000;
    const qint64 half = qMax<qint64>(1, sampleRate / frequency / 2);
    QByteArray samples(int(frames * 2), Qt::Uninitialized);
    auto *out = reinterpret_cast<uchar *>(samples.data());
    for (qint64 i = 0; i < frames; ++i)
        qToLittleEndian<qint16>((i / half) % 2 ? qint16(-peak) : peak, out + 2 * i);
    return samples;
}

QByteArray PrivatePulseAudio::silence(int milliseconds)
{
    return QByteArray(int(qint64(sampleRate) * milliseconds / 1000 * 2), '\0');
}

int PrivatePulseAudio::recordingStreams() const
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("pactl"));
    if (program.isEmpty() || server_.state() != QProcess::Running)
        return -1;
    QProcess pactl;
    pactl.start(program,
        { QStringLiteral("--server=") + serverAddress(), QStringLiteral("list"), QStringLiteral("short"),
            QStringLiteral("source-outputs") });
    if (!pactl.waitForFinished(5000) || pactl.exitStatus() != QProcess::NormalExit || pactl.exitCode() != 0)
        return -1;
    int streams = 0;
    for (const QByteArray &line : pactl.readAllStandardOutput().split('\n'))
        streams += line.trimmed().isEmpty() ? 0 : 1;
    return streams;
}

QByteArray PrivatePulseAudio::log()
{
    QFile file(runtime_.filePath(QStringLiteral("server.log")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace KivoraTest
