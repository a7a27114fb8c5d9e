// Pushes many messages into a web chat view showing New Classic until the last one is in the
// page, with the memory the program and its page renderers grew by; then changes the theme
// with a conversation open and times until the new page shows all of it again; then
// corrects the last message of such a conversation many times, each correction naming the
// one before, in rounds of 100, with the time per correction of the first round and the
// last and the memory before and after.
// Needs a display (run under xvfb-run); QTWEBENGINE_DISABLE_SANDBOX=1 when run as root.
// Usage: bench_webchatview [count] [reload-count] [corrections]
#include "chatview.h"
#include "chatviewentry.h"
#include "kiviconset.h"
#include "kivthememanager.h"
#include "kivthemeprovider.h"
#include "webpagebench.h"
#include "webserver.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTimer>
#include <QtWebEngineCore/QWebEnginePage>
#include <QtWebEngineWidgets/QWebEngineView>
#include <QtWidgets/QApplication>

#include <unistd.h>

#include <cstdio>
#include <functional>

namespace {

long rssKiBOf(const QString &pid)
{
    QFile status(QStringLiteral("/proc/") + pid + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

QString parentOf(const QString &pid)
{
    QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray text = stat.readAll();
    // The name in parentheses may hold blanks: the fields after it are fixed.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? QString::fromLatin1(fields.at(1)) : QString();
}

// Resident memory of this process and every process below it (the page renderers), in KiB.
long treeRssKiB()
{
    const QString self = QString::number(::getpid());
    long total = rssKiBOf(self);
    QStringList tree { self };
    bool grew = true;
    const QStringList all = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    while (grew) {
        grew = false;
        for (const QString &pid : all) {
            if (pid.at(0).isDigit() && !tree.contains(pid) && tree.contains(parentOf(pid))) {
                tree.append(pid);
                total += rssKiBOf(pid);
                grew = true;
            }
        }
    }
    return total;
}

} // namespace

using namespace WebPageBench;

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 10000;
    const int reloadCount = argc > 2 ? QByteArray(argv[2]).toInt() : 1000;
    const int corrections = argc > 3 ? qMax(100, QByteArray(argv[3]).toInt() / 100 * 100) : 5000;
    const QDateTime start(QDate(2026, 3, 5), QTime(9, 0));

    // The page asks for the program's message icons and default avatar.
    KivIconset::instance()->loadAll();
    QObject controller;
    auto *server = new WebServer(&controller);
    KivThemeManager themes;
    ChatView::prepareController(&controller, server, &themes);
    QElapsedTimer timer;
    timer.start();
    const bool loaded = loadThemes(themes);
    if (!loaded) {
        std::fprintf(stderr, "the chat themes did not load\n");
        return 1;
    }
    std::printf("themes loaded: %.0f ms\n", double(timer.elapsed()));

    // Pushed all at once into a page that is ready: the program's queue, the channel and the
    // page's rendering together.
    {
        Page shown = openView();
        if (!waitForPage(shown.page, QStringLiteral("window.kivim ? 'yes' : 'no'"), 60000)) {
            std::fprintf(stderr, "the page did not start\n");
            return 1;
        }
        waitForPage(shown.page, QStringLiteral("document.readyState == 'complete' ? 'yes' : 'no'"), 10000);
        const long before = treeRssKiB();
        timer.restart();
        for (int i = 0; i < count; ++i)
            shown.view->displayEntry(message(i, start));
        const double queued = double(timer.nsecsElapsed()) / 1e6;
        const bool shownAll = waitForPage(shown.page, lastShown(count), 300000);
        const double total = double(timer.nsecsElapsed()) / 1e6;
        const long after = treeRssKiB();
        std::printf("%d messages: handed to the page in %.0f ms, last one in the page after %.0f ms%s\n", count, queued,
            total, shownAll ? "" : " (not reached)");
        std::printf("  program and renderers grew by %.1f MiB (%.1f MiB before, %.1f MiB after)\n",
            double(after - before) / 1024, double(before) / 1024, double(after) / 1024);
        delete shown.view;
    }

    // A theme change with a conversation open: the new page must show everything again.
    {
        Page shown = openView();
        for (int i = 0; i < reloadCount; ++i)
            shown.view->displayEntry(message(i, start));
        if (!waitForPage(shown.page, lastShown(reloadCount), 120000)) {
            std::fprintf(stderr, "the first page did not show the conversation\n");
            return 1;
        }
        shown.page->runJavaScript(QStringLiteral("window.kivBenchOldPage = true;"));
        waitForPage(shown.page, QStringLiteral("window.kivBenchOldPage ? 'yes' : 'no'"), 10000);
        KivThemeProvider *provider = themes.provider(QStringLiteral("chatview"));
        timer.restart();
        // Only the style changes, so the same theme's page loads anew.
        provider->setCurrentTheme(QStringLiteral("kiv/new_classic"), QStringLiteral("Bench"));
        const bool again
            = waitForPage(shown.page, QStringLiteral("!window.kivBenchOldPage && ") + lastShown(reloadCount), 120000);
        std::printf("theme change with %d messages open: all shown again after %.0f ms%s\n", reloadCount,
            double(timer.nsecsElapsed()) / 1e6, again ? "" : " (not reached)");
        delete shown.view;
    }

    // Corrections of the last of reloadCount messages.
    {
        Page shown = openView();
        for (int i = 0; i < reloadCount; ++i)
            shown.view->displayEntry(message(i, start));
        if (!waitForPage(shown.page, lastShown(reloadCount), 120000)) {
            std::fprintf(stderr, "the page did not show the conversation\n");
            return 1;
        }
        // The last message is Juliet's unless a third of them is.
        int last = reloadCount - 1;
        while (last > 0 && !(last % 3))
            --last;
        const long before = treeRssKiB();
        QString previous = message(last, start).messageId;
        QList<double> perCorrection;
        bool shownAll = true;
        for (int round = 0; round < corrections / 100 && shownAll; ++round) {
            timer.restart();
            QString text;
            for (int i = round * 100; i < (round + 1) * 100; ++i) {
                ChatViewEntry fix = message(last, start);
                text = QStringLiteral("correction %1 of the last line.").arg(i + 1);
                fix.setPlainText(text);
                fix.messageId = QStringLiteral("fix%1").arg(i);
                fix.replaceId = previous;
                previous = fix.messageId;
                shown.view->displayEntry(fix);
            }
            shownAll = waitForPage(shown.page,
                QStringLiteral("document.body.textContent.indexOf('%1') >= 0 ? 'yes' : 'no'").arg(text), 120000);
            perCorrection.append(double(timer.nsecsElapsed()) / 1e6 / 100);
        }
        const bool inPlace = waitForPage(shown.page,
            QStringLiteral("document.body.textContent.indexOf('end%1.') < 0 && "
                           "document.body.textContent.split('of the last line.').length == 2 ? 'yes' : 'no'")
                .arg(last),
            10000);
        const long after = treeRssKiB();
        std::printf("%d corrections of the last line of %d: %.2f ms each in the first hundred, %.2f ms in the "
                    "last%s%s\n",
            corrections, reloadCount, perCorrection.value(0), perCorrection.value(perCorrection.size() - 1),
            shownAll ? "" : " (not all reached)", inPlace ? "" : " (not shown in place)");
        std::printf("  program and renderers grew by %.1f MiB (%.1f MiB before, %.1f MiB after)\n",
            double(after - before) / 1024, double(before) / 1024, double(after) / 1024);
        delete shown.view;
    }
    return 0;
}
