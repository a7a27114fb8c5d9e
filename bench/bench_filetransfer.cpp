// File transfer figures. The hasher part: a file (1 GiB unless given in MiB) hashed with
// sha-256 by FileHasher, once from blocks that the main thread reads and hands over, once
// read by the worker itself, against sha256sum on the same file; prints MiB/s, the ratio
// to sha256sum and the longest stall of the main thread's event loop while hashing.
//     bench_filetransfer [MiB]
#include "filehasher.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>

#include <cstdio>

using namespace XMPP;
using XMPP::Jingle::FileTransfer::FileHasher;

namespace {

constexpr qint64 MiB = 1024 * 1024;

bool writeFile(const QString &path, qint64 mib)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray block(MiB, Qt::Uninitialized);
    for (qint64 i = 0; i < mib; ++i) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(block.data()), MiB / 4);
        if (f.write(block) != block.size())
            return false;
    }
    return true;
}

// Ticks every millisecond on the main thread; the longest gap between ticks is the
// longest time the event loop was kept from running.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this]() {
            const qint64 now = m_clock.nsecsElapsed();
            m_longest = qMax(m_longest, now - m_last);
            m_last = now;
        });
        m_clock.start();
        m_timer.start();
    }
    double longestMs() const { return m_longest / 1e6; }

private:
    QTimer m_timer;
    QElapsedTimer m_clock;
    qint64 m_last = 0;
    qint64 m_longest = 0;
};

struct Run {
    double seconds = 0;
    double stallMs = 0;
    QByteArray digest;
};

Run hashFromBlocks(const QString &path)
{
    Run run;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return run;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    StallWatch watch;
    FileHasher hasher(Hash::Sha256);
    QObject::connect(&hasher, &FileHasher::finished, &loop, &QEventLoop::quit);
    QTimer pump;
    pump.setInterval(0);
    QObject::connect(&pump, &QTimer::timeout, [&]() {
        if (hasher.pendingBytes() >= FileHasher::backlogLimit) {
            pump.stop();
            return;
        }
        const QByteArray block = f.read(MiB);
        hasher.addData(block);
        if (block.isEmpty())
            pump.stop();
    });
    QObject::connect(&hasher, &FileHasher::backlogDrained, &pump, qOverload<>(&QTimer::start));
    pump.start();
    loop.exec();
    run.digest = hasher.result().data().toHex();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.stallMs = watch.longestMs();
    return run;
}

Run hashOnWorker(const QString &path)
{
    Run run;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    StallWatch watch;
    FileHasher hasher(Hash::Sha256);
    QObject::connect(&hasher, &FileHasher::finished, &loop, &QEventLoop::quit);
    hasher.addFile(path);
    hasher.addData(QByteArray());
    loop.exec();
    run.digest = hasher.result().data().toHex();
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.stallMs = watch.longestMs();
    return run;
}

Run sha256sum(const QString &path)
{
    Run run;
    QElapsedTimer clock;
    clock.start();
    QProcess p;
    p.start(QStringLiteral("sha256sum"), { path });
    p.waitForFinished(-1);
    run.seconds = clock.nsecsElapsed() / 1e9;
    run.digest = p.readAllStandardOutput().split(' ').value(0);
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const qint64 mib = argc > 1 ? QByteArray(argv[1]).toLongLong() : 1024;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("kivora-bench.bin"));
    if (mib <= 0 || !dir.isValid() || !writeFile(path, mib)) {
        std::fprintf(stderr, "cannot write %lld MiB into a temporary folder\n", static_cast<long long>(mib));
        return 1;
    }

    // A first read puts the file into the page cache, so every run reads it from memory.
    sha256sum(path);
    const Run reference = sha256sum(path);
    const Run blocks = hashFromBlocks(path);
    const Run worker = hashOnWorker(path);

    auto print = [&](const char *what, const Run &r) {
        std::printf("%-36s %8.1f MiB/s  %5.1f %% of sha256sum  longest main-thread stall %6.2f ms%s\n", what,
            mib / r.seconds, 100.0 * reference.seconds / r.seconds, r.stallMs,
            r.digest == reference.digest ? "" : "  DIGEST DIFFERS");
    };
    std::printf("sha256sum                            %8.1f MiB/s  (%lld MiB)\n", mib / reference.seconds,
        static_cast<long long>(mib));
    print("FileHasher, blocks from main thread", blocks);
    print("FileHasher, file read on the worker", worker);
    return blocks.digest == reference.digest && worker.digest == reference.digest ? 0 : 1;
}
