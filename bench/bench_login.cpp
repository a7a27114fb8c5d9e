// Logging in with a large roster, as the program does it: an account, the contact list's
// models and the roster view (offscreen) against the private prosody of tests/support,
// whose storage holds N contacts in ten groups. The figures: the time to the first roster
// push, to the last contact, to the first paint of the tree holding every contact, to the
// filter page's list holding every contact, and the longest the GUI thread went without a
// turn of its event loop from the first push to the later of those two (a zero timer fires
// on every turn), with the three longest such blocks; then the same split in two: the
// turns before the contact-list model's first rows (the account's own work on the roster)
// and those from then on (the models' and views' part), with the five longest events
// handed out in the second part and what received them.
// Run by hand: taskset -c 3,4 bin/bench_login [contacts]   (default 10000; prosody, which
// the bench starts, shares the cores)
#include "prosodyroster.h"

#include <contactlistdragmodel.h>
#include <contactlistitem.h>
#include <contactupdatesmanager.h>
#include <kivaccount.h>
#include <kivcontact.h>
#include <kivcontactlist.h>
#include <kivcontactlistview.h>
#include <kivfilteredcontactlistview.h>
#include <kiviconset.h>
#include <kivrosterwidget.h>
#include <programdirs.h>
#include <prosodyserver.h>
#include <serveraccount.h>
#include <serversession.h>
#include <testenvironment.h>
#include <useraccount.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QSortFilterProxyModel>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>

namespace {

// Notes each paint of a widget.
class PaintWatch : public QObject {
public:
    std::function<void()> painted;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && painted)
            painted();
        return QObject::eventFilter(watched, event);
    }
};

// Times each event the event loop hands out (not those sent while one is handled), so
// that a long block can be put down to what held it.
class TimedApplication : public QApplication {
public:
    struct Dispatch {
        double ms;
        qint64 endedMs;
        QString what;
    };

    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        if (!clock || depth_ > 0)
            return QApplication::notify(receiver, event);
        ++depth_;
        QElapsedTimer timer;
        timer.start();
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        const double ms = timer.nsecsElapsed() / 1e6;
        if (ms >= 10)
            dispatches.append({ ms, clock->elapsed(), describe(receiver, event) });
        return result;
    }

    const QElapsedTimer *clock = nullptr;
    QList<Dispatch> dispatches;

