#include "privatepulseaudio.h"

#include <QtCore/QFileInfo>
#include <QtCore/QSocketNotifier>
#include <QtCore/QStandardPaths>
#include <QtCore/QtEndian>
#include <QtTest/QTest>

#include <fcntl.h>
#include <unistd.h>

namespace KivoraTest {

static QString serverProgram()
{
    return QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
}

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
    server_.setProcessChannelMode(QProcess::MergedChannels);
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
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(socket) || server_.state() != QProcess::Running; }, 10000)
        || server_.state() != QProcess::Running)
        return fail(QStringLiteral("pulseaudio gave no socket: ") + QString::fromLocal8Bit(log()));

    // Read and write, so the pipe stays open with no writer blocking and the source never
    // sees an end of file between feeds.
    pipe_ = ::open(QFile::encodeName(fifo).constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (pipe_ < 0)
        return fail(QStringLiteral("cannot open the microphone pipe"));
    writable_ = new QSocketNotifier(pipe_, QSocketNotifier::Write);
    writable_->setEnabled(false);
    QObject::connect(writable_, &QSocketNotifier::activated, [this] { writeQueued(); });

    qputenv("PULSE_SERVER", serverAddress().toUtf8());
    qputenv("PULSE_SINK", "speaker");
    qputenv("PULSE_SOURCE", "microphone");
    return true;
}

void PrivatePulseAudio::stop()
{
    delete writable_;
    writable_ = nullptr;
    if (pipe_ >= 0)
        ::close(pipe_);
    pipe_ = -1;
    queue_.clear();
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
    queue_ += samples;
    writeQueued();
}

void PrivatePulseAudio::clearFeed()
{
    queue_.clear();
    if (writable_)
        writable_->setEnabled(false);
}

void PrivatePulseAudio::writeQueued()
{
    if (pipe_ < 0)
        return;
    while (!queue_.isEmpty()) {
        const ssize_t written = ::write(pipe_, queue_.constData(), size_t(queue_.size()));
        if (written <= 0)
            break;
        queue_.remove(0, written);
    }
    writable_->setEnabled(!queue_.isEmpty());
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

QByteArray PrivatePulseAudio::log()
{
    log_ += server_.readAll();
    return log_;
}

} // namespace KivoraTest
