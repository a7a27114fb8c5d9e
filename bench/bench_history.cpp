// Message history in the SQLite store: insert rate, page loads and searches. For each
// read: the time to its first page (or to the answer, when it comes whole), to the whole
// answer, and the longest the event loop went without a turn meanwhile (the GUI thread's
// longest block, give or take the timer's millisecond). Searches run as the history browser
// runs them: each page of records counted as it comes, the answer never kept; the largest
// is then kept whole once, to time letting go of it. Last, the history browser itself
// (offscreen) searches all contacts: the time until the first match is on the page, until
// its count is known, the time for the next match, and the longest block from the key press on.
//   bench_history                 20,000 messages over 100 contacts (seconds)
//   bench_history --full          1,000,000 messages over 1,000 contacts (a few minutes)
//   bench_history --messages N --contacts C
//   bench_history --dir PATH      the database in PATH, kept; one already there is reused
//   bench_history --older         after the store is filled: the open of the file as it is, then of
//                                 the same file without its search index (as an older program left
//                                 it): the open, the time until its messages are indexed and the
//                                 longest turn of the event loop meanwhile
#include "edbsqlite.h"
#include "historyaccounts.h"
#include "historydlg.h"
#include "historyevent.h"
#include "kivaccount.h"
#include "kivcontactlist.h"
#include "kiviconset.h"
#include "useraccount.h"

#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QEventLoop>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>
#include <QtCore/QTimer>
#include <QtGui/QKeyEvent>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlQuery>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QToolButton>

#include <functional>
#include <malloc.h>
#include <memory>

namespace {

QTextStream out(stdout);

const QStringList vocabulary { "hello", "meeting", "tomorrow", "coffee", "release", "build", "review", "lunch", "train",
    "weather", "music", "holiday", "project", "deadline", "call", "later", "thanks", "great", "maybe", "tonight" };

XMPP::Jid contactJid(int index)
{
    return XMPP::Jid(QStringLiteral("contact%1@example.org").arg(index));
}

QString body(QRandomGenerator &random, qint64 n)
{
    QStringList words;
    const int count = 4 + int(random.bounded(12));
    for (int i = 0; i < count; ++i)
        words.append(vocabulary.at(int(random.bounded(vocabulary.size()))));
    // One message in a thousand holds a rare word to search for.
    if (n % 997 == 0)
        words.insert(count / 2, QStringLiteral("zanzibar"));
    return words.join(QLatin1Char(' '));
}

struct Timing {
    double firstMs = 0;
    double allMs = 0;
    double longestBlockMs = 0;
    int pages = 0;
    qint64 items = 0;
};

// How the caller takes the answer: its events when it is in (a page of the browser, the
// chat window's preload), counted page by page from the records and not kept (the
// browser's search), or kept whole as records without events.
enum class Answer { Events, Counted, Kept };

// Runs one request through a handle and waits for its answer. A timer due every
// millisecond measures the longest stretch without a turn of the event loop. Returns the
// handle of a kept answer.
std::unique_ptr<EDBHandle> timed(EDB *store, const std::function<void(EDBHandle *)> &request, Answer answer,
    Timing *timing, const QString &term = QString())
{
    *timing = Timing();
    auto handle = std::make_unique<EDBHandle>(store);
    handle->setGathering(answer != Answer::Counted);
    QElapsedTimer timer;
    QElapsedTimer sinceTurn;
    QTimer watchdog;
    QObject::connect(&watchdog, &QTimer::timeout, [&] {
        const double gap = sinceTurn.nsecsElapsed() / 1e6;
        if (gap > timing->longestBlockMs) {
            timing->longestBlockMs = gap;
        }
        sinceTurn.restart();
    });
    QObject::connect(handle.get(), &EDBHandle::recordsReady, [&](const HistoryRecords &page) {
        if (timing->pages++ == 0)
            timing->firstMs = timer.nsecsElapsed() / 1e6;
        if (answer == Answer::Kept)
            timing->items += page.size();
        if (answer != Answer::Counted)
            return;
        // What the browser's count does with each record.
        for (const HistoryRecord &record : page) {
            if (record.text.count(term, Qt::CaseInsensitive) > 0 && record.timeStamp().isValid())
                ++timing->items;
        }
    });
    timer.start();
    sinceTurn.start();
    watchdog.setTimerType(Qt::PreciseTimer);
    // Every millisecond, idle or not: a zero timer would not wake a waiting loop.
    watchdog.start(1);
    request(handle.get());
    timing->longestBlockMs = qMax(timing->longestBlockMs, sinceTurn.nsecsElapsed() / 1e6);
    sinceTurn.restart();
    if (handle->busy()) {
        QEventLoop loop;
        QObject::connect(handle.get(), &EDBHandle::finished, &loop, [&] {
            if (answer == Answer::Events)
                timing->items = handle->result().size();
            loop.quit();
        });
        loop.exec();
    }
    timing->allMs = timer.nsecsElapsed() / 1e6;
    if (timing->pages == 0)
        timing->firstMs = timing->allMs;
    if (answer == Answer::Kept)
        return handle;
    return nullptr;
}

// The longest the event loop goes without a turn while it is watched.
class BlockWatch {
public:
    BlockWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { turn(); });
        sinceTurn_.start();
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.start(1);
    }

    // Also called after a call that ran outside the event loop.
    void turn()
    {
        longestMs_ = qMax(longestMs_, sinceTurn_.nsecsElapsed() / 1e6);
        sinceTurn_.restart();
    }

    double longestMs() const { return longestMs_; }