private:
    static QString describe(QObject *receiver, QEvent *event)
    {
        QString text = QString::fromLatin1(receiver->metaObject()->className());
        if (QObject *parent = receiver->parent())
            text += QStringLiteral(" in ") + QString::fromLatin1(parent->metaObject()->className());
        return text + QStringLiteral(" (event %1)").arg(int(event->type()));
    }

    int depth_ = 0;
};

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TimedApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    KivIconset::instance()->loadAll();

    KivoraTest::ProsodyServer server({ QStringLiteral("alice") });
    // The fixture logs every stanza for the tests; that is prosody's time, not the client's.
    server.logInfoOnly();
    if (!ProsodyRoster::writeRoster(server, QStringLiteral("alice"), count)) {
        std::fprintf(stderr, "cannot write the roster\n");
        return 1;
    }
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    KivoraTest::installTestCa(server);

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    contactList->setShowOffline(true);
    auto *roster = new KivRosterWidget;
    roster->setContactList(contactList);
    roster->resize(300, 800);
    roster->show();
    QApplication::processEvents();

    UserAccount record = KivoraTest::serverAccount(server, QStringLiteral("alice"));
    record.id = QStringLiteral("bench-login");
    auto *account = new KivAccount(record, contactList);
    QApplication::processEvents();

    QElapsedTimer clock;
    qint64 firstPushMs = -1;
    qint64 allContactsMs = -1;
    qint64 paintedMs = -1;
    qint64 filterListMs = -1;
    qint64 firstRowsMs = -1;
    // Each block and when it ended.
    QList<QPair<double, qint64>> blocks;
    QElapsedTimer sinceTurn;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        if (firstPushMs >= 0)
            blocks.append({ sinceTurn.nsecsElapsed() / 1e6, clock.elapsed() });
        sinceTurn.restart();
    });
    QObject::connect(contactList, &KivContactList::addedContact, [&] {
        if (firstPushMs < 0) {
            firstPushMs = clock.elapsed();
            sinceTurn.restart();
        }
        if (allContactsMs < 0 && account->contacts().size() >= count)
            allContactsMs = clock.elapsed();
    });
    QEventLoop loop;
    auto finishWhenDone = [&] {
        if (paintedMs >= 0 && filterListMs >= 0)
            QTimer::singleShot(0, &loop, &QEventLoop::quit);
    };
    // The tree's contacts, counted by group (walking every row on each paint would be
    // this bench's own block).
    auto treeContacts = [&] {
        qsizetype n = 0;
        const QList<AbstractTreeItem *> accounts = roster->contactListModel()->rootItem()->children();
        for (AbstractTreeItem *accountItem : accounts) {
            const QList<AbstractTreeItem *> rows = accountItem->children();
            for (AbstractTreeItem *row : rows)
                n += static_cast<ContactListItem *>(row)->isGroup() ? row->childCount() : 1;
        }
        return n;
    };
    // Every contact of the list, the account's own included.
    auto total = [&] {
        return contactList->contacts().size();
    };
    PaintWatch watch;
    watch.painted = [&] {
        // The first paint once every contact is in the tree's rows.
        if (paintedMs < 0 && allContactsMs >= 0 && treeContacts() >= total()) {
            paintedMs = clock.elapsed();
            // The paint itself belongs to the turn it ends.
            finishWhenDone();
        }
    };
    roster->contactListView()->viewport()->installEventFilter(&watch);
    QAbstractItemModel *filterList
        = qobject_cast<QSortFilterProxyModel *>(roster->filteredView()->model())->sourceModel();
    auto filterListGrew = [&] {
        if (filterListMs < 0 && allContactsMs >= 0 && filterList->rowCount() >= total()) {
            filterListMs = clock.elapsed();
            finishWhenDone();
        }
    };
    // The roster's rows, not the account's own contact that comes in before it.
    auto firstRows = [&] {
        if (firstRowsMs < 0 && allContactsMs >= 0)
            firstRowsMs = clock.elapsed();
    };
    QObject::connect(roster->contactListModel(), &QAbstractItemModel::rowsAboutToBeInserted, firstRows);
    QObject::connect(roster->contactListModel(), &QAbstractItemModel::layoutAboutToBeChanged, firstRows);
    QObject::connect(roster->contactListModel(), &QAbstractItemModel::modelAboutToBeReset, firstRows);
    QObject::connect(filterList, &QAbstractItemModel::rowsInserted, filterListGrew);
    QObject::connect(filterList, &QAbstractItemModel::layoutChanged, filterListGrew);
    QObject::connect(filterList, &QAbstractItemModel::modelReset, filterListGrew);

    clock.start();
    app.clock = &clock;
    sinceTurn.start();
    watchdog.start(0);
    account->setStatus(XMPP::Status(XMPP::Status::Online));
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    loop.exec();
    watchdog.stop();

    QList<double> all;
    QList<double> models;
    QList<double> accountBlocks;
    for (const auto &[ms, at] : std::as_const(blocks)) {
        all.append(ms);
        if (firstRowsMs >= 0 && at >= firstRowsMs)
            models.append(ms);
        else
            accountBlocks.append(ms);
    }
    std::sort(all.begin(), all.end(), std::greater<double>());
    std::sort(models.begin(), models.end(), std::greater<double>());
    std::sort(accountBlocks.begin(), accountBlocks.end(), std::greater<double>());
    std::printf("roster: %d of %d contacts, %d top-level rows in the view\n", int(account->contacts().size()), count,
        roster->contactListView()->model()->rowCount());
    std::printf("first roster push after %lld ms, all contacts after %lld ms, first rows in the model after %lld ms, "
                "painted roster after %lld ms, filter list after %lld ms\n",
        (long long)firstPushMs, (long long)allContactsMs, (long long)firstRowsMs, (long long)paintedMs,
        (long long)filterListMs);
    std::printf("longest GUI-thread block from the first push to the end: %.1f ms (then %.1f, %.1f) over %d turns\n",
        all.value(0), all.value(1), all.value(2), int(all.size()));
    std::printf("longest before the model's first rows (the account's work on the roster): %.1f ms (then %.1f, %.1f) "
                "over %d turns\n",
        accountBlocks.value(0), accountBlocks.value(1), accountBlocks.value(2), int(accountBlocks.size()));
    std::printf("longest from the model's first rows on: %.1f ms (then %.1f, %.1f) over %d turns\n", models.value(0),
        models.value(1), models.value(2), int(models.size()));
    // What the longest turns from the model's first rows on were busy with.
    QList<TimedApplication::Dispatch> modelDispatches;
    for (const TimedApplication::Dispatch &dispatch : std::as_const(app.dispatches)) {
        if (firstRowsMs >= 0 && dispatch.endedMs >= firstRowsMs && dispatch.endedMs <= clock.elapsed())
            modelDispatches.append(dispatch);
    }
    std::sort(modelDispatches.begin(), modelDispatches.end(),
        [](const TimedApplication::Dispatch &a, const TimedApplication::Dispatch &b) { return a.ms > b.ms; });
    for (int i = 0; i < qMin(5, int(modelDispatches.size())); ++i) {
        std::printf("  %.1f ms at %lld ms: %s\n", modelDispatches.at(i).ms, (long long)modelDispatches.at(i).endedMs,
            qPrintable(modelDispatches.at(i).what));
    }
    app.clock = nullptr;
    account->setStatus(XMPP::Status(XMPP::Status::Offline));
    delete roster;
    delete environment;
    return paintedMs >= 0 && filterListMs >= 0 ? 0 : 2;
}
