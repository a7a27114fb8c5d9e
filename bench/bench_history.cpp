// Message history in the SQLite store: insert rate, page loads and searches.
//   bench_history                 20,000 messages over 100 contacts (seconds)
//   bench_history --full          1,000,000 messages over 1,000 contacts (a few minutes)
//   bench_history --messages N --contacts C
#include "edbsqlite.h"
#include "historyevent.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QElapsedTimer>
#include <QtCore/QFileInfo>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtCore/QTextStream>

#include <functional>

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

// Runs one request through a handle and waits for its answer.
HistoryResult timed(EDB *store, const std::function<void(EDBHandle *)> &request, double *ms)
{
    EDBHandle handle(store);
    QElapsedTimer timer;
    timer.start();
    request(&handle);
    while (handle.busy())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    *ms = timer.nsecsElapsed() / 1e6;
    return handle.result();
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
                HistoryEvent::message(message, nullptr, outgoing), EDB::RosterContact);
        }
        last.get(QStringLiteral("account"), contactJid(0), QDateTime(), EDB::Backward, 0, 1);
        while (last.busy())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 messages = 20000;
    int contacts = 100;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--full")) {
            messages = 1000000;
            contacts = 1000;
        } else if (args.at(i) == QLatin1String("--messages") && i + 1 < args.size()) {
            messages = args.at(++i).toLongLong();
        } else if (args.at(i) == QLatin1String("--contacts") && i + 1 < args.size()) {
            contacts = args.at(++i).toInt();
        }
    }

    QTemporaryDir dir;
    QRandomGenerator random(42);
    const QDateTime start(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);
    auto store = new EDBSqLite(HistoryAccountLookup(), dir.path());
    if (store->state() == EDBSqLite::Closed) {
        out << "the database did not open\n";
        return 1;
    }
    out << "history: " << messages << " messages over " << contacts << " contacts\n";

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

    const QString account = QStringLiteral("account");
    const XMPP::Jid one = contactJid(contacts / 2);
    double ms = 0;
    HistoryResult result;
    auto report = [&](const char *what) {
        out << QStringLiteral("%1 %2 ms, %3 items\n")
                   .arg(QLatin1String(what), -34)
                   .arg(ms, 8, 'f', 2)
                   .arg(result.size());
        out.flush();
    };

    result = timed(
        store, [&](EDBHandle *h) { h->get(account, one, QDateTime(), EDB::Backward, 0, 200); }, &ms);
    report("page: latest 200 of one contact");
    result = timed(
        store, [&](EDBHandle *h) { h->get(account, one, QDateTime(), EDB::Backward, 400, 200); }, &ms);
    report("page: third 200 of one contact");
    const QDateTime middle = start.addSecs(messages * 7 / 2);
    result = timed(
        store, [&](EDBHandle *h) { h->get(account, one, middle, EDB::Forward, 0, 200); }, &ms);
    report("page: 200 of one contact from a date");
    result = timed(
        store, [&](EDBHandle *h) { h->get(QString(), XMPP::Jid(), QDateTime(), EDB::Backward, 0, 200); }, &ms);
    report("page: latest 200 of all history");
    result = timed(
        store, [&](EDBHandle *h) { h->get(QString(), XMPP::Jid(), middle, EDB::Backward, 0, 200); }, &ms);
    report("page: 200 of all history to a date");

    result = timed(
        store, [&](EDBHandle *h) { h->find(account, QStringLiteral("zanzibar"), one, QDateTime(), 0); }, &ms);
    report("search one contact, rare word");
    result = timed(
        store, [&](EDBHandle *h) { h->find(account, QStringLiteral("Zanzibar"), XMPP::Jid(), QDateTime(), 0); }, &ms);
    report("search all history, rare word");
    result = timed(
        store, [&](EDBHandle *h) { h->find(account, QStringLiteral("coffee"), one, QDateTime(), 0); }, &ms);
    report("search one contact, common word");
    result = timed(
        store,
        [&](EDBHandle *h) { h->find(QString(), QStringLiteral("nothing like it"), XMPP::Jid(), QDateTime(), 0); }, &ms);
    report("search all history, no match");
    // Two letters are below the index's reach: every message is read.
    result = timed(
        store, [&](EDBHandle *h) { h->find(account, QStringLiteral("zz"), XMPP::Jid(), QDateTime(), 0); }, &ms);
    report("search all history, unindexed");

    out << QStringLiteral("database: %1 MB\n").arg(QFileInfo(store->databaseFileName()).size() / 1e6, 0, 'f', 1);
    delete store;
    return 0;
}
