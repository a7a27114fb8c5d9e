/*
 * Answers history requests over one SQLite connection: a page by date, or the messages that hold a
 * text. read() opens the connection on first use, lets readPage() or search() feed rows to a
 * Pager, and closes the request with a page marked last, also when it was cancelled or failed. For
 * each page the Pager waits for a semaphore slot, which the receiver gives back through
 * pageTaken(). A search chooses between a scan in date order and the full-text index by the number
 * of index matches. Other threads reach in through the semaphore, the cancel state under its mutex
 * and the atomic index flag.
 */
#include "historyreader_p.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMutexLocker>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>

namespace {

// recordFrom() and the searches read these columns by position, 0 to 9 with `m_text` at 7, so the
// order can't change without them. The WHERE clause is left open for the AND conditions appended
// later.
const QString rowHead = QStringLiteral(
    "SELECT `acc_id`, `events`.`id`, `jid`, `date`, `events`.`type`, `direction`, `subject`, `m_text`, `lang`, "
    "`extra_data` FROM `events`, `contacts` WHERE `contacts`.`id` = `contact_id`");

// Up to this many matches a search reads them through the full-text index; beyond, they
// are dense enough that reading in date order finds the first page at once.
const int indexedMatchLimit = 2000;
const int firstPageRows = 50;
const int laterPageRows = 400;
// The semaphore starts with this many slots: two pages may be out untaken, and the third waits for
// pageTaken().
const int pagesAheadLimit = 2;
// After this many milliseconds a page that holds rows is sent although it isn't full.
const int pageMs = 40;
// How often a long read looks whether it is still wanted.
const int cancelCheckRows = 256;

// The user's text as one quoted phrase of the index's query language, so that nothing in
// it ("NEAR(", "*", a quote, "OR") reads as syntax.
QString quotedPhrase(const QString &text)
{
    // Doubling a quote keeps it inside the phrase: a "b" becomes "a ""b""".
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

HistoryRecord recordFrom(const QSqlQuery &query)
{
    HistoryRecord row;
    row.accountId = query.value(0).toString();
    row.id = query.value(1).toString();
    row.jid = query.value(2).toString();
    row.date = query.value(3).toString();
    row.type = query.value(4).toInt();
    row.direction = query.value(5).toInt();
    // A null `m_text` is kept apart from an empty one: hasText is false and subject, text and
    // language stay unset.
    row.hasText = !query.isNull(7);
    if (row.hasText) {
        row.subject = query.value(6).toString();
        row.text = query.value(7).toString();
        row.lang = query.value(8).toString();
    }
    row.extra = query.value(9).toString();
    return row;
}

} // namespace

// Lives on the stack of one read() and must be flushed with last set before it goes, because it
// has no destructor that sends leftover rows.
class HistoryReader::Pager {
public:
    Pager(HistoryReader *reader, int requestId)
        : reader_(reader)
        , requestId_(requestId)
    {
        timer_.start();
    }

    void add(HistoryRecord &&row)
    {
        rows_.append(std::move(row));
        if (rows_.size() >= limit_)
            flush(false);
        else
            tick();
    }

    // A slow read still hands over what it has now and then.
    void tick()
    {
        if (!rows_.isEmpty() && timer_.elapsed() >= pageMs)
            flush(false);
    }

