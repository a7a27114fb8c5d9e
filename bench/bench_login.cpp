// Logging in with a large roster, as the program does it: an account, the contact list's
// models and the roster view (offscreen) against the private prosody of tests/support,
// whose storage holds N contacts in ten groups. The figures: the time to the first roster
// push, to the last contact, to the first paint of the tree holding every contact, to the
// filter page's list holding every contact, and the longest the GUI thread went without a
// turn of its event loop from the first push to the later of those two (a zero timer fires
// on every turn), with the three longest such blocks; then the same for the turns from the
// first rows of the contact-list model on, which are the models' and views' part (the
// account's own work on the roster comes before).
// Run by hand: taskset -c 3 bin/bench_login [contacts]   (default 10000)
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

// Prosody's file names: every byte but letters and digits as %xx.
QString prosodyName(const QString &name)
{
    QString out;
    for (const char c : name.toUtf8()) {
        if (QChar::isLetterOrNumber(uchar(c)) && uchar(c) < 0x80)
            out += QLatin1Char(c);
        else
            out += QStringLiteral("%%1").arg(uchar(c), 2, 16, QLatin1Char('0'));
    }
    return out;
}

// A roster of count contacts in ten groups, in prosody's own storage.
bool writeRoster(const KivoraTest::ProsodyServer &server, const QString &user, int count)
{
    const QString folder = QStringLiteral("%1/%2/roster").arg(server.dataDirectory(), prosodyName(server.domain()));
    QDir().mkpath(folder);
    QFile f(QStringLiteral("%1/%2.dat").arg(folder, prosodyName(user)));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray lua = "return {\n[false] = { [\"version\"] = 1; [\"pending\"] = {}; };\n";
    for (int i = 0; i < count; ++i) {
        const QByteArray n = QByteArray::number(i);
        lua += "[\"contact" + n + "@example.net\"] = { [\"subscription\"] = \"both\"; [\"name\"] = \"Contact " + n
            + "\"; [\"groups\"] = { [\"Group " + QByteArray::number(i % 10) + "\"] = true; }; };\n";
    }
    lua += "};\n";
    return f.write(lua) == lua.size();
}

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

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir base;
    qputenv("KIVDATADIR", base.path().toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int count = argc > 1 ? QString::fromLocal8Bit(argv[1]).toInt() : 10000;
    KivIconset::instance()->loadAll();

    KivoraTest::ProsodyServer server({ QStringLiteral("alice") });
    // The fixture logs every stanza for the tests; that is prosody's time, not the client's.
    server.setConfigOption(QStringLiteral("log"),
        QStringLiteral("{ { levels = { min = \"info\" }, to = \"file\", filename = \"%1\" } }").arg(server.logFile()));
    if (!writeRoster(server, QStringLiteral("alice"), count)) {
        std::fprintf(stderr, "cannot write the roster\n");
        return 1;
    }
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "prosody: %s\n", qPrintable(error));
        return 1;
    }
    const QString certs = ProgramInfo::baseDir(ProgramInfo::DataDir) + QStringLiteral("/certs");
    QDir().mkpath(certs);
    QFile::copy(server.caCertificateFile(), certs + QStringLiteral("/test-ca.pem"));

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
    auto *account = new KivAccount(record, contactList, nullptr);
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
    sinceTurn.start();
    watchdog.start(0);
    account->setStatus(XMPP::Status(XMPP::Status::Online));
    QTimer::singleShot(180000, &loop, &QEventLoop::quit);
    loop.exec();
    watchdog.stop();

    QList<double> all;
    QList<double> models;
    for (const auto &[ms, at] : std::as_const(blocks)) {
        all.append(ms);
        if (firstRowsMs >= 0 && at >= firstRowsMs)
            models.append(ms);
    }
    std::sort(all.begin(), all.end(), std::greater<double>());
    std::sort(models.begin(), models.end(), std::greater<double>());
    std::printf("roster: %d of %d contacts, %d top-level rows in the view\n", int(account->contacts().size()), count,
        roster->contactListView()->model()->rowCount());
    std::printf("first roster push after %lld ms, all contacts after %lld ms, first rows in the model after %lld ms, "
                "painted roster after %lld ms, filter list after %lld ms\n",
        (long long)firstPushMs, (long long)allContactsMs, (long long)firstRowsMs, (long long)paintedMs,
        (long long)filterListMs);
    std::printf("longest GUI-thread block from the first push to the end: %.1f ms (then %.1f, %.1f) over %d turns\n",
        all.value(0), all.value(1), all.value(2), int(all.size()));
    std::printf("longest from the model's first rows on: %.1f ms (then %.1f, %.1f) over %d turns\n", models.value(0),
        models.value(1), models.value(2), int(models.size()));
    account->setStatus(XMPP::Status(XMPP::Status::Offline));
    delete roster;
    delete environment;
    return paintedMs >= 0 && filterListMs >= 0 ? 0 : 2;
}