private:
    QTimer timer_;
    QElapsedTimer sinceTurn_;
    double longestMs_ = 0;
};

void sendReturn(QWidget *target)
{
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(target, &release);
}

struct BrowserTiming {
    double shownMs = 0;
    // Until the count of the matches is known; it may come after the match is shown.
    double countedMs = 0;
    double longestBlockMs = 0;
    QString hint;
};

// One search command in the history browser, as a user gives it: Return in the search
// field (after typing the text, which marks it on the page shown) or a click on the
// arrow for the next or the previous match. Waits until the browser shows the match, then
// until it has counted all matches.
BrowserTiming browserSearch(HistoryDlg *dialog, const QString &text, const char *button = nullptr)
{
    auto field = dialog->findChild<QLineEdit *>(QStringLiteral("searchField"));
    auto hint = dialog->findChild<QLabel *>(QStringLiteral("searchResult"));
    hint->clear();
    BrowserTiming timing;
    QElapsedTimer clock;
    clock.start();
    BlockWatch watch;
    if (field->text() != text) {
        field->setText(text);
        watch.turn();
    }
    if (button)
        QTest::mouseClick(dialog->findChild<QToolButton *>(QLatin1String(button)), Qt::LeftButton);
    else
        // Sent as QTest would, without its complaint that the field lets Return through.
        sendReturn(field);
    watch.turn();
    while (!dialog->isEnabled() || hint->text().isEmpty())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timing.shownMs = clock.nsecsElapsed() / 1e6;
    // The hint tells while the count goes on.
    while (hint->text().contains(QLatin1String("counting")))
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timing.countedMs = clock.nsecsElapsed() / 1e6;
    // What the match's page left for the next turns.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 20)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    timing.longestBlockMs = watch.longestMs();
    timing.hint = hint->text();
    return timing;
}

// Takes the search index and its terms out of the file, as a program before them left it.
bool stripSearchIndex(const QString &file)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("strip"));
        db.setDatabaseName(file);
        ok = db.open();
        QSqlQuery query(db);
        for (const char *statement :
            { "DROP TRIGGER IF EXISTS events_fts_insert", "DROP TRIGGER IF EXISTS events_fts_delete",
                "DROP TABLE IF EXISTS events_fts", "DROP TABLE IF EXISTS events_trigrams",
                "DROP INDEX IF EXISTS events_short_text", "DROP TABLE IF EXISTS events_index_build" })
            ok = ok && query.exec(QString::fromLatin1(statement));
        query.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("strip"));
    return ok;
}

