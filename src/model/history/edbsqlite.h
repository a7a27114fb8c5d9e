#pragma once

#include "edb.h"

#include <QtCore/QHash>
#include <QtCore/QSet>

#include <atomic>
#include <functional>
#include <memory>

class EDBFlatFile;
class HistoryReader;
class QSqlQuery;
class QThread;
class QTimer;

// The history in use: every account's events in one SQLite database, with a flat-file
// copy of every append and erase. Writes go through this thread's connection, in order;
// reads and searches run on a reader thread with a connection of its own (the database
// is in write-ahead mode, so neither waits for the other) and come back in pages.
class EDBSqLite : public EDB {
    Q_OBJECT

public:
    enum State { Closed = 0, InTransaction = 1, Ready = 2 };
    // Runs the one-time import of the flat files and returns its result (1 when finished).
    using ImportRunner = std::function<int(EDBSqLite *store)>;

    // An empty folder means the profile's history folder.
    explicit EDBSqLite(const HistoryAccountLookup &accounts, const QString &historyDir = QString());
    ~EDBSqLite() override;

    static QString connectionName();
    QString historyDir() const { return historyDir_; }
    QString databaseFileName() const;

    // False when the database is closed or the import failed; attaches the flat-file copy
    // otherwise. A cancelled import leaves the database as it was and is offered again.
    bool init(const ImportRunner &runImport = ImportRunner());
    int state() const { return state_; }
    // Why the database is closed, as the database said it; empty while it works.
    QString openError() const { return openError_; }

    int featureFlags() const override;
    QList<ContactEntry> contactList(const QString &accountId, ContactType contactType) override;
    quint64 eventCount(const QString &accountId, const XMPP::Jid &jid) override;
    QString storageValue(const QString &key) override;
    void setStorageValue(const QString &key, const QString &value) override;
    int get(const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start,
        int count) override;
    int append(
        const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType) override;
    int find(const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date,
        int direction) override;
    int findLatestFirst(const QString &accountId, const QString &text, const XMPP::Jid &jid) override;
    int erase(const QString &accountId, const XMPP::Jid &jid) override;
    bool hasReceived(const QString &accountId, const QByteArray &digest) override;
    KivEvent::Ptr eventFor(const HistoryRecord &record) const override;

    bool transaction(bool force);
    void setBulkMode(bool bulk);
    // While held, writes stay in one transaction until commit() or rollback(), so an
    // import lands whole or not at all.
    void setHoldCommits(bool hold);
    // Commits once the requests queued so far are done, rather than a while after the
    // last row: for a row someone waits to see on disk. Held commits stay held.
    void commitSoon();
    // How long after the last row a short burst is committed (a second); for tests.
    void setCommitDelay(int ms);
    bool rollback();
    // Takes ownership; the previous copy is deleted unless it is the same object.
    void setFlatFileCopy(EDBFlatFile *copy);
    EDBFlatFile *flatFileCopy() const { return flatFileCopy_; }

    // The one text form in which dates are stored and compared: UTC, fixed width.
    static QString dateText(const QDateTime &date);
    static QDateTime dateFromText(const QString &text);

    // The three-character terms of a text as the full-text index has them.
    static QStringList trigrams(const QString &text);

    // False while the messages of an older file are still being indexed; searches read
    // every message until then, and find the same.
    bool isSearchIndexReady() const { return searchIndexReady_; }

signals:
    void searchIndexBuilt();

public slots:
    void performRequests();
    bool commit();

protected:
    void requestAbandoned(int requestId) override;
    void performRequest(const Request &request) override;

private:
    enum StatementKind {
        ContactListStatement = 0,
        CountStatement = 6,
        ContactLookup = 8,
        InsertEvent = 9,
        AddTrigram = 11
    };

    void openDatabase();
    bool createSchema();
    bool ensureSearchIndex();
    // Starts indexing an older file's messages beside the event loop.
    void startSearchIndexBuild();
    void makeShortTextIndex();
    void finishSearchIndex();
    bool ensureReceivedDigests();
    bool storeTrigrams(const QString &text);
    void startReader();
    void stopReader();
    void sendToReader(const Request &request);
    // The id of the newest event written: 0 for none, the largest id when unknown.
    qint64 lastEventId() const;
    void recordsRead(int readerKind, int requestId, const HistoryRecords &records, bool last);
    QSqlQuery *statement(int kind, bool accountEmpty, bool jidEmpty);
    qint64 contactRowId(const QString &accountId, const XMPP::Jid &jid, ContactType contactType);
    bool storeEvent(const Request &request);
    bool deleteContactHistory(const QString &accountId, const XMPP::Jid &jid);
    // Tells the appends waiting in the transaction whether their rows reached the disk.
    void reportCommitted(bool ok);

    QString historyDir_;
    int state_ = Closed;
    QString openError_;
    int uncommitted_ = 0;
    qint64 lastCommitMs_ = 0;
    int rowLimit_ = 3;
    int secondLimit_ = 1;
    QTimer *commitTimer_ = nullptr;
    QTimer *commitSoonTimer_ = nullptr;
    int commitDelayMs_ = 1000;
    EDBFlatFile *flatFileCopy_ = nullptr;
    QHash<QString, qint64> contactIds_;
    QHash<int, QSqlQuery *> statements_;
    // The index and its terms are kept up to date with every message stored.
    bool searchIndex_ = false;
    // They hold every message, the older ones too: searches use them.
    bool searchIndexReady_ = false;
    QThread *shortTextIndexThread_ = nullptr;
    // Indexes the older rows; stopped when the store goes.
    QThread *searchIndexThread_ = nullptr;
    std::shared_ptr<std::atomic<bool>> searchIndexStop_ = std::make_shared<std::atomic<bool>>(false);
    // The table of received messages' digests is there.
    bool receivedDigests_ = false;
    bool holdCommits_ = false;
    // Appends whose rows wait in the open transaction, in order.
    QList<int> uncommittedAppends_;
    // Some of the index's terms known to be in the database.
    QSet<QString> knownTrigrams_;
    enum ReaderKind { PageReader = 0, SearchReader = 1, ReaderKinds = 2 };
    QThread *readerThreads_[ReaderKinds] = {};
    HistoryReader *readers_[ReaderKinds] = {};
    // The requests a reader has not finished, and which reader has them.
    QHash<int, int> reading_;
};