    void flush(bool last)
    {
        // An empty page is worth sending only as the last one, which tells the receiver that the
        // request is done.
        if (rows_.isEmpty() && !last)
            return;
        reader_->waitForRoom(requestId_);
        emit reader_->rowsRead(requestId_, rows_, last);
        rows_.clear();
        // If time cuts no page short, rows 1 to 50 make the first page and rows 51 to 450 the
        // second.
        limit_ = laterPageRows;
        // Restarted after the emit, so time spent waiting for room doesn't count against the next
        // page.
        timer_.restart();
    }

private:
    HistoryReader *reader_;
    int requestId_;
    HistoryRecords rows_;
    int limit_ = firstPageRows;
    QElapsedTimer timer_;
};

// Opens nothing yet: Qt ties an SQL connection to the thread that creates it, so open() makes it
// from within read().
HistoryReader::HistoryReader(const QString &databaseFile, const QString &connectionName, bool searchIndex)
    : databaseFile_(databaseFile)
    , connectionName_(connectionName)
    , searchIndex_(searchIndex)
    , pagesAhead_(pagesAheadLimit)
{
}

HistoryReader::~HistoryReader()
{
    // Prepared statements hold the connection open; they go first.
    qDeleteAll(statements_);
    statements_.clear();
    if (opened_) {
        {
            // The inner scope ends this handle before removeDatabase(), which must not run while a
            // QSqlDatabase for the connection is still held.
            QSqlDatabase db = QSqlDatabase::database(connectionName_, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(connectionName_);
    }
}

// Needle and message text both have to pass through here, or matches that differ in case are lost.
QString HistoryReader::folded(const QString &text)
{
    return text.toLower();
}

void HistoryReader::pageTaken()
{
    pagesAhead_.release();
}

// Waits in steps of 20 ms, so a cancel is noticed even while the receiver takes no pages.
void HistoryReader::waitForRoom(int requestId)
{
    // A request no longer wanted still sends its last page, at once: the receiver drops it.
    while (!pagesAhead_.tryAcquire(1, 20)) {
        if (cancelled(requestId))
            return;
    }
}

// The id stays in the set until read() is through with it, so a request still queued is stopped
// before it touches the database.
void HistoryReader::cancel(int requestId)
{
    QMutexLocker locker(&cancelLock_);
    cancelled_.insert(requestId);
}

// Nothing resets the flag: a request read afterwards skips the database and sends just an empty
// last page.
void HistoryReader::cancelAll()
{
    QMutexLocker locker(&cancelLock_);
    cancelAll_ = true;
}

bool HistoryReader::cancelled(int requestId)
{
    QMutexLocker locker(&cancelLock_);
    return cancelAll_ || cancelled_.contains(requestId);
}

bool HistoryReader::open()
{
    if (opened_)
        return QSqlDatabase::database(connectionName_, false).isOpen();
    // Set before the attempt, so a failed open isn't repeated under the same connection name;
    // later requests find the connection closed and come back empty.
    opened_ = true;
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName_);
    db.setDatabaseName(databaseFile_);
    if (!db.open()) {
        qWarning("HistoryReader: %s", qPrintable(db.lastError().text()));
        return false;
    }
    return true;
}

// The caller owns the statement and must delete it before the connection is removed.
QSqlQuery *prepareStatement(const QString &connectionName, const QString &text, const char *who)
{
    auto query = new QSqlQuery(QSqlDatabase::database(connectionName, false));
    // Spares Qt from caching rows already passed, which counts in long scans; rows can then be
    // read only once, front to back.
    query->setForwardOnly(true);
    if (!query->prepare(text)) {
        qWarning("%s: %s", who, qPrintable(query->lastError().text()));
        delete query;
        return nullptr;
    }
    return query;
}

// The key alone finds a cached statement and the text isn't compared, so whatever varies in the
// text must show in the key. A failed prepare isn't cached and is tried again next time.
QSqlQuery *HistoryReader::statement(const QString &key, const QString &text)
{
    if (QSqlQuery *cached = statements_.value(key))
        return cached;
    QSqlQuery *query = prepareStatement(connectionName_, text, "HistoryReader");
    if (query)
        statements_.insert(key, query);
    return query;
}

// Placeholders appear only for the fields that are set, so bindFilters() must test the same fields
// in the same way.
QString HistoryReader::filters(const HistoryReadRequest &request) const
{
    QString text;
    if (!request.jid.isEmpty())
        text += QStringLiteral(" AND `jid` = :jid");
    if (!request.accountId.isEmpty())
        text += QStringLiteral(" AND `acc_id` = :acc_id");
    text += QStringLiteral(" AND `events`.`id` <= :last_event");
    return text;
}

void HistoryReader::bindFilters(QSqlQuery *query, const HistoryReadRequest &request) const
{
    if (!request.jid.isEmpty())
        query->bindValue(QStringLiteral(":jid"), request.jid);
    if (!request.accountId.isEmpty())
        query->bindValue(QStringLiteral(":acc_id"), request.accountId);
    query->bindValue(QStringLiteral(":last_event"), request.lastEventId);
}

void HistoryReader::read(const HistoryReadRequest &request)
{
    Pager pager(this, request.id);
    if (!cancelled(request.id) && open()) {
        if (request.kind == HistoryReadRequest::Search)
            search(request, &pager);
        else
            readPage(request, &pager);
    }
    pager.flush(true);
    // Locked only after the flush, which takes this same mutex through cancelled(). The id is
    // forgotten last, so that waitForRoom() still sees the cancel during the final page.
    QMutexLocker locker(&cancelLock_);
    cancelled_.remove(request.id);
}

void HistoryReader::readPage(const HistoryReadRequest &request, Pager *pager)
{
    // The filters in use as part of the cache key: a contact without an account gives "j-", and
    // the latest page then has the key "latestj-".
    const QString shape = (request.jid.isEmpty() ? QStringLiteral("-") : QStringLiteral("j"))
        + (request.accountId.isEmpty() ? QStringLiteral("-") : QStringLiteral("a"));
    QString key;
    QString order;
    if (request.date.isEmpty()) {
        key = request.backward ? QStringLiteral("latest") : QStringLiteral("earliest");
        order = request.backward ? QStringLiteral(" ORDER BY `date` DESC") : QStringLiteral(" ORDER BY `date` ASC");
    } else {
        // Going back leaves out the date itself and going forward includes it, so pages on both
        // sides of one date share no row.
        key = request.backward ? QStringLiteral("before") : QStringLiteral("from");
        order = request.backward ? QStringLiteral(" AND `date` < :date ORDER BY `date` DESC")
                                 : QStringLiteral(" AND `date` >= :date ORDER BY `date` ASC");
    }
    // SQLite takes this form as offset, then count: 50, 25 skips 50 rows and gives the next 25.
    QSqlQuery *query
        = statement(key + shape, rowHead + filters(request) + order + QStringLiteral(" LIMIT :start, :cnt;"));
    if (!query)
        return;
    bindFilters(query, request);
    if (!request.date.isEmpty())
        query->bindValue(QStringLiteral(":date"), request.date);
    query->bindValue(QStringLiteral(":start"), request.start);
    query->bindValue(QStringLiteral(":cnt"), request.count);
    if (query->exec()) {
        int n = 0;
        while (query->next()) {
            pager->add(recordFrom(*query));
            if (++n % cancelCheckRows == 0 && cancelled(request.id))
                break;
        }
    }
    // Resets the cached statement, so it doesn't keep a read open on the database until its next
    // use.
    query->finish();
}

// Stops counting at cap, so a frequent text stays cheap. A failed query also answers cap, which
// sends the caller to the full scan.
int HistoryReader::indexCount(const QString &match, int cap)
{
    QSqlQuery *query = statement(QStringLiteral("count"),
        QStringLiteral("SELECT count(*) FROM (SELECT rowid FROM `events_fts` WHERE `events_fts` MATCH :match LIMIT "
                       ":cap);"));
    if (!query)
        return cap;
    query->bindValue(QStringLiteral(":match"), match);
    query->bindValue(QStringLiteral(":cap"), cap);
    int count = cap;
    if (query->exec() && query->next())
        count = query->value(0).toInt();
    query->finish();
    return count;
}

QStringList HistoryReader::trigramsContaining(const QString &needle)
{
    QStringList terms;
    QSqlQuery *query = statement(QStringLiteral("trigrams"),
        QStringLiteral("SELECT `term` FROM `events_trigrams` WHERE instr(`term`, :needle) > 0;"));
    if (!query)
        return terms;
    query->bindValue(QStringLiteral(":needle"), needle);
    if (query->exec()) {
        while (query->next())
            terms.append(query->value(0).toString());
    }
    query->finish();
    return terms;
}

// Weaves the query's hits and merged into one date order; merged must already be sorted the way
// the query is. Latest first, with merged dates 9 and 4 and hits 7 and 2, the rows go out as 9, 7,
// 4, 2.
void HistoryReader::scan(QSqlQuery *query, const HistoryReadRequest &request, const QString &needle, Pager *pager,
    const HistoryRecords &merged)
{
    qsizetype next = 0;
    if (query->exec()) {
        int n = 0;
        while (query->next()) {
            if (++n % cancelCheckRows == 0) {
                if (cancelled(request.id))
                    break;
                // Rows that don't match never reach add(), so the page clock has to be checked
                // here too.
                pager->tick();
            }
            // The index only narrows the rows down; the match itself is always this one.
            const QString text = query->value(7).toString();
            if (!folded(text).contains(needle))
                continue;
            HistoryRecord row = recordFrom(*query);
            while (next < merged.size()
                && (request.latestFirst ? merged.at(next).date >= row.date : merged.at(next).date <= row.date))
                pager->add(HistoryRecord(merged.at(next++)));
            pager->add(std::move(row));
        }
    }
    query->finish();
    // Sends the merged rows that come after the last hit, or the whole list when the query failed.
    while (next < merged.size())
        pager->add(HistoryRecord(merged.at(next++)));
}

void HistoryReader::search(const HistoryReadRequest &request, Pager *pager)
{
    const QString needle = folded(request.text);
    // Each text contains the empty one, so without this an empty search would return the whole
    // history.
    if (needle.isEmpty())
        return;
    QString shape = (request.jid.isEmpty() ? QStringLiteral("-") : QStringLiteral("j"))
        + (request.accountId.isEmpty() ? QStringLiteral("-") : QStringLiteral("a"));
    const QString where = rowHead + filters(request);
    // Going up, the latest match comes first.
    const QString order
        = request.latestFirst ? QStringLiteral(" ORDER BY `date` DESC;") : QStringLiteral(" ORDER BY `date`;");
    shape += request.latestFirst ? QStringLiteral("<") : QStringLiteral(">");
    auto scanAll = [&](const HistoryRecords &merged = {}) {
        if (QSqlQuery *query
            = statement(QStringLiteral("scan") + shape, where + QStringLiteral(" AND `m_text` IS NOT NULL") + order)) {
            bindFilters(query, request);
            scan(query, request, needle, pager, merged);
        }
    };
    auto scanIndexed = [&](const QString &match, const HistoryRecords &merged = {}) {
        if (QSqlQuery *query = statement(QStringLiteral("indexed") + shape,
                where
                    + QStringLiteral(" AND `events`.`id` IN (SELECT rowid FROM `events_fts` WHERE `events_fts` MATCH "
                                     ":match) AND `m_text` IS NOT NULL")
                    + order)) {
            bindFilters(query, request);
            query->bindValue(QStringLiteral(":match"), match);
            scan(query, request, needle, pager, merged);
        }
    };

    // One contact's messages are few enough to read through its rows.
    if (!request.jid.isEmpty() || !searchIndex_) {
        scanAll();
        return;
    }
    if (request.text.size() >= 3) {
        const QString match = quotedPhrase(request.text);
        // A count equal to the limit means counting was cut off and there may be far more, hence
        // the strict comparison.
        if (indexCount(match, indexedMatchLimit) < indexedMatchLimit)
            scanIndexed(match);
        else
            scanAll();
        return;
    }

    // Shorter than the index's three-character terms: every longer message that holds the
    // text holds one of the indexed terms that contain it; shorter messages have an index
    // of their own.
    HistoryRecords shortRows;
    // Collected instead of sent, since these rows have to be woven by date into the longer
    // matches.
    if (QSqlQuery *query
        = statement(QStringLiteral("short") + shape, where + QStringLiteral(" AND length(`m_text`) < 3") + order)) {
        bindFilters(query, request);
        if (query->exec()) {
            while (query->next()) {
                if (folded(query->value(7).toString()).contains(needle))
                    shortRows.append(recordFrom(*query));
            }
        }
        query->finish();
    }
    const QStringList terms = trigramsContaining(needle);
    // With no terms the MATCH expression would be empty; the short rows are already in the asked
    // order and go out alone.
    if (terms.isEmpty()) {
        for (const HistoryRecord &row : std::as_const(shortRows))
            pager->add(HistoryRecord(row));
        return;
    }
    QStringList phrases;
    phrases.reserve(terms.size());
    for (const QString &term : terms)
        phrases.append(quotedPhrase(term));
    // The terms abc and cab give "abc" OR "cab".
    const QString match = phrases.join(QStringLiteral(" OR "));
    if (indexCount(match, indexedMatchLimit) < indexedMatchLimit)
        scanIndexed(match, shortRows);
    else
        scanAll();
}
