// Renders many messages into the plain chat view: time, memory and how fast it scrolls after;
// then bodies of one huge word, laid out whole as the view once did and as the view shows
// them now, with the longest time the event loop stays blocked; and delivery receipts
// arriving one per turn for messages of a long chat, with the longest turn they cause.
// Usage: bench_chatview [count] [huge-count] [receipts]
#include "chatview.h"
#include "iconset.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "processmemory.h"
#include "turnwatch.h"

#include <QtCore/QBuffer>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtWidgets/QApplication>
#include <QtWidgets/QPlainTextEdit>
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

// A body of one word of 250,000 characters.
QString hugeWord(int i)
{
    return QString(250000, QLatin1Char('a' + i % 26));
}

// The longest time one message blocks: shown, laid out and painted.
void benchHugeWords(int count)
{
    const QDateTime start = QDateTime::currentDateTime();

    // As the view did before it folded bodies: the whole word in the document, laid out
    // with the same wrapping.
    {
        QTextEdit whole;
        whole.setReadOnly(true);
        whole.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        whole.resize(640, 480);
        whole.show();
        QCoreApplication::processEvents();
        double slowest = 0;
        const int unfolded = qMin(count, 3);
        for (int i = 0; i < unfolded; ++i) {
            QElapsedTimer one;
            one.start();
            QTextCursor cursor(whole.document());
            cursor.movePosition(QTextCursor::End);
            cursor.insertHtml(QStringLiteral("<p>[12:00:00] &lt;Bob&gt; ") + hugeWord(i) + QStringLiteral("</p>"));
            QCoreApplication::processEvents();
            whole.viewport()->repaint();
            slowest = qMax(slowest, msSince(one));
        }
        std::printf("huge words: laid out whole, the longest block of %d messages was %.0f ms\n", unfolded, slowest);
    }

    ChatView view(nullptr);
    view.resize(640, 480);
    view.show();
    QCoreApplication::processEvents();
    auto *text = view.findChild<QTextEdit *>();
    double slowest = 0;
    QElapsedTimer all;
    all.start();
    for (int i = 0; i < count; ++i) {
        ChatViewEntry entry = ChatViewEntry::fromPlainText(hugeWord(i), ChatViewEntry::Message);
        entry.messageId = QStringLiteral("huge%1").arg(i);
        entry.userId = QStringLiteral("bob");
        entry.nick = QStringLiteral("Bob");
        entry.time = start.addSecs(i);
        QElapsedTimer one;
        one.start();
        view.displayEntry(entry);
        QCoreApplication::processEvents();
        text->viewport()->repaint();
        slowest = qMax(slowest, msSince(one));
    }
    std::printf("huge words: folded in the chat view, %d messages in %.0f ms, the longest block %.1f ms\n", count,
        msSince(all), slowest);

    // Opening one of them whole, as its "Show all" link does.
    QElapsedTimer open;
    open.start();
    QPlainTextEdit window;
    window.setWordWrapMode(QTextOption::WrapAnywhere);
    window.setReadOnly(true);
    window.setPlainText(hugeWord(0));
    window.resize(640, 480);
    window.show();
    QCoreApplication::processEvents();
    window.viewport()->repaint();
    std::printf("huge words: the whole text in its own window took %.0f ms\n", msSince(open));
}

// A chat of 'lines' messages, every tenth of them one of ours still waiting for its
// receipt; then 'receipts' receipts, one per turn of the event loop, oldest message first.
void benchReceipts(int lines, int receipts)
{
    ChatView view(nullptr);
    view.resize(640, 480);
    view.show();
    const QDateTime start = QDateTime::currentDateTime();
    QStringList awaiting;
    for (int i = 0; i < lines; ++i) {
        const bool ours = i % 10 == 0;
        ChatViewEntry entry = ChatViewEntry::fromPlainText(
            QStringLiteral("message number %1 of a long chat").arg(i), ChatViewEntry::Message);
        entry.messageId = QStringLiteral("r%1").arg(i);
        entry.userId = ours ? QStringLiteral("me") : QStringLiteral("bob");
        entry.nick = ours ? QStringLiteral("me") : QStringLiteral("Bob");
        entry.time = start.addSecs(i);
        if (ours) {
            entry.flags = ChatViewEntry::Flags(ChatViewEntry::Local) | ChatViewEntry::AwaitingReceipt;
            awaiting.append(entry.messageId);
        }
        view.displayEntry(entry);
        if (i % 20 == 19)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    auto *text = view.findChild<QTextEdit *>();
    text->viewport()->repaint();
    const int count = int(qMin<qsizetype>(receipts, awaiting.size()));
    TurnWatch turns;
    QEventLoop loop;
    int next = 0;
    QTimer feeder;
    feeder.setInterval(0);
    QObject::connect(&feeder, &QTimer::timeout, &loop, [&] {
        if (next >= count) {
            loop.quit();
            return;
        }
        view.markDelivered(awaiting.at(next++));
    });
    QElapsedTimer all;
    all.start();
    turns.restart();
    feeder.start();
    loop.exec();
    const double longest = turns.longestMs();
    std::printf("receipts: %d, one per turn, on a chat of %d lines in %.0f ms, the longest turn %.1f ms "
                "(target < 50 ms)\n",
        count, lines, msSince(all), longest);
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int hugeCount = argc > 2 ? QByteArray(argv[2]).toInt() : 20;
    const int receipts = argc > 3 ? QByteArray(argv[3]).toInt() : 1000;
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
    benchHugeWords(hugeCount);
    benchReceipts(count, receipts);
    return 0;
}