// The opens of the file with its index, and of the same file without it.
int olderFile(const QString &folder, const HistoryAccountLookup &accounts)
{
    QElapsedTimer timer;
    timer.start();
    delete new EDBSqLite(accounts, folder);
    out << QStringLiteral("open and close of the indexed file: %1 ms\n").arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1);
    if (!stripSearchIndex(folder + QStringLiteral("/history.db"))) {
        out << "the search index could not be taken out\n";
        return 1;
    }
    timer.restart();
    auto store = std::make_unique<EDBSqLite>(accounts, folder);
    const double openMs = timer.nsecsElapsed() / 1e6;
    // Longest turn: a timer due at once, again and again, sees every gap of the event loop.
    double longestMs = 0;
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QTimer watchdog;
    watchdog.setInterval(0);
    QObject::connect(&watchdog, &QTimer::timeout, [&]() {
        longestMs = qMax(longestMs, sinceTurn.nsecsElapsed() / 1e6);
        sinceTurn.restart();
    });
    QEventLoop loop;
    // By name: a store that builds the index in its open has no such signal.
    const bool signalled = QObject::connect(store.get(), SIGNAL(searchIndexBuilt()), &loop, SLOT(quit()));
    double builtMs = openMs;
    if (signalled) {
        watchdog.start();
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        watchdog.stop();
        builtMs = timer.nsecsElapsed() / 1e6;
    }
    out << QStringLiteral(
        "older file: open %1 ms, all messages indexed after %2 ms, longest turn after the open %3 ms\n")
               .arg(openMs, 0, 'f', 1)
               .arg(builtMs, 0, 'f', 0)
               .arg(longestMs, 0, 'f', 1);
    store.reset();
    timer.restart();
    delete new EDBSqLite(accounts, folder);
    out << QStringLiteral("open and close of the file indexed again: %1 ms\n")
               .arg(timer.nsecsElapsed() / 1e6, 0, 'f', 1);
    return 0;
}

