// A rich-text view holding many audio notes with their histograms, as a chat view shows
// shared notes: how fast it scrolls through them, and what one more note costs.
// Usage: bench_audionotes [count]
#include "iteaudiocontroller.h"
#include "kivtextview.h"
#include "sharedmedia.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

class NoteItem : public SharedMediaItem {
public:
    QString mimeType() const override { return QStringLiteral("audio/mp4"); }
    bool isSizeKnown() const override { return true; }
    qint64 fileSize() const override { return 48000; }
    FileCacheItem *cacheItem() const override { return nullptr; }
    QImage thumbnail(const QSize &) const override { return QImage(); }
    QUrl remoteUrl() const override { return QUrl(); }
    void startDownload() override { }
};

// Every note has its amplitudes stored beside it, as file sharing keeps them.
class NoteOpener : public SharedMediaOpener {
public:
    NoteOpener()
    {
        QVariantList values;
        for (int i = 0; i < 100; ++i)
            values.append(((i * 37) % 101) / 100.0);
        amplitudes.insert(QStringLiteral("amplitudes"), values);
    }
    SharedMediaItem *sharedItem(const QString &) override { return &item; }
    QVariant metadata(const QUrl &) override { return amplitudes; }

    NoteItem item;
    QVariantMap amplitudes;
};

QString noteHtml(int i)
{
    return QStringLiteral("<b>bob</b> [12:%1] here is a note <share id=\"sha-256+%2\"></share>")
        .arg(i % 60, 2, 10, QLatin1Char('0'))
        .arg(i + 4096, 0, 16);
}

double msSince(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 200;

    NoteOpener opener;
    KivTextView view;
    view.setMediaOpener(&opener);
    view.resize(640, 480);
    view.show();
    QApplication::processEvents();

    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        view.appendText(noteHtml(i));
    const double fillMs = msSince(timer);

    // Every note paints once so that its histogram is stored.
    QScrollBar *bar = view.verticalScrollBar();
    for (int value = 0; value <= bar->maximum(); value += bar->pageStep()) {
        bar->setValue(value);
        view.viewport()->repaint();
        QApplication::processEvents();
    }
    bar->setValue(bar->maximum());
    view.viewport()->repaint();
    QApplication::processEvents();

    // Scrolling by a mouse wheel's step from the top to the bottom, one frame per step.
    const int step = std::max(1, bar->singleStep() * 3);
    std::vector<double> frames;
    bar->setValue(0);
    QApplication::processEvents();
    timer.restart();
    for (int value = 0; value <= bar->maximum(); value += step) {
        QElapsedTimer frame;
        frame.start();
        bar->setValue(value);
        view.viewport()->repaint();
        QApplication::processEvents();
        frames.push_back(msSince(frame));
    }
    const double scrollMs = msSince(timer);
    std::sort(frames.begin(), frames.end());
    const double slowest = frames.empty() ? 0 : frames.back();
    const double median = frames.empty() ? 0 : frames[frames.size() / 2];

    // One more note at the bottom, and the repaint that shows it.
    std::vector<double> appends;
    std::vector<double> shown;
    for (int i = 0; i < 20; ++i) {
        timer.restart();
        view.appendText(noteHtml(count + i));
        appends.push_back(msSince(timer));
        view.scrollToBottom();
        view.viewport()->repaint();
        shown.push_back(msSince(timer));
        QApplication::processEvents();
    }
    std::sort(appends.begin(), appends.end());
    std::sort(shown.begin(), shown.end());

    std::printf("audio notes: %d notes appended in %.1f ms\n", count, fillMs);
    std::printf("audio notes: %zu scroll frames in %.1f ms: %.0f frames/s (median frame %.2f ms, slowest %.2f ms)\n",
        frames.size(), scrollMs, frames.empty() ? 0.0 : frames.size() * 1000.0 / scrollMs, median, slowest);
    std::printf("audio notes: one more note: median %.2f ms, slowest %.2f ms; with the repaint that shows it: "
                "median %.2f ms, slowest %.2f ms\n",
        appends[appends.size() / 2], appends.back(), shown[shown.size() / 2], shown.back());
    return 0;
}
