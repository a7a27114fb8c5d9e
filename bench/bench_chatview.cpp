// Renders many messages into the plain chat view: time, memory and how fast it scrolls after.
#include "chatview.h"
#include "kivoptions.h"
#include "processmemory.h"

#include <QtCore/QElapsedTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <cstdio>

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;

    ChatView view(nullptr);
    view.resize(640, 480);
    view.show();
    const long before = statusKiB("VmRSS:");

    QElapsedTimer timer;
    timer.start();
    const QDateTime start = QDateTime::currentDateTime();
    for (int i = 0; i < count; ++i) {
        ChatViewEntry entry = ChatViewEntry::fromPlainText(
            QStringLiteral("message number %1 with a link https://example.net/%1").arg(i), ChatViewEntry::Message);
        entry.messageId = QString::number(i);
        entry.userId = i % 2 ? QStringLiteral("bob") : QStringLiteral("me");
        entry.nick = i % 2 ? QStringLiteral("Bob") : QStringLiteral("me");
        entry.time = start.addSecs(i);
        if (i % 2 == 0)
            entry.flags = ChatViewEntry::Local;
        view.displayEntry(entry);
    }
    const qint64 renderMs = timer.elapsed();
    const long after = statusKiB("VmRSS:");

    // Scrolling: page through the whole view, repainting each step.
    auto *text = view.findChild<QTextEdit *>();
    QScrollBar *bar = text->verticalScrollBar();
    bar->setValue(0);
    int steps = 0;
    timer.restart();
    while (bar->value() < bar->maximum() && steps < 200) {
        view.scrollDown();
        text->viewport()->repaint();
        ++steps;
    }
    const double perStep = steps ? double(timer.elapsed()) / steps : 0.0;

    std::printf("chat view: %d messages rendered in %lld ms (%.3f ms each)\n", count, renderMs,
        double(renderMs) / qMax(1, count));
    std::printf("chat view: resident memory grew by %ld KiB (peak %ld KiB)\n", after - before, peakRssKiB());
    std::printf("chat view: %d scroll steps with repaint, %.2f ms each\n", steps, perStep);
    return 0;
}