void appendAll(
    EDBSqLite *store, qint64 first, qint64 count, int contacts, QRandomGenerator &random, const QDateTime &start)
{
    const int batch = 5000;
    for (qint64 n = first; n < first + count;) {
        EDBHandle last(store);
        for (int i = 0; i < batch && n < first + count; ++i, ++n) {
            XMPP::Message message;
            message.setType(XMPP::Message::Chat);
            message.setFrom(contactJid(int(n % contacts)));
            message.setBody(body(random, n));
            message.setTimeStamp(start.addSecs(n * 7));
            const bool outgoing = random.bounded(2) == 1;
            store->append(QStringLiteral("account"), contactJid(int(n % contacts)).bare(),
                HistoryEvent::message(message, nullptr, outgoing), EDB::ContactType::RosterContact);
        }
        last.get(QStringLiteral("account"), contactJid(0), QDateTime(), EDB::Backward, 0, 1);
        while (last.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dataDir;
    qputenv("KIVDATADIR", dataDir.path().toLocal8Bit());
    QApplication app(argc, argv);
    qint64 messages = 20000;
    int contacts = 100;
    QString keptDir;
    bool older = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--full")) {
            messages = 1000000;
            contacts = 1000;
        } else if (args.at(i) == QLatin1String("--messages") && i + 1 < args.size()) {
            messages = args.at(++i).toLongLong();
        } else if (args.at(i) == QLatin1String("--contacts") && i + 1 < args.size()) {
            contacts = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--dir") && i + 1 < args.size()) {
            keptDir = args.at(++i);
        } else if (args.at(i) == QLatin1String("--older")) {
            older = true;
        }
    }

    QTemporaryDir dir;
    const QString folder = keptDir.isEmpty() ? dir.path() : keptDir;
    const bool reused = QFileInfo::exists(folder + QStringLiteral("/history.db"));
    QRandomGenerator random(42);
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    // The account the stored messages belong to, for the browser.
    KivContactList contactList(nullptr);
    UserAccount record;
    record.id = QStringLiteral("account");
    record.name = record.id;
    record.jid = QStringLiteral("me@example.org");
    auto own = new KivAccount(record, &contactList);
    own->setNick(QStringLiteral("Me"));
    auto store = new EDBSqLite(HistoryAccounts::lookup(&contactList), folder);
    if (store->state() == EDBSqLite::Closed) {
        out << "the database did not open\n";
        return 1;
    }
    // The browser finds the profile's store here.
    store->setParent(&contactList);
    out << "history: " << messages << " messages over " << contacts << " contacts"
        << (reused ? " (the database already in the folder)" : "") << "\n";

    if (!reused) {
        // Bulk mode, as the import writes.
        store->setBulkMode(true);
        QElapsedTimer timer;
        timer.start();
        appendAll(store, 0, messages, contacts, random, start);
        double seconds = timer.nsecsElapsed() / 1e9;
        out << QStringLiteral("insert, bulk transactions:   %1 messages/s (%2 s)\n")
                   .arg(messages / seconds, 0, 'f', 0)
                   .arg(seconds, 0, 'f', 1);
        store->setBulkMode(false);

        // Normal mode, as an account writes while chatting: at most 3 rows per transaction.
        const qint64 normal = 500;
        timer.restart();
        appendAll(store, messages, normal, contacts, random, start);
        seconds = timer.nsecsElapsed() / 1e9;
        out << QStringLiteral("insert, 3-row transactions:  %1 messages/s\n").arg(normal / seconds, 0, 'f', 0);
        out.flush();
    }
    if (older) {
        store->commit();
        store->setParent(nullptr);
        delete store;
        return olderFile(folder, HistoryAccounts::lookup(&contactList));
    }

    const QString account = QStringLiteral("account");
    const XMPP::Jid one = contactJid(contacts / 2);
    Timing timing;
    double longestSearchBlock = 0;
    auto report = [&](const QString &what) {
        out << QStringLiteral("%1 first %2 ms, all %3 ms, %4 items in %5 pages, longest block %6 ms\n")
                   .arg(what, -44)
                   .arg(timing.firstMs, 8, 'f', 2)
                   .arg(timing.allMs, 8, 'f', 2)
                   .arg(timing.items, 7)
                   .arg(timing.pages, 4)
                   .arg(timing.longestBlockMs, 6, 'f', 2);
        out.flush();
    };
    auto page = [&](const std::function<void(EDBHandle *)> &request) {
        timed(store, request, Answer::Events, &timing);
    };

    page([&](EDBHandle *h) { h->get(account, one, QDateTime(), EDB::Backward, 0, 200); });
    report(QStringLiteral("page: latest 200 of one contact"));
    page([&](EDBHandle *h) { h->get(account, one, QDateTime(), EDB::Backward, 400, 200); });
    report(QStringLiteral("page: third 200 of one contact"));
    const QDateTime middle = start.addSecs(messages * 7 / 2);
    page([&](EDBHandle *h) { h->get(account, one, middle, EDB::Forward, 0, 200); });
    report(QStringLiteral("page: 200 of one contact from a date"));
    page([&](EDBHandle *h) { h->get(QString(), XMPP::Jid(), QDateTime(), EDB::Backward, 0, 200); });
    report(QStringLiteral("page: latest 200 of all history"));
    page([&](EDBHandle *h) { h->get(QString(), XMPP::Jid(), middle, EDB::Backward, 0, 200); });
    report(QStringLiteral("page: 200 of all history to a date"));

    // Searches as the browser runs them: the answer counted page by page, never kept.
    auto search = [&](const QString &term, const XMPP::Jid &jid) {
        timed(
            store, [&](EDBHandle *h) { h->find(account, term, jid, QDateTime(), 0); }, Answer::Counted, &timing, term);
    };
    search(QStringLiteral("zanzibar"), one);
    report(QStringLiteral("search one contact, rare word"));
    search(QStringLiteral("coffee"), one);
    report(QStringLiteral("search one contact, common word"));

    // All history, terms of 1, 2, 3 and 10 characters: rare or absent, and common.
    const QList<QPair<QString, const char *>> terms { { QStringLiteral("z"), "rare" },
        { QStringLiteral("e"), "common" }, { QStringLiteral("zz"), "absent" }, { QStringLiteral("an"), "common" },
        { QStringLiteral("zan"), "rare" }, { QStringLiteral("ing"), "common" },
        { QStringLiteral("nothing li"), "absent" }, { QStringLiteral("hello meet"), "common" },
        { QStringLiteral("Zanzibar"), "rare, any case" } };
    for (const auto &[term, kind] : terms) {
        malloc_trim(0);
        search(term, XMPP::Jid());
        longestSearchBlock = qMax(longestSearchBlock, timing.longestBlockMs);
        report(QStringLiteral("search all, %1 chars (%2) \"%3\"").arg(term.size()).arg(QLatin1String(kind), term));
    }
    out << QStringLiteral("longest GUI-thread block during a search: %1 ms\n").arg(longestSearchBlock, 0, 'f', 2);

    // The largest answer kept whole, as records, then let go: the handle's deletion is a
    // turn of the event loop like any other.
    malloc_trim(0);
    std::unique_ptr<EDBHandle> kept = timed(
        store, [&](EDBHandle *h) { h->find(account, QStringLiteral("e"), XMPP::Jid(), QDateTime(), 0); }, Answer::Kept,
        &timing);
    report(QStringLiteral("search all kept whole, \"e\""));
    QElapsedTimer release;
    release.start();
    kept.reset();
    out << QStringLiteral("letting go of the kept answer: %1 ms\n").arg(release.nsecsElapsed() / 1e6, 0, 'f', 2);
    out.flush();

    // The browser over all contacts of the account, its latest page first.
    KivIconset::instance()->loadAll();
    auto dialog = new HistoryDlg(XMPP::Jid(), own, store);
    dialog->resize(1000, 700);
    dialog->show();
    if (!QTest::qWaitForWindowExposed(dialog)) {
        out << "the history browser did not show\n";
        return 1;
    }
    {
        QElapsedTimer clock;
        clock.start();
        BlockWatch watch;
        dialog->selectContactByIds({ QStringLiteral("*all") });
        dialog->openSelectedContact();
        watch.turn();
        while (!dialog->isEnabled())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        out << QStringLiteral("browser: latest page of all contacts shown after %1 ms, longest block %2 ms\n")
                   .arg(clock.nsecsElapsed() / 1e6, 0, 'f', 2)
                   .arg(watch.longestMs(), 0, 'f', 2);
    }
    double longestBrowserBlock = 0;
    auto browserReport = [&](const QString &what, const BrowserTiming &timing) {
        longestBrowserBlock = qMax(longestBrowserBlock, timing.longestBlockMs);
        out << QStringLiteral("browser: %1 shown after %2 ms, counted after %3 ms, longest block %4 ms (%5)\n")
                   .arg(what, -40)
                   .arg(timing.shownMs, 9, 'f', 2)
                   .arg(timing.countedMs, 9, 'f', 2)
                   .arg(timing.longestBlockMs, 6, 'f', 2)
                   .arg(timing.hint);
        out.flush();
    };
    for (const auto &[term, kind] : terms) {
        malloc_trim(0);
        browserReport(
            QStringLiteral("\"%1\" (%2), first match").arg(term, QLatin1String(kind)), browserSearch(dialog, term));
        if (kind != QLatin1String("absent"))
            browserReport(QStringLiteral("\"%1\", next match").arg(term), browserSearch(dialog, term, "tbFindForward"));
    }
    browserReport(
        QStringLiteral("\"e\", upward: the last match"), browserSearch(dialog, QStringLiteral("e"), "tbFindBackward"));
    out << QStringLiteral("longest GUI-thread block of the browser: %1 ms\n").arg(longestBrowserBlock, 0, 'f', 2);
    delete dialog;

    out << QStringLiteral("database: %1 MB\n").arg(QFileInfo(store->databaseFileName()).size() / 1e6, 0, 'f', 1);
    delete store;
    return 0;
}
