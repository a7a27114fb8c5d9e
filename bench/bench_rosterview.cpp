// Painting the roster with 10,000 contacts in 200 groups over 2 accounts: frames per
// second of grabbing the tree view and the filter view while scrolling through them, and
// how long the GUI thread is held by each key press that opens the filter page, types
// into it, deletes and leaves it (the key's handling and the events it posts). Then the
// tree view once more with a picture of its own for each of the first account's 5,000
// contacts, read through the avatar cache as the program reads them.
// Run by hand: taskset -c 3 bin/bench_rosterview
#include "rosterrecords.h"

#include "avatarcache.h"
#include "avatarfactory.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kivcontactlistview.h"
#include "kivfilteredcontactlistview.h"
#include "kiviconset.h"
#include "kivrosterwidget.h"

#include "actionlineedit.h"

#include <QtCore/QBuffer>
#include <QtCore/QCryptographicHash>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTextStream>
#include <QtGui/QPainter>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QScrollBar>

#include <algorithm>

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

// What the view does after rows come in while it shows the whole tree: lay out every row
// again and paint. The fastest and the median of some runs: the fastest is the least
// disturbed by other work on the machine.
QPair<double, double> relayoutMs(QAbstractItemView *view, int runs)
{
    QList<double> times;
    for (int run = 0; run < runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        view->doItemsLayout();
        view->viewport()->repaint();
        times.append(timer.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return { times.first(), times.at(times.size() / 2) };
}

struct KeyTimes {
    double longestMs = 0;
    QString longestKey;
    QStringList all;
};

// One key press on the widget, then everything it left for the event loop.
void timedKey(QWidget *target, Qt::Key key, const QString &name, KeyTimes *times)
{
    QElapsedTimer timer;
    timer.start();
    QTest::keyClick(target, key);
    QApplication::processEvents();
    const double ms = timer.nsecsElapsed() / 1e6;
    times->all.append(QStringLiteral("%1 %2").arg(name).arg(ms, 0, 'f', 1));
    if (ms > times->longestMs) {
        times->longestMs = ms;
        times->longestKey = name;
    }
}

// Opens the filter page by typing on the roster, types "contact 12", deletes it and leaves.
KeyTimes filterSession(KivRosterWidget *roster)
{
    KeyTimes times;
    roster->contactListView()->setFocus();
    QApplication::processEvents();
    timedKey(roster->contactListView(), Qt::Key_C, QStringLiteral("open:c"), &times);
    const QString rest = QStringLiteral("ontact 12");
    for (const QChar c : rest)
        timedKey(roster->filterEdit(), c == QLatin1Char(' ') ? Qt::Key_Space : Qt::Key(c.toUpper().unicode()),
            QString(c), &times);
    for (int i = 0; i < rest.size() + 1; ++i)
        timedKey(roster->filterEdit(), Qt::Key_Backspace, QStringLiteral("bs"), &times);
    timedKey(roster->filterEdit(), Qt::Key_Backspace, QStringLiteral("leave"), &times);
    return times;
}

// Gives each of the account's contacts a 64x64 picture of its own: its number on a
// colour of its own, filed as a published avatar.
void fileAvatars(const QString &account, int contacts)
{
    AvatarCache *cache = AvatarCache::instance();
    for (int i = 0; i < contacts; ++i) {
        QImage image(64, 64, QImage::Format_RGB32);
        image.fill(QColor::fromHsv(i * 37 % 360, 160, 100 + i % 150));
        QPainter painter(&image);
        painter.setPen(Qt::white);
        painter.drawText(image.rect(), Qt::AlignCenter, QString::number(i));
        painter.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        AvatarFactory::scaleAvatar(cache, AvatarCache::PepAvatar,
            QStringLiteral("c%1@%2.example.org").arg(i).arg(account), png,
            QCryptographicHash::hash(png, QCryptographicHash::Sha1));
    }
    cache->sync();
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
    new KivAccount(rosterRecord(QStringLiteral("a1"), 5000, 100), &contactList);
    new KivAccount(rosterRecord(QStringLiteral("a2"), 5000, 100), &contactList);

    KivRosterWidget roster;
    roster.setContactList(&contactList);
    roster.resize(300, 800);
    roster.show();
    QApplication::setActiveWindow(&roster);
    QApplication::processEvents();

    // Twice: the first time may pay for what later ones reuse.
    const KeyTimes first = filterSession(&roster);
    const KeyTimes second = filterSession(&roster);

    const QPair<double, double> relayout = relayoutMs(roster.contactListView(), 21);

    const int frames = 200;
    const double treeFps = framesPerSecond(roster.contactListView(), frames);
    roster.setFilterModeEnabled(true);
    QApplication::processEvents();
    const double filterFps = framesPerSecond(roster.filteredView(), frames);

    roster.setFilterModeEnabled(false);
    QApplication::processEvents();
    fileAvatars(QStringLiteral("a1"), 5000);
    // The first pass decodes each picture as its row comes into view; the second paints
    // the pixmaps built then.
    const double avatarsFirstFps = framesPerSecond(roster.contactListView(), frames);
    const double avatarsAgainFps = framesPerSecond(roster.contactListView(), frames);

    out << "rows: " << contactList.contacts().size() << " contacts, 200 groups, 2 accounts; view 300x800\n"
        << "tree view: " << treeFps << " frames/s over " << frames << " scrolled grabs\n"
        << "filter view: " << filterFps << " frames/s over " << frames << " scrolled grabs\n"
        << "tree view with 5,000 pictures from the avatar cache: " << avatarsFirstFps
        << " frames/s on the first pass (pictures decoded), " << avatarsAgainFps << " frames/s on the second\n"
        << "tree view, every row laid out again and painted: " << relayout.first << " ms at best, " << relayout.second
        << " ms median of 21\n";
    for (const KeyTimes *times : { &first, &second }) {
        out << (times == &first ? "first" : "second") << " filter session, longest key: " << times->longestMs << " ms ("
            << times->longestKey << ")\n  ms per key: " << times->all.join(QStringLiteral(", ")) << "\n";
    }
    out.flush();
    QDir(dataDir).removeRecursively();
    return 0;
}
