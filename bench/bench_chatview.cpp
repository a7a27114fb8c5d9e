// Renders many messages into the plain chat view: time, memory and how fast it scrolls after.
// Usage: bench_chatview [count]
#include "chatview.h"
#include "iconset.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "processmemory.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QTextEdit>

#include <cstdio>

namespace {

// The message icons the view shows, as the program's iconset gives them.
void registerMessageIcons()
{
    Iconset set;
    for (const char *name : { "kiv/notification_chat_receive", "kiv/notification_chat_send",
             "kiv/notification_chat_receive_encrypted", "kiv/notification_chat_send_encrypted",
             "kiv/notification_chat_time", "kiv/notification_chat_info", "kiv/notification_chat_delivery_ok",
             "kiv/notification_chat_delivery_ok_encrypted", "kiv/history", "kiv/action_templates_edit" }) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::darkCyan);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        KivIcon icon;
        icon.setName(QString::fromLatin1(name));
        icon.loadFromData(QStringLiteral("image/png"), png, false, false);
        set.setIcon(QString::fromLatin1(name), icon);
    }
    set.addToFactory();
}

double msSince(const QElapsedTimer &timer)
{
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    registerMessageIcons();

    ChatView view(nullptr);
    view.resize(640, 480);
    view.show();
    auto *text = view.findChild<QTextEdit *>();
    QScrollBar *bar = text->verticalScrollBar();
    const long before = statusKiB("VmRSS:");

    // Entries arrive in bursts between turns of the event loop, as a history preload or a
    // busy conversation hands them over.
    QElapsedTimer timer;
    timer.start();
    double slowest = 0;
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
        QElapsedTimer one;
        one.start();
        view.displayEntry(entry);
        if (i % 20 == 19)
            QCoreApplication::processEvents();
        slowest = qMax(slowest, msSince(one));
    }
    QCoreApplication::processEvents();
    const double renderMs = msSince(timer);
    const long after = statusKiB("VmRSS:");
    const bool followed = bar->value() == bar->maximum();

    // One more message at 'count' lines: what a new message costs in a long conversation.
    timer.restart();
    ChatViewEntry last = ChatViewEntry::fromPlainText(QStringLiteral("one more"), ChatViewEntry::Message);
    last.messageId = QStringLiteral("last");
    last.userId = QStringLiteral("bob");
    last.nick = QStringLiteral("Bob");
    last.time = start.addSecs(count);
    view.displayEntry(last);
    QCoreApplication::processEvents();
    text->viewport()->repaint();
    const double lastMs = msSince(timer);

    // Scrolling: page through the view from the top, repainting each step.
    bar->setValue(0);
    int steps = 0;
    double slowestStep = 0;
    timer.restart();
    while (bar->value() < bar->maximum() && steps < 200) {
        QElapsedTimer one;
        one.start();
        view.scrollDown();
        text->viewport()->repaint();
        slowestStep = qMax(slowestStep, msSince(one));
        ++steps;
    }
    const double perStep = steps ? msSince(timer) / steps : 0.0;
    timer.restart();
    const QImage grabbed = text->viewport()->grab().toImage();
    const double grabMs = msSince(timer);

    std::printf("chat view: %d messages rendered in %.0f ms (%.3f ms each, slowest %.1f ms)\n", count, renderMs,
        renderMs / qMax(1, count), slowest);
    std::printf("chat view: the view %s the newest line\n", followed ? "followed" : "did NOT follow");
    std::printf("chat view: one more message at %d lines: %.2f ms with repaint\n", count, lastMs);
    std::printf("chat view: resident memory grew by %ld KiB (peak %ld KiB)\n", after - before, peakRssKiB());
    std::printf(
        "chat view: %d scroll steps with repaint, %.2f ms each, slowest %.2f ms\n", steps, perStep, slowestStep);
    std::printf("chat view: grabbing the viewport took %.2f ms (%dx%d)\n", grabMs, grabbed.width(), grabbed.height());
    return 0;
}
