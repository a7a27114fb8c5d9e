// The Icons tab of the preferences window over 200 installed iconsets per kind, half
// folders and half zip archives: the time each tab takes to list all of them, and the
// longest stall of the GUI thread (a 5 ms heartbeat) while loading, switching tabs and
// closing the window mid-load.
// Run by hand: taskset -c 3 bin/bench_iconsetpages
#include "testzip.h"

#include <kiviconset.h>
#include <kivoptions.h>
#include <metaoptionstab.h>
#include <optionsdlg.h>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtGui/QImage>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QProgressBar>
#include <QtWidgets/QTabBar>

#include <cstdio>

namespace {

constexpr int setsPerKind = 200;

// The strings must match the dialog exactly: the label is compared with the tab text, and the form
// and list are looked up by object name. A list that is not found is printed as -1.
struct Tab {
    const char *text;
    const char *folder;
    const char *form;
    const char *list;
};

const Tab tabs[] = {
    { "Emoticons", "emoticons", "IconsetEmo", "iss_emoticons" },
    { "Moods", "moods", "IconsetMood", "iss_moods" },
    { "Activity", "activities", "IconsetActivity", "iss_activity" },
    { "Clients", "clients", "IconsetClient", "iss_clients" },
    { "Roster Icons", "roster", "IconsetRoster", "iss_defRoster" },
    { "System Icons", "system", "IconsetSystem", "iss_system" },
    { "Affiliations", "affiliations", "IconsetAffiliation", "iss_affiliation" },
};

// The longest gap between two beats of a 5 ms timer on the GUI thread.
class Heartbeat {
public:
    Heartbeat()
    {
        // A precise timer keeps the beats close to 5 ms; the drift allowed to a coarse one would
        // blur the gaps.
        timer.setTimerType(Qt::PreciseTimer);
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            // A blocked GUI thread delays the next beat, so the stall appears as a long gap. Beats
            // at 5, 10 and 130 ms leave 120 ms as the longest.
            longest = qMax(longest, now - last);
            last = now;
        });
    }
    // Can be called again while running: clock, last beat and maximum start over together, so each
    // measurement gets its own figure.
    void start()
    {
        longest = 0;
        clock.start();
        last = 0;
        timer.start();
    }
    // Includes the normal interval, so an idle thread reads about 5 ms rather than 0. A gap counts
    // only once the beat that ends it has fired.
    double longestMs() const { return longest / 1e6; }

private:
    QTimer timer;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

QByteArray png()
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data;
}

// Five icons share one picture, so a set needs just two files. The index goes into the name, which
// keeps the sets of a kind distinct.
QByteArray definition(int index)
{
    QString icons;
    for (const char *name : { "status/online", "status/offline", "status/away", "mood/happy", "kiv/one" })
        icons += QStringLiteral("<icon><x xmlns=\"name\">%1</x><object mime=\"image/png\">one.png</object></icon>")
                     .arg(QLatin1String(name));
    return QStringLiteral("<icondef><meta><name>Kivora Bench %1</name><version>1.0</version></meta>%2</icondef>")
        .arg(index)
        .arg(icons)
        .toUtf8();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    // Drops the last path section to get the parent folder: for "/x/bench0/one.png" it creates
    // "/x/bench0".
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(data) == data.size();
}

bool writeFixtures(const QString &data)
{
    const QByteArray picture = png();
    for (const Tab &tab : tabs) {
        const QString kind = data + QStringLiteral("/iconsets/") + QLatin1String(tab.folder);
        for (int i = 0; i < setsPerKind; ++i) {
            const QByteArray def = definition(i);
            // Even numbers become folders and odd ones archives, so 200 sets give 100 of each per
            // kind.
            if (i % 2 == 0) {
                const QString folder = kind + QStringLiteral("/bench%1").arg(i);
                if (!writeFile(folder + QStringLiteral("/icondef.xml"), def)
                    || !writeFile(folder + QStringLiteral("/one.png"), picture))
                    return false;
            } else {
                const QString name = QStringLiteral("bench%1").arg(i);
                QDir().mkpath(kind);
                // Inside the archive the files sit in a folder with the archive's own base name,
                // so bench1.jisp holds bench1/icondef.xml. The first failed write ends the whole
                // setup.
                if (!KivoraTest::writeZip(kind + QLatin1Char('/') + name + QStringLiteral(".jisp"),
                        { { name + QStringLiteral("/icondef.xml"), def, true },
                            { name + QStringLiteral("/one.png"), picture, false } }))
                    return false;
            }
        }
    }
    return true;
}

// Sends a mouse click to the middle of the tab instead of setting the index, so the switch takes
// the same path as a user's. The handlers run before the click returns, and the result tells
// whether the tab became current.
bool clickTab(QTabWidget *widget, const QString &text)
{
    for (int i = 0; i < widget->count(); ++i) {
        if (widget->tabText(i) == text) {
            QTest::mouseClick(widget->tabBar(), Qt::LeftButton, {}, widget->tabBar()->tabRect(i).center());
            return widget->currentIndex() == i;
        }
    }
    return false;
}

struct Window {
    OptionsDlg *dialog = nullptr;
    QTabWidget *icons = nullptr;
};

