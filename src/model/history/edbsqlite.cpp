/*
 * Keeps the message history in one SQLite database, written over a single connection and read by
 * two threads, one for pages and one for searches. Queued requests arrive in performRequest:
 * appends and erases go through transaction and commit, which batch rows, while reads and searches
 * commit first and are then posted to a reader, whose rows come back by queued signal. The state
 * (Closed, Ready, InTransaction) governs what may run, and each append is answered twice, once
 * when stored and once when its commit is settled. A full-text index and a table of
 * three-character terms stand beside the rows. When a file has older rows without them, one
 * background thread fills them in slices, a second makes the short-text index, and
 * finishSearchIndex then switches the searches over.
 */
#include "edbsqlite.h"

#include "edbflatfile.h"
#include "historyevent.h"
#include "historyreader_p.h"
#include "kivevent.h"
#include "privatefiles.h"
#include "programdirs.h"
#include "url.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QJsonArray>
#include <QtCore/QJsonDocument>
#include <QtCore/QJsonObject>
#include <QtCore/QScopeGuard>
#include <QtCore/QThread>
#include <QtCore/QTimer>
#include <QtSql/QSqlDatabase>
#include <QtSql/QSqlError>
#include <QtSql/QSqlQuery>
#include <QtSql/QSqlRecord>

#include <atomic>
#include <limits>
#include <memory>
#include <utility>

