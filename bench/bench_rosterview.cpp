// Painting the roster with 10,000 contacts in 200 groups over 2 accounts: frames per
// second of grabbing the tree view and the filter view while scrolling through them.
#include "rosterrecords.h"

#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivfilteredcontactlistview.h"
#include "kiviconset.h"
#include "kivrosterwidget.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTextStream>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

namespace {

// Scrolls a page at a time from top to bottom, grabbing the viewport after each step.
double framesPerSecond(QAbstractItemView *view, int frames)
{
    QScrollBar *bar = view->verticalScrollBar();
    bar->setValue(0);
    QApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    for (int frame = 0; frame < frames; ++frame) {
        bar->setValue((bar->value() + bar->pageStep()) % qMax(1, bar->maximum()));
        view->viewport()->grab();
    }
    return frames * 1000.0 / qMax<qint64>(1, timer.elapsed());
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    const QString dataDir = QDir::tempPath() + QStringLiteral("/kivora-bench-rosterview");
    qputenv("KIVDATADIR", dataDir.toLocal8Bit());
    QApplication app(argc, argv);
    QTextStream out(stdout);
    KivIconset::instance()->loadAll();

    KivContactList contactList(nullptr);
    contactList.setShowOffline(true);
    new KivAccount(rosterRecord(QStringLiteral("a1"), 5000, 100), &contactList, nullptr);
    new KivAccount(rosterRecord(QStringLiteral("a2"), 5000, 100), &contactList, nullptr);

    KivRosterWidget roster;
    roster.setContactList(&contactList);
    roster.resize(300, 800);
    roster.show();
    QApplication::processEvents();

    const int frames = 200;
    const double treeFps = framesPerSecond(roster.contactListView(), frames);
    roster.setFilterModeEnabled(true);
    QApplication::processEvents();
    const double filterFps = framesPerSecond(roster.filteredView(), frames);

    out << "rows: " << contactList.contacts().size() << " contacts, 200 groups, 2 accounts; view 300x800\n"
        << "tree view: " << treeFps << " frames/s over " << frames << " scrolled grabs\n"
        << "filter view: " << filterFps << " frames/s over " << frames << " scrolled grabs\n";
    out.flush();
    QDir(dataDir).removeRecursively();
    return 0;
}