// Leaves icons null when a step fails, which callers can test, while dialog is set in every case.
// The caller owns the dialog and deletes it.
Window openIcons()
{
    Window window;
    window.dialog = new OptionsDlg(nullptr);
    window.dialog->resize(800, 600);
    window.dialog->show();
    if (!QTest::qWaitForWindowExposed(window.dialog))
        return window;
    window.dialog->openTab(QStringLiteral("appearance"));
    auto *outer = window.dialog->findChild<OptionsTabWidget *>();
    if (!outer || !clickTab(outer, QStringLiteral("Icons")))
        return window;
    // The Icons page holds a tab widget of its own. It is told from the outer one by pointer,
    // since both have the same class.
    for (OptionsTabWidget *inner : window.dialog->findChildren<OptionsTabWidget *>()) {
        if (inner != outer)
            window.icons = inner;
    }
    return window;
}

// A tab counts as loaded once its progress bar has been hidden explicitly. isHidden() stays false
// for a bar that is merely out of view on another tab, where a test for not visible would report
// it as done. A missing form or bar counts as not loaded.
bool loaded(QWidget *dialog, const Tab &tab)
{
    auto *form = dialog->findChild<QWidget *>(QLatin1String(tab.form));
    auto *progress = form ? form->findChild<QProgressBar *>(QStringLiteral("progress")) : nullptr;
    return progress && progress->isHidden();
}

} // namespace

int main(int argc, char **argv)
{
    // Data, configuration and working directory all lie below this temporary folder, which is
    // removed at the end. The variables are set before the application and the iconset code start,
    // so that they take effect from the first lookup.
    QTemporaryDir base;
    const QString data = base.filePath(QStringLiteral("data"));
    qputenv("KIVDATADIR", QFile::encodeName(data));
    qputenv("XDG_DATA_HOME", QFile::encodeName(base.filePath(QStringLiteral("share"))));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(base.filePath(QStringLiteral("system"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(base.filePath(QStringLiteral("config"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(base.filePath(QStringLiteral("cwd")));
    QDir::setCurrent(base.filePath(QStringLiteral("cwd")));
    // The fixtures must be on disk before loadAll() and before the window opens.
    if (!writeFixtures(data)) {
        std::fprintf(stderr, "the fixture iconsets could not be written\n");
        return 1;
    }
    QApplication app(argc, argv);
    KivIconset::instance()->loadAll();
    KivOptions::instance();
    Heartbeat heartbeat;

    std::printf("%d iconsets per kind, half folders, half zip archives\n", setsPerKind);
    std::printf("%-14s %10s %8s %10s %12s\n", "tab", "listed", "ms", "click ms", "stall ms");
    Window window = openIcons();
    if (!window.icons) {
        std::fprintf(stderr, "the Icons tab was not shown\n");
        return 1;
    }
    for (const Tab &tab : tabs) {
        // Started ahead of the click, so time spent in the click handler counts towards the stall
        // as well.
        heartbeat.start();
        QElapsedTimer clock;
        clock.start();
        if (!clickTab(window.icons, QLatin1String(tab.text)))
            return 1;
        // The part of the load that blocks inside the click; the total taken after the wait
        // includes it.
        const double click = clock.nsecsElapsed() / 1e6;
        if (!QTest::qWaitFor([&] { return loaded(window.dialog, tab); }, 60000)) {
            std::fprintf(stderr, "%s did not finish loading\n", tab.text);
            return 1;
        }
        const double took = clock.nsecsElapsed() / 1e6;
        auto *list = window.dialog->findChild<QListWidget *>(QLatin1String(tab.list));
        std::printf("%-14s %10d %8.1f %10.1f %12.1f\n", tab.text, list ? list->count() : -1, took, click,
            heartbeat.longestMs());
    }
    // The next measurement gets a new window, whose pages have not been filled by the tabs visited
    // above.
    delete window.dialog;

    // Every tab shown at once, so all seven load together.
    window = openIcons();
    // Started after the window is open, so the cost of opening it stays out of the figures.
    heartbeat.start();
    QElapsedTimer clock;
    clock.start();
    // The clicks follow one another without waiting for a page to finish, which makes the loads
    // overlap.
    for (const Tab &tab : tabs)
        clickTab(window.icons, QLatin1String(tab.text));
    const bool all = QTest::qWaitFor(
        [&] {
            for (const Tab &tab : tabs) {
                if (!loaded(window.dialog, tab))
                    return false;
            }
            return true;
        },
        120000);
    std::printf("switching through all tabs: %s in %.1f ms, longest stall %.1f ms\n", all ? "all listed" : "NOT listed",
        clock.nsecsElapsed() / 1e6, heartbeat.longestMs());
    delete window.dialog;

    // Closed while every tab loads; the loaders finish off the GUI thread.
    window = openIcons();
    for (const Tab &tab : tabs)
        clickTab(window.icons, QLatin1String(tab.text));
    // The heartbeat begins after the clicks and just before the delete. No beat can fire while the
    // delete runs, so its duration shows up in the first gap: a close of 40 ms gives a stall of at
    // least 40 ms.
    heartbeat.start();
    clock.restart();
    delete window.dialog;
    const double closeMs = clock.nsecsElapsed() / 1e6;
    // Keeps the event loop turning, so that work arriving on the GUI thread after the close is
    // measured too.
    QTest::qWait(2000);
    std::printf("closing mid-load: %.1f ms, longest stall over the next 2 s %.1f ms\n", closeMs, heartbeat.longestMs());
    return 0;
}
