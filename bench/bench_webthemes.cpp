// Shows many messages in a web chat view in each built-in chat theme, and in each Adium
// message style it finds, until the last one is in the page; then switches between two
// themes with the conversation open and times until the new page shows all of it again.
// Needs a display (run under xvfb-run); QTWEBENGINE_DISABLE_SANDBOX=1 when run as root.
// Usage: bench_webthemes [count] [Adium style package ...]
// Each package given is installed in a temporary data folder.
#include "kiviconset.h"
#include "webpagebench.h"
#include "webserver.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>

#include <cstdio>

using namespace WebPageBench;

namespace {

// Makes the theme current and waits until it has loaded; false when it failed.
bool chooseTheme(KivThemeProvider *provider, const QString &id, const QString &style)
{
    bool failed = false;
    const auto failedConnection
        = QObject::connect(provider, &KivThemeProvider::currentLoadFailed, [&] { failed = true; });
    provider->setCurrentTheme(id, style);
    const bool loaded = waitFor(
        [&] {
            const Theme current = provider->current();
            return failed || (current.id() == id && (style.isEmpty() || current.style() == style));
        },
        60000);
    QObject::disconnect(failedConnection);
    return loaded && !failed;
}

bool pageStarted(const Page &shown)
{
    return waitForPage(shown.page, QStringLiteral("window.kivim ? 'yes' : 'no'"), 60000)
        && waitForPage(shown.page, QStringLiteral("document.readyState == 'complete' ? 'yes' : 'no'"), 10000);
}

void timeShowing(KivThemeProvider *provider, const QString &id, const QString &style, int count)
{
    const QString label = style.isEmpty() ? id : id + QLatin1Char(' ') + style;
    if (!chooseTheme(provider, id, style)) {
        std::printf("%-32s did not load\n", qPrintable(label));
        return;
    }
    const QDateTime start(QDate(2026, 3, 5), QTime(9, 0));
    Page shown = openView();
    if (!pageStarted(shown)) {
        std::printf("%-32s page did not start\n", qPrintable(label));
        delete shown.view;
        return;
    }
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < count; ++i)
        shown.view->displayEntry(message(i, start));
    const bool shownAll = waitForPage(shown.page, lastShown(count), 120000);
    std::printf("%-32s %d messages in the page after %6.0f ms%s\n", qPrintable(label), count,
        double(timer.nsecsElapsed()) / 1e6, shownAll ? "" : " (not reached)");
    delete shown.view;
}

void timeSwitch(KivThemeProvider *provider, const QString &from, const QString &to, int count)
{
    if (!chooseTheme(provider, from, QString())) {
        std::printf("switch %s -> %s: %s did not load\n", qPrintable(from), qPrintable(to), qPrintable(from));
        return;
    }
    const QDateTime start(QDate(2026, 3, 5), QTime(9, 0));
    Page shown = openView();
    for (int i = 0; i < count; ++i)
        shown.view->displayEntry(message(i, start));
    if (!waitForPage(shown.page, lastShown(count), 120000)) {
        std::printf(
            "switch %s -> %s: the first page did not show the conversation\n", qPrintable(from), qPrintable(to));
        delete shown.view;
        return;
    }
    shown.page->runJavaScript(QStringLiteral("window.kivBenchOldPage = true;"));
    waitForPage(shown.page, QStringLiteral("window.kivBenchOldPage ? 'yes' : 'no'"), 10000);
    QElapsedTimer timer;
    timer.start();
    provider->setCurrentTheme(to, QString());
    const bool again
        = waitForPage(shown.page, QStringLiteral("!window.kivBenchOldPage && ") + lastShown(count), 120000);
    std::printf("switch %-20s -> %-20s with %d messages open: all shown again after %6.0f ms%s\n", qPrintable(from),
        qPrintable(to), count, double(timer.nsecsElapsed()) / 1e6, again ? "" : " (not reached)");
    delete shown.view;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    // Each figure as soon as it is known, also into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? QByteArray(argv[1]).toInt() : 1000;

    // A data folder of its own, where the Adium styles given are installed.
    QTemporaryDir work;
    qputenv("KIVDATADIR", QFile::encodeName(work.path()));
    const QString adiumDir = work.filePath(QStringLiteral("themes/chatview/adium"));
    QDir().mkpath(adiumDir);
    for (int i = 2; i < argc; ++i) {
        const QFileInfo package(QString::fromLocal8Bit(argv[i]));
        if (!QFile::copy(package.absoluteFilePath(), adiumDir + QLatin1Char('/') + package.fileName()))
            std::fprintf(stderr, "cannot use %s\n", argv[i]);
    }

    KivIconset::instance()->loadAll();
    QObject controller;
    auto *server = new WebServer(&controller);
    KivThemeManager themes;
    ChatView::prepareController(&controller, server, &themes);
    if (!loadThemes(themes)) {
        std::fprintf(stderr, "the chat themes did not load\n");
        return 1;
    }
    KivThemeProvider *provider = themes.provider(QStringLiteral("chatview"));

    const QStringList builtIn { QStringLiteral("kiv/classic"), QStringLiteral("kiv/new_classic"),
        QStringLiteral("kiv/stylized_classic"), QStringLiteral("kiv/bubble"), QStringLiteral("kiv/Velvetin_Classic") };
    QStringList adium;
    const QStringList ids = provider->themeIds();
    for (const QString &id : ids) {
        if (id.startsWith(QLatin1String("adium/")))
            adium.append(id);
    }

    for (const QString &id : builtIn)
        timeShowing(provider, id, QString(), count);
    timeShowing(provider, QStringLiteral("kiv/bubble"), QStringLiteral("Dark"), count);
    for (const QString &id : std::as_const(adium))
        timeShowing(provider, id, QString(), count);

    timeSwitch(provider, QStringLiteral("kiv/classic"), QStringLiteral("kiv/Velvetin_Classic"), count);
    timeSwitch(provider, QStringLiteral("kiv/new_classic"), QStringLiteral("kiv/stylized_classic"), count);
    if (!adium.isEmpty())
        timeSwitch(provider, adium.first(), QStringLiteral("kiv/classic"), count);
    return 0;
}
