// Filling the roster view with a large roster and taking it down again: an account whose
// record holds N contacts in ten groups comes into the contact list while the roster
// widget shows the tree (offscreen). Each turn of the event loop is timed (a zero timer
// fires on every turn) with the contacts the tree holds after it, so the figures are
// the turns of the contact-list model's slices as the list fills: for the turns around
// 10,000, 50,000 and 100,000 contacts in the tree, how long they took and how many
// contacts each brought; the time per 10% of the roster (a fill that is linear takes about
// as long for the last tenth as for the first); the longest turn; and then how long the
// account's removal from the list and its deletion take, as at quit.
// Run by hand: taskset -c 3 bin/bench_rosterfill [contacts]   (default 100000)
#include "rosterrecords.h"

#include "contactlistdragmodel.h"
#include "contactlistitem.h"
#include "contactupdatesmanager.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "kivrosterwidget.h"
#include "testenvironment.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>

#include <algorithm>
#include <cstdio>

namespace {

struct Turn {
    double ms;
    qsizetype contacts;
};

// The contacts the tree holds under its accounts and groups.
qsizetype treeContacts(KivRosterWidget *roster)
{
    qsizetype n = 0;
    for (AbstractTreeItem *accountItem : roster->contactListModel()->rootItem()->children()) {
        for (AbstractTreeItem *row : accountItem->children())
            n += static_cast<ContactListItem *>(row)->isGroup() ? row->childCount() : 1;
    }
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 100000;
    KivIconset::instance()->loadAll();

    auto *environment = new TestEnvironment;
    new ContactUpdatesManager(environment);
    auto *contactList = new KivContactList(environment, environment);
    contactList->setShowOffline(true);
    auto *roster = new KivRosterWidget;
    roster->setContactList(contactList);
    roster->resize(300, 800);
    roster->show();
    QApplication::processEvents();

    const UserAccount record = rosterRecord(QStringLiteral("fill"), count, 10);

    QList<Turn> turns;
    QElapsedTimer sinceTurn;
    QTimer everyTurn;
    everyTurn.setInterval(0);
    QEventLoop loop;
    QObject::connect(&everyTurn, &QTimer::timeout, [&] {
        const qsizetype n = treeContacts(roster);
        turns.append({ sinceTurn.nsecsElapsed() / 1e6, n });
        sinceTurn.restart();
        if (n >= count)
            loop.quit();
    });

    QElapsedTimer clock;
    clock.start();
    QElapsedTimer accountTimer;
    accountTimer.start();
    // The account adds its contacts in its own turn; the model's slices follow.
    auto *account = new KivAccount(record, contactList);
    const qint64 accountMs = accountTimer.elapsed();
    sinceTurn.start();
    everyTurn.start();
    loop.exec();
    everyTurn.stop();
    const qint64 fillMs = clock.elapsed();

    std::printf("%d contacts: the account's own turn %lld ms; in the tree after %lld ms, in %lld turns\n", count,
        static_cast<long long>(accountMs), static_cast<long long>(fillMs), static_cast<long long>(turns.size()));

    // The turns that brought the tree past each mark, and the two on either side.
    for (const int mark : { 10000, 50000, 100000 }) {
        if (mark > count)
            continue;
        const auto at
            = std::find_if(turns.cbegin(), turns.cend(), [mark](const Turn &t) { return t.contacts >= mark; });
        if (at == turns.cend())
            continue;
        const qsizetype i = at - turns.cbegin();
        std::printf("  at %6d:", mark);
        for (qsizetype j = qMax<qsizetype>(1, i - 2); j <= qMin(turns.size() - 1, i + 2); ++j) {
            const qsizetype added = turns.at(j).contacts - turns.at(j - 1).contacts;
            std::printf("  %.1f ms (+%lld)", turns.at(j).ms, static_cast<long long>(added));
        }
        std::printf("\n");
    }

    // The time each tenth of the roster took to come in.
    std::printf("  per tenth (ms):");
    double spent = 0;
    int tenth = 1;
    for (const Turn &turn : std::as_const(turns)) {
        spent += turn.ms;
        while (tenth <= 10 && turn.contacts >= qsizetype(count) * tenth / 10) {
            std::printf(" %.0f", spent);
            spent = 0;
            ++tenth;
        }
    }
    std::printf("\n");
    const auto longest
        = std::max_element(turns.cbegin(), turns.cend(), [](const Turn &a, const Turn &b) { return a.ms < b.ms; });
    if (longest != turns.cend())
        std::printf("  longest turn %.1f ms, with %lld contacts in the tree after it\n", longest->ms,
            static_cast<long long>(longest->contacts));

    // As at quit: the account leaves the list and goes.
    QElapsedTimer quitting;
    quitting.start();
    delete account;
    const qint64 deleteMs = quitting.elapsed();
    QApplication::processEvents();
    std::printf("account deleted in %lld ms (%lld ms with the turn after it); tree holds %lld contacts\n",
        static_cast<long long>(deleteMs), static_cast<long long>(quitting.elapsed()),
        static_cast<long long>(treeContacts(roster)));
    quitting.restart();
    delete roster;
    delete environment;
    std::printf("roster widget and contact list gone in %lld ms\n", static_cast<long long>(quitting.elapsed()));
    return 0;
}
