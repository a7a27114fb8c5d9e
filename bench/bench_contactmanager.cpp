// The Contacts Manager with a large roster: an account of the private prosody logs in
// with N contacts that the server holds (and sends in its roster reply), then the window
// opens on it. The figures are the time until its table is filled and painted, a "select
// by" regular expression on the node column that ticks most rows, the export of every row
// to a roster file, and the memory the window added.
// Run by hand: taskset -c 3 bin/bench_contactmanager [contacts]   (default 10000)
#include "processmemory.h"
#include "prosodyroster.h"

#include <client.h>
#include <contactmanagerdlg.h>
#include <contactmanagermodel.h>
#include <contactupdatesmanager.h>
#include <kivaccount.h>
#include <kivcontactlist.h>
#include <kiviconset.h>
#include <liveroster.h>
#include <prosodyserver.h>
#include <rosterfile.h>
#include <serveraccount.h>
#include <serverfixture.h>
#include <serversession.h>
#include <testenvironment.h>

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTimer>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QTableView>

#include <cstdio>
#include <functional>
#include <malloc.h>

namespace {

bool waitFor(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < timeoutMs)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

double msSince(const QElapsedTimer &clock)
{
    return clock.nsecsElapsed() / 1e6;
}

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
    UserAccount record = KivoraTest::serverAccount(server, QStringLiteral("alice"));
    record.id = QStringLiteral("bench-contactmanager");
    auto *account = new KivAccount(record, contactList);
    if (!KivoraTest::goOnline(account)
        || !waitFor([&] { return account->client()->roster().size() >= count; }, 120000)) {
        std::fprintf(stderr, "the roster did not arrive (%lld of %d)\n",
            static_cast<long long>(account->client() ? account->client()->roster().size() : 0), count);
        return 1;
    }
    // What the login left to do settles first, so the window's figures are its own.
    waitFor([] { return false; }, 2000);
    malloc_trim(0);
    const long rssBefore = statusKiB("VmRSS:");
    resetPeakRss();

    QElapsedTimer clock;
    clock.start();
    auto *dialog = new ContactManagerDlg(account);
    dialog->show();
    auto *view = dialog->findChild<QTableView *>(QStringLiteral("usersView"));
    view->viewport()->repaint();
    const double fillMs = msSince(clock);
    const int rows = dialog->model()->rowCount();
    const long rssFilled = statusKiB("VmRSS:");

    dialog->findChild<QComboBox *>(QStringLiteral("cmbField"))->setCurrentIndex(2);
    auto *matchType = dialog->findChild<QComboBox *>(QStringLiteral("cmbMatchType"));
    matchType->setCurrentIndex(matchType->findData(int(ContactManagerModel::RegExpMatch)));
    // Every node but those ending in 7: nine rows in ten.
    dialog->findChild<QLineEdit *>(QStringLiteral("edtMatch"))->setText(QStringLiteral("^contact\\d*[0-689]$"));
    clock.restart();
    dialog->doSelect();
    view->viewport()->repaint();
    const double selectMs = msSince(clock);
    const int selected = dialog->model()->checkedRows().size();

    dialog->findChild<QLineEdit *>(QStringLiteral("edtMatch"))->setText(QStringLiteral("7$"));
    dialog->doSelect();
    QTemporaryDir files;
    const QString path = files.filePath(QStringLiteral("roster.xml"));
    clock.restart();
    const ContactManagerRowList all = dialog->model()->checkedRows();
    const bool written = RosterFile::write(path, all) == RosterFile::WriteResult::Written;
    const double exportMs = msSince(clock);
    const qint64 fileBytes = QFileInfo(path).size();

    const long peak = peakRssKiB();
    // What the window holds on to, once the allocator has given back what the export freed.
    malloc_trim(0);
    const long rssAfter = statusKiB("VmRSS:");

    std::printf("contacts manager with %d contacts (%d rows)\n", count, rows);
    std::printf("  table filled and painted   %8.1f ms   (target < 300 ms)\n", fillMs);
    std::printf("  select by regexp, %5d ticked %6.1f ms   (target < 100 ms)\n", selected, selectMs);
    std::printf("  export of %5d rows        %8.1f ms   (target < 500 ms)%s, %lld bytes\n", int(all.size()), exportMs,
        written ? "" : " NOT WRITTEN", static_cast<long long>(fileBytes));
    std::printf("  memory: +%.1f MB with the table filled; held after all +%.1f MB, peak +%.1f MB, over the %.1f MB "
                "before   (target < 30 MB)\n",
        (rssFilled - rssBefore) / 1024.0, (rssAfter - rssBefore) / 1024.0, (peak - rssBefore) / 1024.0,
        rssBefore / 1024.0);

    delete dialog;
    delete account;
    delete environment;
    return 0;
}
