#include "histogramextractor.h"
#include "privatepulseaudio.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QProcess>
#include <QtCore/QStandardPaths>
#include <QtCore/QTemporaryDir>
#include <QtCore/QUrl>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int noteSeconds = 120;

// A note as long as the editor lets one be: a square wave at half scale, mono 48 kHz,
// encoded to MPEG-4/AAC by GStreamer's own tool, as the recorder's pipeline does.
bool makeNote(const QString &path)
{
    QProcess process;
    process.start(QStandardPaths::findExecutable(QStringLiteral("gst-launch-1.0")),
        { QStringLiteral("-q"), QStringLiteral("audiotestsrc"), QStringLiteral("wave=square"),
            QStringLiteral("freq=100"), QStringLiteral("volume=0.5"), QStringLiteral("samplesperbuffer=4800"),
            QStringLiteral("num-buffers=%1").arg(noteSeconds * 10), QStringLiteral("!"),
            QStringLiteral("audio/x-raw,format=S16LE,rate=48000,channels=1"), QStringLiteral("!"),
            QStringLiteral("audioconvert"), QStringLiteral("!"), QStringLiteral("avenc_aac"), QStringLiteral("!"),
            QStringLiteral("mp4mux"), QStringLiteral("!"), QStringLiteral("filesink"),
            QStringLiteral("location=") + path });
    return process.waitForFinished(120000) && process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

struct Run {
    bool success = false;
    double analysisMs = 0;
    double profileMs = 0;
    int windows = 0;
};

// What the recorder does once a recording has stopped: decode it into the raw histogram,
// then the 100 profile bytes.
Run profileOnce(const QString &path)
{
    Run run;
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    auto *extractor = new HistogramExtractor(QUrl::fromLocalFile(path), nullptr);
    QObject::connect(extractor, &HistogramExtractor::finished, &loop, [&](bool success) {
        run.analysisMs = clock.nsecsElapsed() / 1e6;
        run.success = success;
        run.windows = int(extractor->histogram().size());
        QElapsedTimer profileClock;
        profileClock.start();
        const QByteArray profile = HistogramExtractor::amplitudeProfile(extractor->histogram(), extractor->peak());
        run.profileMs = profileClock.nsecsElapsed() / 1e6;
        run.success = run.success && profile.size() == 100;
        loop.quit();
    });
    extractor->start();
    loop.exec();
    return run;
}

} // namespace

// The profile of a 120 s note: decoding, the raw histogram and the 100 bytes, the median
// of several runs (goal: under one second).
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The media classes look for sound devices when first used: a private sound server
    // keeps them from starting or reaching the user's own.
    KivoraTest::PrivatePulseAudio pulse;
    if (!pulse.start()) {
        std::fprintf(stderr, "no private PulseAudio: %s\n", qPrintable(pulse.errorString()));
        return 1;
    }
    QTemporaryDir dir;
    const QString note = dir.filePath(QStringLiteral("note.mp4"));
    if (!makeNote(note)) {
        std::fprintf(stderr, "gst-launch-1.0 could not make the note (gstreamer1.0-tools, gstreamer1.0-libav)\n");
        return 1;
    }
    std::printf("note: %d s, %lld bytes of MPEG-4/AAC\n", noteSeconds, QFileInfo(note).size());

    constexpr int runs = 5;
    QList<Run> results;
    for (int i = 0; i < runs; ++i) {
        const Run run = profileOnce(note);
        if (!run.success) {
            std::fprintf(stderr, "the analysis failed\n");
            return 1;
        }
        results.append(run);
    }
    std::sort(results.begin(), results.end(),
        [](const Run &a, const Run &b) { return a.analysisMs + a.profileMs < b.analysisMs + b.profileMs; });
    const Run &median = results.at(runs / 2);
    std::printf("decode + histogram: %.1f ms (%d windows of 10 ms)\n", median.analysisMs, median.windows);
    std::printf("profile: %.3f ms\n", median.profileMs);
    std::printf("profile of a %d s note: %.1f ms (median of %d, fastest %.1f ms; goal < 1000 ms)\n", noteSeconds,
        median.analysisMs + median.profileMs, runs, results.first().analysisMs + results.first().profileMs);
    return 0;
}
