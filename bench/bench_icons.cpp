/*
 * Loads the iconsets seven times, each after a reset of the options, then cycles through four
 * names for 400,000 lookups against what the last load left, so the lookups must stay behind the
 * loads.
 */
#include "iconsetfactory.h"
#include "kivicon.h"
#include "kiviconset.h"
#include "kivoptions.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>
#include <QtGui/QGuiApplication>

#include <algorithm>
#include <cstdio>

// How long the start of a profile spends loading the built-in iconsets on the GUI thread,
// and what one lookup by name costs. Prints the median of several runs.
int main(int argc, char **argv)
{
    // Set before the application object, which picks its platform plugin when constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("KIVDATADIR", QFile::encodeName(data.path()));
    QGuiApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});

    constexpr int runs = 7;
    QList<double> loadMs;
    for (int run = 0; run < runs; ++run) {
        KivOptions::reset();
        // No event loop runs here, so objects left to deleteLater() are freed by hand, outside the
        // timed part.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QElapsedTimer clock;
        clock.start();
        KivIconset::instance()->loadAll();
        loadMs.append(clock.nsecsElapsed() / 1e6);
    }
    // Sorted for the median: with 7 runs, index 3 is the middle value.
    std::sort(loadMs.begin(), loadMs.end());

    const QStringList names = { QStringLiteral("status/online"), QStringLiteral("kiv/quit"),
        QStringLiteral("mood/happy"), QStringLiteral("affiliation/owner") };
    constexpr int lookups = 400000;
    QElapsedTimer clock;
    clock.start();
    // Printed at the end, which shows whether the last name was found.
    const KivIcon *last = nullptr;
    for (int i = 0; i < lookups; ++i)
        last = IconsetFactory::iconPtr(names.at(i % names.size()));
    const double lookupNs = double(clock.nsecsElapsed()) / lookups;

    std::printf("loadAll of the built-in iconsets: median %.1f ms (min %.1f, max %.1f, %d runs)\n", loadMs.at(runs / 2),
        loadMs.first(), loadMs.last(), runs);
    std::printf("IconsetFactory::iconPtr: %.0f ns per lookup (last found: %s)\n", lookupNs,
        last ? qPrintable(last->name()) : "none");
    return 0;
}