namespace {

// createSchema runs these in order in one transaction. The cascade from contacts to events works
// because openDatabase turns foreign keys on. The integer primary key of events is also its rowid,
// which the full-text index uses to refer to a row.
const char *const schema[] = {
    "CREATE TABLE `system` (`key` TEXT, `value` TEXT);",
    "CREATE TABLE `accounts` (`id` TEXT, `lifetime` INTEGER);",
    "CREATE TABLE `contacts` (`id` INTEGER NOT NULL PRIMARY KEY ASC, `acc_id` TEXT, `type` INTEGER, `jid` TEXT, "
    "`lifetime` INTEGER);",
    "CREATE TABLE `events` (`id` INTEGER NOT NULL PRIMARY KEY ASC, `contact_id` INTEGER NOT NULL REFERENCES "
    "`contacts`(`id`) ON DELETE CASCADE, `resource` TEXT, `date` TEXT, `type` INTEGER, `direction` INTEGER, "
    "`subject` TEXT, `m_text` TEXT, `lang` TEXT, `extra_data` TEXT);",
    "CREATE INDEX `key` ON `system` (`key`);",
    "CREATE INDEX `jid` ON `contacts` (`jid`);",
    "CREATE INDEX `contact_id` ON `events` (`contact_id`);",
    "CREATE INDEX `date` ON `events` (`date`);",
};

// A full-text index beside the tables, so that searches need not read every message. The
// tables stay as they are; older files get the index on their next open, new rows at once
// and the rows they had already a slice at a time afterwards.
const char *const searchIndexSchema[] = {
    "CREATE VIRTUAL TABLE `events_fts` USING fts5(`m_text`, content='events', content_rowid='id', "
    "tokenize='trigram');",
    "CREATE TRIGGER `events_fts_insert` AFTER INSERT ON `events` WHEN new.`m_text` IS NOT NULL BEGIN "
    "INSERT INTO `events_fts` (rowid, `m_text`) VALUES (new.`id`, new.`m_text`); END;",
};
// The full-text table keeps no copy of the text, so an entry can be taken out only by handing it
// the same id and text that went in. Rows with NULL text were never indexed and are passed over.
const char *const searchIndexDelete
    = "CREATE TRIGGER `events_fts_delete` AFTER DELETE ON `events` WHEN old.`m_text` IS NOT NULL BEGIN "
      "INSERT INTO `events_fts` (`events_fts`, rowid, `m_text`) VALUES ('delete', old.`id`, old.`m_text`); END;";
// While the old rows are being indexed, one not reached yet is not in the index to be
// taken out of it.
const char *const searchIndexDeleteWhileBuilding
    = "CREATE TRIGGER `events_fts_delete` AFTER DELETE ON `events` WHEN old.`m_text` IS NOT NULL AND NOT EXISTS "
      "(SELECT 1 FROM `events_index_build` WHERE `fts` AND old.`id` >= `next` AND old.`id` <= `top`) BEGIN "
      "INSERT INTO `events_fts` (`events_fts`, rowid, `m_text`) VALUES ('delete', old.`id`, old.`m_text`); END;";
// The old rows still to index: from next to top, into the full-text index, the terms, or both.
const char *const searchIndexBuildTable
    = "CREATE TABLE `events_index_build` (`next` INTEGER, `top` INTEGER, `fts` INTEGER, `terms` INTEGER);";
// How long one slice of that indexing may hold the thread.
constexpr int searchIndexSliceMs = 15;
// The clock is looked at between batches of this many rows, so a slice does at least one batch
// however slow it is. A batch that comes back shorter marks the end of the old rows.
constexpr int searchIndexSliceRows = 100;
// Terms known to be stored, kept while they are few: the rest are asked of the database.
constexpr int knownTermsLimit = 50000;

// The index cannot look up texts shorter than its terms. For those, the terms it holds
// (each message adds its new ones) tell which to look up, and messages too short for any
// term have an index of their own.
const char *const trigramSchema = "CREATE TABLE `events_trigrams` (`term` TEXT NOT NULL PRIMARY KEY) WITHOUT ROWID;";
// The 3 must match the term length in trigrams(): a text of two characters has no term and is
// found here. A NULL text has no length and stays out. IF NOT EXISTS lets a repeated attempt
// succeed.
const char *const shortTextIndex
    = "CREATE INDEX IF NOT EXISTS `events_short_text` ON `events` (`date`) WHERE length(`m_text`) < 3;";

// Ends inside an open WHERE clause, so that statement() can append its " AND ..." filters
// directly.
const QString countHead
    = QStringLiteral("SELECT count(*) AS `count` FROM `events`, `contacts` WHERE `contacts`.`id` = `contact_id`");
// Fixed width and always UTC, so that comparing two stored texts also compares their times. The
// closing Z is literal text and is true because dateText converts to UTC first.
const QString sqlDateFormat = QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzzZ");

// These keys are written into the stored rows and read back by eventFor. A changed key would leave
// the data of existing rows unread.
const QString oobKey = QStringLiteral("jabber:x:oob");
// The message's id and the id it corrects, so that a chat filled from the history shows
// a correction in the place of the message it corrects.
const QString idKey = QStringLiteral("id");
const QString correctionKey = QStringLiteral("urn:xmpp:message-correct:0");

// Packs what has no column of its own into JSON. A message with id a1 that corrects a0 and carries
// one described URL gives a list holding one [url, description] pair under oobKey, a1 under idKey
// and a0 under correctionKey. eventFor takes it apart again.
QString extraData(const XMPP::Message &message)
{
    const QList<XMPP::Url> urls = message.urlList();
    QJsonObject object;
    if (!urls.isEmpty()) {
        QJsonArray list;
        for (const XMPP::Url &url : urls) {
            // A URL entry has its address at index 0, so one without an address is left out rather
            // than stored as a blank.
            if (url.url().isEmpty())
                continue;
            QJsonArray entry { url.url() };
            if (!url.desc().isEmpty())
                entry.append(url.desc());
            list.append(entry);
        }
        object.insert(oobKey, list);
    }
    if (!message.id().isEmpty())
        object.insert(idKey, message.id());
    if (!message.replaceId().isEmpty())
        object.insert(correctionKey, message.replaceId());
    if (object.isEmpty())
        return QStringLiteral("");
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

} // namespace

// Opening reports no result here. On failure openDatabase returns before state_ becomes Ready and
// leaves the reason in openError_; the other methods then test for Closed.
EDBSqLite::EDBSqLite(const HistoryAccountLookup &accounts, const QString &historyDir)
    : EDB(accounts)
    , historyDir_(historyDir.isEmpty() ? ProgramInfo::historyPath() : historyDir)
    , lastCommitMs_(nowMs())
{
    openDatabase();
}

// The order matters: background threads end first, then the readers, then the last rows are
// committed, and the connection is removed once nothing uses it any more.
EDBSqLite::~EDBSqLite()
{
    // Set before the wait, or the wait would last until every older row is indexed. The thread
    // looks at the flag between slices, so it ends after the slice, lock wait or pause it is in.
    searchIndexStop_->store(true);
    if (searchIndexThread_) {
        searchIndexThread_->wait();
        // The handler of the finished signal is queued to this object and will not run any more,
        // so the thread is deleted here.
        delete searchIndexThread_;
    }
    if (shortTextIndexThread_) {
        shortTextIndexThread_->wait();
        delete shortTextIndexThread_;
    }
    stopReader();
    // Writes the rows of a transaction still open and answers the appends that wait for their
    // commit.
    commit();
    delete flatFileCopy_;
    // Prepared statements hold the connection open; they go first.
    qDeleteAll(statements_);
    statements_.clear();
    {
        // The handle lives in a scope of its own because removeDatabase wants no QSqlDatabase
        // object left on the connection. The false keeps the lookup from opening a database that
        // failed to open.
        QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(connectionName());
}

// Base name of the connections: the readers and index threads add a suffix, since a Qt SQL
// connection belongs to the thread that made it. The name is fixed, so a second store alive at the
// same time would replace this one's connection.
QString EDBSqLite::connectionName()
{
    return QStringLiteral("history");
}

QString EDBSqLite::databaseFileName() const
{
    return historyDir_ + QStringLiteral("/history.db");
}

// A time of 14:30:00.250 two hours east of UTC is stored as 12:30:00.250Z. An invalid date gives a
// null string, which sendToReader passes on as "no date".
QString EDBSqLite::dateText(const QDateTime &date)
{
    if (!date.isValid())
        return QString();
    return date.toUTC().toString(sqlDateFormat);
}

QDateTime EDBSqLite::dateFromText(const QString &text)
{
    return HistoryRecord::dateFromText(text);
}

// Runs once, from the constructor. Each early return leaves the store without the Ready state,
// readers and index, while failures of the digests or the search index merely switch those
// features off.
void EDBSqLite::openDatabase()
{
    // Folder and file are prepared before SQLite opens them, so that the file has its rights
    // before any message is in it.
    PrivateFiles::makeFolder(historyDir_);
    // SQLite gives its journal the rights of the database file.
    PrivateFiles::prepareFile(databaseFileName());
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName());
    db.setDatabaseName(databaseFileName());
    if (!db.open()) {
        openError_ = db.lastError().text();
        qWarning("%s\n%s", "EDBSqLite::EDBSqLite(): Can't open base.", qPrintable(openError_));
        return;
    }
    {
        QSqlQuery pragma(db);
        // SQLite leaves foreign keys off for each new connection. Without this, deleting every
        // contact in deleteContactHistory would leave all their events behind.
        pragma.exec(QStringLiteral("PRAGMA foreign_keys = ON;"));
        // Readers do not block the writer, nor the writer them; every commit still
        // reaches the disk before it returns.
        pragma.exec(QStringLiteral("PRAGMA journal_mode = WAL;"));
        // deliverCommitted tells callers that a row is on disk, and that promise rests on this
        // setting. finishSearchIndex lowers it for a moment and puts it back.
        pragma.exec(QStringLiteral("PRAGMA synchronous = FULL;"));
    }
    // A new file is recognised by having no tables at all. That also covers a file whose schema
    // failed last time, as createSchema rolls back everything.
    if (db.tables(QSql::Tables).isEmpty()) {
        if (!createSchema()) {
            qWarning("EDBSqLite: the history database cannot be used: %s", qPrintable(openError_));
            return;
        }
    }
    state_ = Ready;
    receivedDigests_ = ensureReceivedDigests();
    searchIndex_ = ensureSearchIndex();
    // Comes after ensureSearchIndex, because each reader is told at construction whether the
    // full-text index may be used.
    startReader();
    // The build starts from the event loop, after the constructor has returned, and is needed only
    // when older rows wait for the index.
    if (searchIndex_ && !searchIndexReady_)
        QTimer::singleShot(0, this, &EDBSqLite::startSearchIndexBuild);
}

void EDBSqLite::startReader()
{
    // Records travel between threads as arguments of a queued signal, for which Qt must know their
    // type.
    qRegisterMetaType<HistoryRecords>();
    // Pages and searches each on a reader of their own: a search reading through the whole
    // history never keeps the page around its first match waiting.
    for (int kind = 0; kind < ReaderKinds; ++kind) {
        auto thread = new QThread(this);
        thread->setObjectName(kind == PageReader ? QStringLiteral("history reader") : QStringLiteral("history search"));
        auto reader = new HistoryReader(databaseFileName(),
            connectionName() + (kind == PageReader ? QStringLiteral("-reader") : QStringLiteral("-search")),
            searchIndexReady_);
        // Moved before the thread starts, so that the calls posted by sendToReader run in that
        // thread's event loop and not in this one.
        reader->moveToThread(thread);
        // The reader is deleted as its thread ends, in that thread, where its own connection was
        // used. stopReader therefore forgets the pointer without deleting it.
        connect(thread, &QThread::finished, reader, &QObject::deleteLater);
        // The connection is queued, so recordsRead runs on this object's thread and needs no lock
        // for reading_. The lambda adds which reader the rows come from.
        connect(
            reader, &HistoryReader::rowsRead, this,
            [this, kind](int requestId, const HistoryRecords &records, bool last) {
                recordsRead(kind, requestId, records, last);
            },
            Qt::QueuedConnection);
        thread->start();
        readerThreads_[kind] = thread;
        readers_[kind] = reader;
    }
}

void EDBSqLite::stopReader()
{
    for (int kind = 0; kind < ReaderKinds; ++kind) {
        if (!readerThreads_[kind])
            continue;
        // Called directly and not posted: a reader busy with a long search would see a posted
        // call, and the quit below, only once it had finished.
        readers_[kind]->cancelAll();
        readerThreads_[kind]->quit();
        readerThreads_[kind]->wait();
        delete readerThreads_[kind];
        readerThreads_[kind] = nullptr;
        readers_[kind] = nullptr;
    }
    // Rows still queued from the stopped readers find their request gone here, and recordsRead
    // drops them.
    reading_.clear();
}

// Gives each run of three characters: the folded text "hello" yields hel, ell and llo, and "hi"
// yields nothing. Repeats stay in the list ("aaaa" gives aaa twice); the callers filter them with
// their sets of known terms. A character outside the basic plane counts as one.
QStringList EDBSqLite::trigrams(const QString &text)
{
    // By code point, as the index counts characters.
    const QList<uint> points = HistoryReader::folded(text).toUcs4();
    QStringList terms;
    for (qsizetype i = 0; i + 3 <= points.size(); ++i)
        terms.append(QString::fromUcs4(reinterpret_cast<const char32_t *>(points.constData() + i), 3));
    return terms;
}

// The digests of received messages whose rows are kept, beside the rows: a message the
// server sends again after a kill is known as stored. A week is far longer than any
// server keeps a session to resume.
bool EDBSqLite::ensureReceivedDigests()
{
    // The key is digest and account together, so the same message received by two accounts counts
    // once for each.
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    QSqlQuery query(db);
    if (!query.exec(
            QStringLiteral("CREATE TABLE IF NOT EXISTS `received` (`digest` TEXT NOT NULL, `acc_id` TEXT NOT NULL, "
                           "`stored` INTEGER, PRIMARY KEY (`digest`, `acc_id`)) WITHOUT ROWID;"))) {
        qWarning(
            "EDBSqLite: received messages sent again may be stored twice: %s", qPrintable(query.lastError().text()));
        return false;
    }
    // Drops digests older than 7 * 24 * 3600 = 604800 seconds at each open. A failure here is
    // ignored, since it merely leaves old rows in the table.
    query.prepare(QStringLiteral("DELETE FROM `received` WHERE `stored` < :before;"));
    query.bindValue(QStringLiteral(":before"), QDateTime::currentSecsSinceEpoch() - 7 * 24 * 3600);
    query.exec();
    return true;
}

// Asks on the writing connection, so a digest stored in the still open transaction is found too.
// Without a digest, or without the table, a message counts as not received before.
bool EDBSqLite::hasReceived(const QString &accountId, const QByteArray &digest)
{
    if (state_ == Closed || !receivedDigests_ || digest.isEmpty())
        return false;
    QSqlQuery query(QSqlDatabase::database(connectionName(), false));
    query.prepare(QStringLiteral("SELECT 1 FROM `received` WHERE `digest` = :digest AND `acc_id` = :account;"));
    query.bindValue(QStringLiteral(":digest"), QString::fromLatin1(digest));
    query.bindValue(QStringLiteral(":account"), accountId);
    return query.exec() && query.next();
}

namespace {

// How a run of the indexing ended. After IndexStopped or IndexFailed the build table stays in the
// file, and the next open carries on from its `next` value.
enum IndexRun { IndexDone, IndexStopped, IndexFailed };

// Extended codes keep the primary one in their low byte: 517 & 0xff is 5, so it counts as busy. An
// error without a native code gives 0 and is treated as a real failure.
bool busy(const QSqlError &error)
{
    // SQLite's primary codes for "another connection holds the lock".
    const int code = error.nativeErrorCode().toInt() & 0xff;
    return code == 5 || code == 6;
}

// One slice of the older rows into the index, in a transaction of its own; false when it
// failed, with the database's reason.
bool indexOlderSlice(QSqlDatabase &db, QSet<QString> &knownTerms, bool &done, QSqlError &error)
{
    // Index entries, terms and the new `next` value are committed together. The delete trigger
    // used during the build depends on this: it takes old rows from `next` up to `top` as not yet
    // indexed.
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Taken at once, so that the slice never has to upgrade a read to a write.
    if (!query.exec(QStringLiteral("BEGIN IMMEDIATE;"))) {
        error = query.lastError();
        return false;
    }
    QSqlQuery rows(db);
    rows.setForwardOnly(true);
    QSqlQuery insert(db);
    QSqlQuery term(db);
    // Undoes the whole slice, including `next`, so that a retry begins at the same row and indexes
    // nothing twice. knownTerms may then name terms that were rolled back, which is why the caller
    // clears it before it goes on.
    const auto failed = [&](const QSqlQuery &at) {
        error = at.lastError();
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK;"));
        return false;
    };
    if (!query.exec(QStringLiteral("SELECT `next`, `top`, `fts`, `terms` FROM `events_index_build`;")))
        return failed(query);
    // Without a row in the build table there is nothing to do: the defaults make an empty range
    // from 0 to -1, and done skips the loop and the update.
    const bool found = query.next();
    const qint64 next = found ? query.value(0).toLongLong() : 0;
    const qint64 top = found ? query.value(1).toLongLong() : -1;
    const bool fts = found && query.value(2).toBool();
    const bool terms = found && query.value(3).toBool();
    query.finish();
    done = !found;
    if (!rows.prepare(QStringLiteral("SELECT `id`, `m_text` FROM `events` WHERE `id` >= :next AND `id` <= :top AND "
                                     "`m_text` IS NOT NULL ORDER BY `id` LIMIT :rows;")))
        return failed(rows);
    if (!insert.prepare(QStringLiteral("INSERT INTO `events_fts` (rowid, `m_text`) VALUES (:id, :text);")))
        return failed(insert);
    if (!term.prepare(QStringLiteral("INSERT OR IGNORE INTO `events_trigrams` (`term`) VALUES (:term);")))
        return failed(term);
    QElapsedTimer slice;
    slice.start();
    qint64 reached = next;
    // With 250 old rows left and time enough, the batches bring 100, 100 and 50 rows, and the
    // third one sets done. If the time runs out earlier, the next slice continues from the stored
    // position.
    while (!done && slice.elapsed() < searchIndexSliceMs) {
        rows.bindValue(QStringLiteral(":next"), reached);
        rows.bindValue(QStringLiteral(":top"), top);
        rows.bindValue(QStringLiteral(":rows"), searchIndexSliceRows);
        if (!rows.exec())
            return failed(rows);
        int count = 0;
        while (rows.next()) {
            ++count;
            const qint64 id = rows.value(0).toLongLong();
            const QString text = rows.value(1).toString();
            if (fts) {
                insert.bindValue(QStringLiteral(":id"), id);
                insert.bindValue(QStringLiteral(":text"), text);
                if (!insert.exec())
                    return failed(insert);
            }
            // When the file already had its terms table, `terms` is false and the text is not
            // split at all.
            const QStringList trigrams = terms ? EDBSqLite::trigrams(text) : QStringList();
            for (const QString &each : trigrams) {
                if (knownTerms.contains(each))
                    continue;
                term.bindValue(QStringLiteral(":term"), each);
                if (!term.exec())
                    return failed(term);
                // The set saves inserts and bounds memory, nothing more. Emptying it costs some
                // repeated inserts, which OR IGNORE turns into nothing.
                if (knownTerms.size() >= knownTermsLimit)
                    knownTerms.clear();
                knownTerms.insert(each);
            }
            // After row 412 the next batch asks for ids from 413 on. Gaps left by deleted rows or
            // rows without text do no harm, as the query takes the next id there is.
            reached = id + 1;
        }
        rows.finish();
        done = count < searchIndexSliceRows;
    }
    if (found) {
        if (!query.prepare(QStringLiteral("UPDATE `events_index_build` SET `next` = :next;")))
            return failed(query);
        query.bindValue(QStringLiteral(":next"), reached);
        if (!query.exec())
            return failed(query);
    }
    if (!query.exec(QStringLiteral("COMMIT;"))) {
        // A slice not committed leaves its terms out.
        knownTerms.clear();
        return failed(query);
    }
    return true;
}

// Indexes the older rows a slice at a time until they are all in, on the calling thread.
IndexRun indexOlderRows(const QString &file, const std::atomic<bool> &stop, QString &reason)
{
    // The loop repeats slices until the rows run out, a stop is asked for or a real error comes
    // up. A lock held elsewhere is not an error: that slice is tried again.
    const QString name = EDBSqLite::connectionName() + QStringLiteral("-index");
    IndexRun run = IndexStopped;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        // Waits for the lock a short while at a time, so that a stop is seen soon.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=200"));
        if (!db.open()) {
            reason = db.lastError().text();
            run = IndexFailed;
        } else {
            // A slice lost in a crash is done again: its commit need not wait for the disk.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
            QSet<QString> knownTerms;
            bool done = false;
            QElapsedTimer held;
            while (!stop.load()) {
                // Times the slice with its lock wait and commit. The pause below is half of that,
                // held between 2 and 25 ms: a slice of 15 ms is followed by 7 ms, one of 60 ms by
                // 25 ms.
                held.start();
                QSqlError error;
                if (!indexOlderSlice(db, knownTerms, done, error)) {
                    // The slice has rolled back by now. Anything but a lock conflict ends the run,
                    // as repeating it would fail in the same way.
                    if (!busy(error)) {
                        reason = error.text();
                        run = IndexFailed;
                        break;
                    }
                    // The history's own writes go first (an import can hold them a while).
                    knownTerms.clear();
                    QThread::msleep(100);
                    continue;
                }
                if (done) {
                    run = IndexDone;
                    break;
                }
                // Leaves the lock free a while between slices, so that a write of
                // the history waiting for it gets in.
                QThread::msleep(static_cast<unsigned long>(qBound(qint64(2), held.elapsed() / 2, qint64(25))));
            }
            // Closed, and its scope left, before removeDatabase is called for the name.
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return run;
}

} // namespace

// Does nothing when the index is complete, could not be set up, or is already being built, so a
// second call starts no second thread.
void EDBSqLite::startSearchIndexBuild()
{
    if (state_ == Closed || searchIndexReady_ || !searchIndex_ || searchIndexThread_)
        return;
    // The older rows go into the index on a connection and a thread of their own, in short
    // transactions: the event loop never waits for the index's commits and merges.
    const QString file = databaseFileName();
    // The thread gets shared copies of the flag, the file name and the result, and touches no
    // member of this object. The result is written before the thread finishes and read in the
    // handler afterwards.
    auto stop = searchIndexStop_;
    auto result = std::make_shared<std::pair<IndexRun, QString>>(IndexStopped, QString());
    searchIndexThread_
        = QThread::create([file, stop, result]() { result->first = indexOlderRows(file, *stop, result->second); });
    searchIndexThread_->setObjectName(QStringLiteral("history index"));
    // Runs on this object's thread, as `this` is the context. A stopped run needs nothing further;
    // a finished one goes on to the short-text index, which must exist before searches are
    // switched over.
    connect(searchIndexThread_, &QThread::finished, this, [this, result]() {
        searchIndexThread_->deleteLater();
        searchIndexThread_ = nullptr;
        if (result->first == IndexFailed) {
            qWarning("EDBSqLite: the search index of older messages cannot be built, searches read every message: %s",
                qPrintable(result->second));
            return;
        }
        if (result->first == IndexDone)
            makeShortTextIndex();
    });
    searchIndexThread_->start();
}

void EDBSqLite::makeShortTextIndex()
{
    if (state_ == Closed)
        return;
    {
        // The index can be there already when the program ended after making it but before
        // finishSearchIndex was through. Then only that last step is left.
        QSqlQuery query(QSqlDatabase::database(connectionName(), false));
        if (query.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE name = 'events_short_text';"))
            && query.next()) {
            // Ends the read first, because finishSearchIndex changes the schema on this same
            // connection.
            query.finish();
            finishSearchIndex();
            return;
        }
    }
    // Made in one pass over every row: on a connection and a thread of their own. A write of
    // this thread meanwhile waits for it, the index never holds the event loop.
    const QString file = databaseFileName();
    // Holds the outcome for the handler. It stays false when the database cannot be opened or the
    // statement fails, for example because the file is locked.
    auto made = std::make_shared<bool>(false);
    shortTextIndexThread_ = QThread::create([file, made]() {
        const QString name = connectionName() + QStringLiteral("-short");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(file);
            *made = db.open() && QSqlQuery(db).exec(QString::fromLatin1(shortTextIndex));
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    });
    connect(shortTextIndexThread_, &QThread::finished, this, [this, made]() {
        shortTextIndexThread_->deleteLater();
        shortTextIndexThread_ = nullptr;
        // After a failure the whole method runs again a second later, starting with the check
        // whether the index exists.
        if (*made)
            finishSearchIndex();
        else
            QTimer::singleShot(1000, this, &EDBSqLite::makeShortTextIndex);
    });
    shortTextIndexThread_->start();
}

// Last step of the build: the table of waiting rows goes, and the plain delete trigger replaces
// the one that consulted it. Both happen in one transaction, since the old trigger could not run
// without that table.
void EDBSqLite::finishSearchIndex()
{
    if (state_ == Closed)
        return;
    // An open batch is committed first: SQLite neither starts a transaction inside another nor
    // changes `synchronous` within one.
    if (state_ == InTransaction && !commit())
        return;
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    QSqlQuery pragma(db);
    // Lost in a crash, this is done again at the next open.
    pragma.exec(QStringLiteral("PRAGMA synchronous = NORMAL;"));
    // Restores the setting on every way out, the early returns included. It is declared after the
    // query it uses, so it runs while that query still exists.
    const auto restore = qScopeGuard([&pragma]() { pragma.exec(QStringLiteral("PRAGMA synchronous = FULL;")); });
    if (!db.transaction())
        return;
    bool ok = true;
    {
        QSqlQuery query(db);
        // Deletes reach the index whole again, as in a file made with it.
        ok = query.exec(QStringLiteral("DROP TABLE IF EXISTS `events_index_build`;"))
            && query.exec(QStringLiteral("DROP TRIGGER IF EXISTS `events_fts_delete`;"))
            && query.exec(QString::fromLatin1(searchIndexDelete));
    }
    // Nothing has changed after the rollback: the build table and its trigger are still in place,
    // and searches go on without the index until a later try succeeds.
    if (!ok || !db.commit()) {
        db.rollback();
        QTimer::singleShot(1000, this, &EDBSqLite::finishSearchIndex);
        return;
    }
    // Set after the commit, so that no search relies on an index whose last step could still be
    // rolled back. New readers would take this value, and the running ones are told below.
    searchIndexReady_ = true;
    for (HistoryReader *reader : readers_) {
        if (reader)
            reader->setSearchIndex(true);
    }
    emit searchIndexBuilt();
}

// Adds the terms of one message that are not known to be stored. With hel and ell known, "hello"
// inserts just llo. It runs in the event's own transaction, so the set may name terms not yet
// committed; rollback() empties it for that reason.
bool EDBSqLite::storeTrigrams(const QString &text)
{
    QSqlQuery *insert = nullptr;
    const QStringList terms = trigrams(text);
    for (const QString &term : terms) {
        if (knownTrigrams_.contains(term))
            continue;
        // The statement is fetched at the first new term, so a text with nothing new, or one under
        // three characters, touches no database and counts as success.
        if (!insert && !(insert = statement(AddTrigram, false, false)))
            return false;
        insert->bindValue(QStringLiteral(":term"), term);
        if (!insert->exec())
            return false;
        if (knownTrigrams_.size() >= knownTermsLimit)
            knownTrigrams_.clear();
        knownTrigrams_.insert(term);
    }
    if (insert)
        insert->finish();
    return true;
}

// All tables and indexes come in one transaction: a failure part way leaves the file without
// tables, and the next open starts over.
bool EDBSqLite::createSchema()
{
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    if (!db.transaction()) {
        openError_ = db.lastError().text();
        return false;
    }
    bool ok = true;
    {
        // In a scope of its own, so that the query is gone before the commit.
        QSqlQuery query(db);
        for (const char *statement : schema) {
            if (!query.exec(QString::fromLatin1(statement))) {
                openError_ = query.lastError().text();
                ok = false;
                break;
            }
        }
    }
    if (ok && !db.commit()) {
        openError_ = db.lastError().text();
        ok = false;
    }
    if (!ok) {
        db.rollback();
        return false;
    }
    // Set before the two values are written, because transaction() refuses to work while the store
    // is Closed.
    state_ = Ready;
    setStorageValue(QStringLiteral("version"), QStringLiteral("0.1"));
    // init offers the import of old files as long as this value is not empty.
    setStorageValue(QStringLiteral("import_start"), QStringLiteral("yes"));
    return true;
}

// Handles three kinds of file: one with a complete index, one whose build was interrupted, and one
// lacking the index or the terms. The return value says that new rows are being indexed;
// searchIndexReady_ says whether the old ones are in as well.
bool EDBSqLite::ensureSearchIndex()
{
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    const QStringList tables = db.tables(QSql::AllTables);
    const bool hasIndex = tables.contains(QStringLiteral("events_fts"));
    const bool hasTerms = tables.contains(QStringLiteral("events_trigrams"));
    const bool building = tables.contains(QStringLiteral("events_index_build"));
    if (hasIndex && hasTerms && !building) {
        searchIndexReady_ = true;
        return true;
    }
    if (!tables.contains(QStringLiteral("events")) || !db.transaction())
        return false;
    bool ok = true;
    QSqlQuery query(db);
    // Once a statement has failed, the remaining ones are skipped, so one warning appears and the
    // transaction is rolled back below.
    const auto run = [&](const QString &statement, const char *what) {
        if (ok && !query.exec(statement)) {
            qWarning("EDBSqLite: %s: %s", what, qPrintable(query.lastError().text()));
            ok = false;
        }
    };
    // The highest id at this moment divides old from new. With 5000 rows the build table gets 0
    // and 5000, while row 5001 is indexed by the insert trigger as it arrives.
    qint64 top = 0;
    if (!building && query.exec(QStringLiteral("SELECT max(`id`) FROM `events`;")) && query.next())
        top = query.value(0).toLongLong();
    query.finish();
    // The rows there are now wait for the indexing; with none, it is done already.
    const bool toBuild = building || top > 0;
    if (!building && toBuild) {
        run(QString::fromLatin1(searchIndexBuildTable), "no search index of older messages");
        if (ok) {
            query.prepare(QStringLiteral("INSERT INTO `events_index_build` (`next`, `top`, `fts`, `terms`) VALUES "
                                         "(0, :top, :fts, :terms);"));
            query.bindValue(QStringLiteral(":top"), top);
            // A part the file already has is not filled again; a second insert of the same rows
            // would enter them twice in the full-text index.
            query.bindValue(QStringLiteral(":fts"), hasIndex ? 0 : 1);
            query.bindValue(QStringLiteral(":terms"), hasTerms ? 0 : 1);
            ok = query.exec();
        }
    }
    // With old rows waiting, the delete trigger must first check whether a row was reached: taking
    // out an entry that was never put in would damage the index.
    if (!hasIndex) {
        for (const char *statement : searchIndexSchema)
            run(QString::fromLatin1(statement), "no full-text index, searches read every message");
        run(QString::fromLatin1(toBuild ? searchIndexDeleteWhileBuilding : searchIndexDelete),
            "no full-text index, searches read every message");
    }
    if (!hasTerms) {
        run(QString::fromLatin1(trigramSchema), "no index of short texts, short searches read every message");
        // Over the rows there are, made after them.
        if (!toBuild)
            run(QString::fromLatin1(shortTextIndex), "no index of short texts, short searches read every message");
    }
    // The file stays as it was. The store works on without the index, and the next open tries
    // again.
    if (!ok || !db.commit()) {
        db.rollback();
        return false;
    }
    searchIndexReady_ = !toBuild;
    return true;
}

bool EDBSqLite::init(const ImportRunner &runImport)
{
    if (state_ == Closed)
        return false;
    // Without a runner, or once the value has been cleared, the import is passed over and the
    // store is simply used.
    if (!storageValue(QStringLiteral("import_start")).isEmpty() && runImport) {
        // 3: the import failed; 0 and 2 (closed or cancelled) leave the file untouched.
        if (runImport(this) == 3) {
            // A Closed store refuses reads and writes from here on, so no new rows mix with a
            // history that was only partly imported.
            state_ = Closed;
            openError_ = tr("The old history files could not be imported.");
            return false;
        }
    }
    // Set after the import, so that events the runner appends through this store are not copied
    // into the text files.
    setFlatFileCopy(new EDBFlatFile(accounts(), historyDir_));
    return true;
}

int EDBSqLite::featureFlags() const
{
    return AccountsKeptApart | OccupantContacts | ReadAllContacts | ReadAllAccounts;
}

// Returns a prepared statement from the cache, or prepares it. statements_ owns it, so callers
// finish it but do not delete it, and they must bind :jid and :acc_id exactly when the flags say
// these are not empty.
QSqlQuery *EDBSqLite::statement(int kind, bool accountEmpty, bool jidEmpty)
{
    // Four keys belong to each kind, one for every combination of the flags: kind 2 with both
    // empty is 2 * 4 + 2 + 1 = 11, and kind 3 begins at 12.
    const int key = kind * 4 + (accountEmpty ? 2 : 0) + (jidEmpty ? 1 : 0);
    if (QSqlQuery *cached = statements_.value(key))
        return cached;

    QString filters;
    if (!jidEmpty)
        filters += QStringLiteral(" AND `jid` = :jid");
    if (!accountEmpty)
        filters += QStringLiteral(" AND `acc_id` = :acc_id");
    QString text;
    switch (kind) {
    case ContactListStatement:
        text = QStringLiteral("SELECT `acc_id`, `jid` FROM `contacts` WHERE `type` = :type")
            + (accountEmpty ? QString() : QStringLiteral(" AND `acc_id` = :acc_id"))
            + QStringLiteral(" ORDER BY `jid`;");
        break;
    case CountStatement:
        text = countHead + filters + QStringLiteral(";");
        break;
    case ContactLookup:
        text = QStringLiteral("SELECT `id` FROM `contacts` WHERE `jid` = :jid AND acc_id = :acc_id;");
        break;
    case InsertEvent:
        text = QStringLiteral("INSERT INTO `events` (`contact_id`, `resource`, `date`, `type`, `direction`, "
                              "`subject`, `m_text`, `lang`, `extra_data`) VALUES (:contact_id, :resource, :date, "
                              ":type, :direction, :subject, :m_text, :lang, :extra_data);");
        break;
    case AddTrigram:
        text = QStringLiteral("INSERT OR IGNORE INTO `events_trigrams` (`term`) VALUES (:term);");
        break;
    default:
        return nullptr;
    }
    QSqlQuery *query = prepareStatement(connectionName(), text, "EDBSqLite");
    // A statement that could not be prepared is not cached, so the next call tries again.
    if (query)
        statements_.insert(key, query);
    return query;
}

QList<EDB::ContactEntry> EDBSqLite::contactList(const QString &accountId, ContactType contactType)
{
    QList<ContactEntry> entries;
    if (state_ == Closed)
        return entries;
    commit();
    // An empty account lists the contacts of all accounts. The jid plays no part in this
    // statement, hence the fixed true.
    QSqlQuery *query = statement(ContactListStatement, accountId.isEmpty(), true);
    if (!query)
        return entries;
    query->bindValue(QStringLiteral(":type"), int(contactType));
    if (!accountId.isEmpty())
        query->bindValue(QStringLiteral(":acc_id"), accountId);
    if (query->exec()) {
        while (query->next())
            entries.append({ query->value(0).toString(), XMPP::Jid(query->value(1).toString()) });
    }
    query->finish();
    return entries;
}

quint64 EDBSqLite::eventCount(const QString &accountId, const XMPP::Jid &jid)
{
    if (state_ == Closed)
        return 0;
    commit();
    QSqlQuery *query = statement(CountStatement, accountId.isEmpty(), jid.isEmpty());
    if (!query)
        return 0;
    // Compared in full with the stored address, which contactRowId keeps bare for contacts and
    // complete for room occupants. The caller has to pass it in that form. An empty one counts
    // every contact.
    if (!jid.isEmpty())
        query->bindValue(QStringLiteral(":jid"), jid.full());
    if (!accountId.isEmpty())
        query->bindValue(QStringLiteral(":acc_id"), accountId);
    quint64 count = 0;
    if (query->exec() && query->next())
        count = query->value(0).toULongLong();
    query->finish();
    return count;
}

qint64 EDBSqLite::lastEventId() const
{
    QSqlQuery query(QSqlDatabase::database(connectionName(), false));
    // On an empty table max() still returns one row, holding NULL. It becomes 0, which lies below
    // every row id.
    if (query.exec(QStringLiteral("SELECT max(`id`) FROM `events`;")) && query.next())
        return query.value(0).isNull() ? 0 : query.value(0).toLongLong();
    // Unknown: every row rather than none.
    return std::numeric_limits<qint64>::max();
}

// A missing key and a failed query both give a null string, so a caller cannot tell them apart.
// setStorageValue matches this by deleting a key whose value is empty.
QString EDBSqLite::storageValue(const QString &key)
{
    if (state_ == Closed)
        return QString();
    QSqlQuery query(QSqlDatabase::database(connectionName(), false));
    query.prepare(QStringLiteral("SELECT `value` FROM `system` WHERE `key` = :key;"));
    query.bindValue(QStringLiteral(":key"), key);
    if (query.exec() && query.next())
        return query.value(0).toString();
    return QString();
}

void EDBSqLite::setStorageValue(const QString &key, const QString &value)
{
    // The true asks for a commit of earlier rows first, unless commits are held.
    transaction(true);
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    QSqlQuery query(db);
    if (value.isEmpty()) {
        query.prepare(QStringLiteral("DELETE FROM `system` WHERE `key` = :key;"));
        query.bindValue(QStringLiteral(":key"), key);
        query.exec();
    } else {
        // The `key` column has an index but no uniqueness rule, so the code looks for the key
        // itself and then updates or inserts.
        query.prepare(QStringLiteral("SELECT COUNT(*) AS `count` FROM `system` WHERE `key` = :key;"));
        query.bindValue(QStringLiteral(":key"), key);
        const bool exists = query.exec() && query.next() && query.value(0).toInt() > 0;
        query.finish();
        if (exists)
            query.prepare(QStringLiteral("UPDATE `system` SET `value` = :val WHERE `key` = :key;"));
        else
            query.prepare(QStringLiteral("INSERT INTO `system` (`key`, `value`) VALUES (:key, :val);"));
        query.bindValue(QStringLiteral(":key"), key);
        query.bindValue(QStringLiteral(":val"), value);
        query.exec();
    }
    query.finish();
    // The value is meant to be on disk on return. This commit does not look at holdCommits_ and
    // takes along any event rows in the same transaction.
    commit();
}

int EDBSqLite::get(
    const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start, int count)
{
    return enqueue(readRequest(accountId, jid, date, direction, start, count));
}

int EDBSqLite::append(
    const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType)
{
    // 0 stands for "no request": nothing is queued and no result follows.
    if (!event) {
        qWarning("EDBSqLite::append(): Attempted to append incompatible type.");
        return 0;
    }
    // The returned id belongs to this store's request. The flat file copy gets the event whatever
    // becomes of the row, and the id of its own request is dropped.
    const int id = enqueue(appendRequest(accountId, jid, event, contactType));
    if (flatFileCopy_)
        flatFileCopy_->append(accountId, jid, event, contactType);
    return id;
}

int EDBSqLite::find(
    const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date, int direction)
{
    return enqueue(searchRequest(accountId, text, jid, date, direction));
}

int EDBSqLite::findLatestFirst(const QString &accountId, const QString &text, const XMPP::Jid &jid)
{
    Request request = searchRequest(accountId, text, jid, QDateTime(), Forward);
    request.latestFirst = true;
    return enqueue(request);
}

// An empty account together with an empty jid erases the whole history, see deleteContactHistory.
int EDBSqLite::erase(const QString &accountId, const XMPP::Jid &jid)
{
    const int id = enqueue(Request(Request::Erase, accountId, jid));
    if (flatFileCopy_)
        flatFileCopy_->erase(accountId, jid);
    return id;
}

void EDBSqLite::performRequests()
{
    performNextRequest();
}

void EDBSqLite::performRequest(const Request &request)
{
    switch (request.kind) {
    case Request::Read:
    case Request::Search:
        sendToReader(request);
        break;
    case Request::Append: {
        // True means that the row is in the database's transaction, not yet that it is on disk.
        // The caller gets this answer at once and the committed one later, from reportCommitted.
        const bool stored = storeEvent(request);
        const int id = request.id;
        deliverWriteResult(id, stored);
        // A row in the transaction is on disk with its commit; a row not taken never is.
        if (stored && state_ == InTransaction)
            uncommittedAppends_.append(id);
        else
            deliverCommitted(id, stored);
        break;
    }
    case Request::Erase:
        // deleteContactHistory commits by itself, so this single answer is final.
        deliverWriteResult(request.id, deleteContactHistory(request.accountId, request.jid));
        break;
    }
}

// Finds the row of a contact or creates it, and returns 0 when neither works. The cache is keyed
// by account and address, so the same contact under two accounts has two rows.
qint64 EDBSqLite::contactRowId(const QString &accountId, const XMPP::Jid &jid, ContactType contactType)
{
    if (jid.isEmpty())
        return 0;
    // An occupant of a room is a contact of its own, nickname included. Another contact shares one
    // row over all its devices, and storeEvent keeps the resource with each event.
    const QString jidText = contactType == ContactType::RoomOccupant ? jid.full() : jid.bare();
    const QString cacheKey = accountId + QLatin1Char('|') + jidText;
    // value() gives 0 for an unknown key, which no stored row has as its id, so 0 can mean "not
    // cached".
    if (const qint64 cached = contactIds_.value(cacheKey))
        return cached;

    qint64 id = 0;
    if (QSqlQuery *lookup = statement(ContactLookup, false, false)) {
        lookup->bindValue(QStringLiteral(":jid"), jidText);
        lookup->bindValue(QStringLiteral(":acc_id"), accountId);
        if (lookup->exec() && lookup->next())
            id = lookup->value(0).toLongLong();
        lookup->finish();
    }
    if (id == 0) {
        // The lifetime of -1 matters later: deleteContactHistory removes contact rows that have
        // this value and keeps others.
        QSqlQuery insert(QSqlDatabase::database(connectionName(), false));
        insert.prepare(QStringLiteral(
            "INSERT INTO `contacts` (`acc_id`, `type`, `jid`, `lifetime`) VALUES (:acc_id, :type, :jid, -1);"));
        insert.bindValue(QStringLiteral(":acc_id"), accountId);
        insert.bindValue(QStringLiteral(":type"), int(contactType));
        insert.bindValue(QStringLiteral(":jid"), jidText);
        if (insert.exec())
            id = insert.lastInsertId().toLongLong();
    }
    if (id != 0)
        contactIds_.insert(cacheKey, id);
    return id;
}

// Takes one message or authorization event into the current transaction, in the column layout that
// eventFor reads back. Other event types are refused before a transaction is begun.
bool EDBSqLite::storeEvent(const Request &request)
{
    if (state_ == Closed)
        return false;
    const qint64 contactId = contactRowId(request.accountId, request.jid, request.contactType);
    if (contactId == 0)
        return false;

    const KivEvent &event = *request.event;
    QDateTime date;
    int code = 0;
    XMPP::Message message;
    if (event.type() == KivEvent::Message) {
        message = HistoryEvent::messageOf(event)->displayMessage();
        date = message.timeStamp();
        code = HistoryEvent::messageTypeCode(message.type());
    } else if (event.type() == KivEvent::Auth) {
        date = HistoryEvent::timeStamp(event);
        code = HistoryEvent::authTypeCode(HistoryEvent::authType(event));
    } else {
        return false;
    }
    // Opens a transaction if none is open. When a limit has been reached, the rows before this one
    // are committed first.
    if (!transaction(false))
        return false;

    QSqlQuery *insert = statement(InsertEvent, false, false);
    if (!insert)
        return false;
    insert->bindValue(QStringLiteral(":contact_id"), contactId);
    // The nickname of an occupant is already part of the contact's address, so it is not stored a
    // second time.
    insert->bindValue(QStringLiteral(":resource"),
        request.contactType == ContactType::RoomOccupant ? QStringLiteral("") : request.jid.resource());
    insert->bindValue(QStringLiteral(":date"), dateText(date));
    insert->bindValue(QStringLiteral(":type"), code);
    // 1 marks an event from this side and 2 one from the contact; eventFor tests for 1.
    insert->bindValue(QStringLiteral(":direction"), HistoryEvent::originLocal(event) ? 1 : 2);
    if (event.type() == KivEvent::Auth) {
        // Binds NULL and not an empty text: the triggers of the full-text index leave out rows
        // whose `m_text` is NULL, so authorizations stay out of searches.
        const QVariant null(QMetaType::fromType<QString>());
        insert->bindValue(QStringLiteral(":subject"), null);
        insert->bindValue(QStringLiteral(":m_text"), null);
        insert->bindValue(QStringLiteral(":lang"), null);
        insert->bindValue(QStringLiteral(":extra_data"), null);
    } else {
        const QString lang = message.lang();
        // Subject and body are taken in the message's own language, which is stored beside them so
        // that the event can be rebuilt.
        insert->bindValue(QStringLiteral(":subject"), message.subject(lang));
        insert->bindValue(QStringLiteral(":m_text"), message.body(lang));
        insert->bindValue(QStringLiteral(":lang"), lang);
        insert->bindValue(QStringLiteral(":extra_data"), extraData(message));
    }
    const bool ok = insert->exec();
    insert->finish();
    // In the row's transaction: on disk with it, or not at all.
    const auto *messageEvent = dynamic_cast<const MessageEvent *>(&event);
    // Written only after the row itself went in; a digest without its row would make hasReceived
    // claim a message that was never stored.
    if (ok && receivedDigests_ && messageEvent && !messageEvent->receivedDigest().isEmpty()) {
        QSqlQuery digest(QSqlDatabase::database(connectionName(), false));
        digest.prepare(QStringLiteral(
            "INSERT OR IGNORE INTO `received` (`digest`, `acc_id`, `stored`) VALUES (:digest, :account, :stored);"));
        digest.bindValue(QStringLiteral(":digest"), QString::fromLatin1(messageEvent->receivedDigest()));
        digest.bindValue(QStringLiteral(":account"), request.accountId);
        digest.bindValue(QStringLiteral(":stored"), QDateTime::currentSecsSinceEpoch());
        // The row stands without it; only a copy sent again would be kept twice.
        if (!digest.exec())
            qWarning("EDBSqLite: no digest kept for a received message: %s", qPrintable(digest.lastError().text()));
    }
    // A term missing would hide the message from short searches.
    return ok && (!searchIndex_ || event.type() != KivEvent::Message || storeTrigrams(message.body(message.lang())));
}

void EDBSqLite::sendToReader(const Request &request)
{
    const int kind = request.kind == Request::Search ? SearchReader : PageReader;
    HistoryReader *reader = readers_[kind];
    // An empty result is delivered all the same, so that whoever asked is not left waiting.
    if (state_ == Closed || !reader) {
        deliverResult(request.id, HistoryResult());
        return;
    }
    // The reader sees what is committed: everything asked before this request is, and
    // nothing asked after it.
    commit();
    HistoryReadRequest read;
    // Read after the commit, as the upper end of what this request may see. The request may wait
    // behind others in the reader, and rows appended meanwhile get higher ids.
    read.lastEventId = lastEventId();
    read.id = request.id;
    read.kind = request.kind == Request::Search ? HistoryReadRequest::Search : HistoryReadRequest::Page;
    read.accountId = request.accountId;
    read.jid = request.jid.full();
    read.date = dateText(request.date);
    read.backward = request.direction == Backward;
    read.start = request.start;
    read.count = request.count;
    read.text = request.searchText;
    read.latestFirst = request.latestFirst;
    // Marks the request as under way. recordsRead accepts rows only for ids in this map, and
    // requestAbandoned finds the reader to cancel through it.
    reading_.insert(read.id, kind);
    // The lambda carries its own copy of the request into the reader's thread, so nothing is
    // shared with this one.
    QMetaObject::invokeMethod(
        reader, [reader, read] { reader->read(read); }, Qt::QueuedConnection);
}

void EDBSqLite::recordsRead(int readerKind, int requestId, const HistoryRecords &records, bool last)
{
    // The reader is told about every batch taken, also when the request was abandoned and its rows
    // are dropped just below.
    if (readers_[readerKind])
        readers_[readerKind]->pageTaken();
    if (!reading_.contains(requestId))
        return;
    // Removed before the delivery, so that a receiver which gives up the request in response finds
    // nothing left to cancel.
    if (last)
        reading_.remove(requestId);
    deliverRecords(requestId, records, last);
}

// Removes the id before it cancels the reader. Batches already in the event queue still arrive,
// and recordsRead ignores them.
void EDBSqLite::requestAbandoned(int requestId)
{
    const auto at = reading_.constFind(requestId);
    if (at == reading_.constEnd())
        return;
    const int kind = at.value();
    reading_.erase(at);
    if (readers_[kind])
        readers_[kind]->cancel(requestId);
}

// The reverse of storeEvent: codes 2, 3 and 6 to 8 become authorizations, 0, 1, 4 and 5 messages.
// Any other code gives a null pointer, which the caller has to expect.
KivEvent::Ptr EDBSqLite::eventFor(const HistoryRecord &row) const
{
    KivAccount *account = accounts().account(row.accountId);
    const XMPP::Jid jid(row.jid);
    const QDateTime date = dateFromText(row.date);
    const int code = row.type;
    switch (code) {
    case 2:
    case 3:
    case 6:
    case 7:
    case 8: {
        return HistoryEvent::authorization(jid, HistoryEvent::authTypeOfCode(code), account, date);
    }
    case 0:
    case 1:
    case 4:
    case 5: {
        XMPP::Message message;
        message.setTimeStamp(date, false);
        message.setType(HistoryEvent::messageTypeOfCode(code));
        message.setFrom(jid);
        // A row with NULL text leaves body, subject and language unset.
        if (row.hasText) {
            message.setBody(row.text);
            message.setSubject(row.subject);
            message.setLang(row.lang);
        }
        message.setSpooled(true);
        const QString &extra = row.extra;
        if (!extra.isEmpty()) {
            // Text that is not valid JSON gives an empty object: the message still appears, just
            // without URLs and ids.
            const QJsonObject object = QJsonDocument::fromJson(extra.toUtf8()).object();
            const QJsonArray urls = object.value(oobKey).toArray();
            for (const QJsonValue &value : urls) {
                // An entry holds one or two values. Reading the missing second one gives an empty
                // description.
                const QJsonArray entry = value.toArray();
                if (!entry.isEmpty())
                    message.addUrl(XMPP::Url(entry.at(0).toString(), entry.at(1).toString()));
            }
            message.setId(object.value(idKey).toString());
            message.setReplaceId(object.value(correctionKey).toString());
        }
        return HistoryEvent::message(message, account, row.direction == 1);
    }
    default:
        return KivEvent::Ptr();
    }
}

// Deletes and commits in one go. Unknown contacts and failed statements both end in the rollback
// at the bottom and return false.
bool EDBSqLite::deleteContactHistory(const QString &accountId, const XMPP::Jid &jid)
{
    // The forced commit puts earlier rows on disk first, so that a rollback here undoes the
    // deletion alone. While commits are held this does not happen, and a rollback takes the held
    // rows too.
    if (!transaction(true))
        return false;
    QSqlDatabase db = QSqlDatabase::database(connectionName(), false);
    bool ok = false;
    {
        QSqlQuery query(db);
        if (accountId.isEmpty() && jid.isEmpty()) {
            // Events have no statement of their own here; they go by the cascade from their
            // contacts.
            ok = query.exec(QStringLiteral("DELETE FROM `contacts`;"));
            if (ok)
                contactIds_.clear();
        } else if (QSqlQuery *lookup = statement(ContactLookup, false, false)) {
            // The lookup needs the address as stored, that is bare for a contact and complete for
            // an occupant.
            lookup->bindValue(QStringLiteral(":jid"), jid.full());
            lookup->bindValue(QStringLiteral(":acc_id"), accountId);
            qint64 id = 0;
            if (lookup->exec() && lookup->next())
                id = lookup->value(0).toLongLong();
            lookup->finish();
            if (id != 0) {
                // Events are deleted directly, because the contact row stays when its lifetime is
                // not -1, and then no cascade would run.
                query.prepare(QStringLiteral("DELETE FROM `events` WHERE `contact_id` = :id;"));
                query.bindValue(QStringLiteral(":id"), id);
                if (query.exec()) {
                    query.prepare(QStringLiteral("DELETE FROM `contacts` WHERE `id` = :id AND `lifetime` = -1;"));
                    query.bindValue(QStringLiteral(":id"), id);
                    ok = query.exec();
                    // A cached id of a deleted row would make the next event refer to a contact
                    // that is gone, and its insert would fail on the foreign key.
                    if (ok && query.numRowsAffected() > 0)
                        contactIds_.clear();
                }
            }
        }
    }
    if (ok)
        return commit();
    rollback();
    return false;
}

// Every write passes here first. It closes a batch that is due, opens a new one if none is open,
// and has the timer commit it should no further write follow.
bool EDBSqLite::transaction(bool force)
{
    if (state_ == Closed)
        return false;
    // Checked before the new row counts: with a limit of 3 and quick writes, rows one to three
    // share a transaction, and the fourth commits them and begins the next. The time limit works
    // the same way, measured from the last commit.
    const bool due = !holdCommits_
        && (force || uncommitted_ >= rowLimit_ || nowMs() - lastCommitMs_ >= qint64(secondLimit_) * 1000);
    if (due && !commit())
        return false;
    if (state_ == Ready) {
        // The write lock is taken at once: a transaction that read first could not write
        // after the index's thread committed meanwhile.
        QSqlQuery begin(QSqlDatabase::database(connectionName(), false));
        // When the lock cannot be had, the write is refused and state_ stays Ready, so the next
        // write tries again.
        if (!begin.exec(QStringLiteral("BEGIN IMMEDIATE;")))
            return false;
        state_ = InTransaction;
    }
    ++uncommitted_;
    if (holdCommits_)
        return true;
    if (!commitTimer_) {
        commitTimer_ = new QTimer(this);
        commitTimer_->setSingleShot(true);
        commitTimer_->setInterval(commitDelayMs_);
        connect(commitTimer_, &QTimer::timeout, this, &EDBSqLite::commit);
    }
    // Started anew with each write, so it fires commitDelayMs_ after the last one; the limits
    // above take care of a steady stream.
    commitTimer_->start();
    return true;
}

// Also useful in the Ready state: it resets the counters, stops the timer and returns true. False
// means that the store is closed or that the database refused.
bool EDBSqLite::commit()
{
    if (state_ == Closed)
        return false;
    // On failure state_ stays InTransaction and the row count is kept, so a later commit tries the
    // same rows again, though their appends have been told false.
    if (state_ == InTransaction && !QSqlDatabase::database(connectionName(), false).commit()) {
        // The rows may still get there with a later commit, but nobody may count on it.
        reportCommitted(false);
        return false;
    }
    uncommitted_ = 0;
    lastCommitMs_ = nowMs();
    state_ = Ready;
    if (commitTimer_)
        commitTimer_->stop();
    // Comes last, when the state is Ready again, because a receiver may start new writes from its
    // handler.
    reportCommitted(true);
    return true;
}

void EDBSqLite::reportCommitted(bool ok)
{
    // The list is emptied before anyone is told, so an append made during the delivery enters a
    // fresh list and is not reported with these.
    const QList<int> appends = std::exchange(uncommittedAppends_, {});
    for (const int id : appends)
        deliverCommitted(id, ok);
}

// Commits on the next turn of the event loop in which no request is queued, so a burst of appends
// needs one commit and not one for each row.
void EDBSqLite::commitSoon()
{
    if (!commitSoonTimer_) {
        commitSoonTimer_ = new QTimer(this);
        commitSoonTimer_->setSingleShot(true);
        commitSoonTimer_->setInterval(0);
        connect(commitSoonTimer_, &QTimer::timeout, this, [this] {
            // The rows still queued go into the same commit.
            if (hasQueuedRequests()) {
                commitSoonTimer_->start();
                return;
            }
            // Looked at when the timer fires, as commits may have been held since it was started.
            if (!holdCommits_)
                commit();
        });
    }
    commitSoonTimer_->start();
}

void EDBSqLite::setCommitDelay(int ms)
{
    // Kept for the timer, which is made at the first write; one that exists already is changed at
    // once.
    commitDelayMs_ = ms;
    if (commitTimer_)
        commitTimer_->setInterval(ms);
}

// Holding switches off the limits and the timer, but a direct commit() still works, such as the
// one before a read. Letting go commits nothing by itself: the next write or commit() does.
void EDBSqLite::setHoldCommits(bool hold)
{
    holdCommits_ = hold;
    if (hold && commitTimer_)
        commitTimer_->stop();
}

// With no transaction open there is nothing to undo: the result is true for a Ready store and
// false for a Closed one.
bool EDBSqLite::rollback()
{
    if (state_ != InTransaction)
        return state_ == Ready;
    if (!QSqlDatabase::database(connectionName(), false).rollback())
        return false;
    reportCommitted(false);
    // Rows of the rolled-back contacts may have gone with it, and terms.
    contactIds_.clear();
    knownTrigrams_.clear();
    uncommitted_ = 0;
    lastCommitMs_ = nowMs();
    state_ = Ready;
    if (commitTimer_)
        commitTimer_->stop();
    return true;
}

// Normal use risks little, with 3 rows or 1 second to a batch; bulk mode allows 10000 rows or 5
// seconds for speed. The commit ends the batch collected under the old limits.
void EDBSqLite::setBulkMode(bool bulk)
{
    rowLimit_ = bulk ? 10000 : 3;
    secondLimit_ = bulk ? 5 : 1;
    commit();
}

// Takes ownership and deletes the copy held before. Passing the same pointer again changes
// nothing, and a null pointer ends the copying.
void EDBSqLite::setFlatFileCopy(EDBFlatFile *copy)
{
    if (flatFileCopy_ != copy)
        delete flatFileCopy_;
    flatFileCopy_ = copy;
}
