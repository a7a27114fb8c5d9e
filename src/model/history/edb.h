#pragma once

#include "historycontacttype.h"
#include "jid.h"
#include "kivevent.h"

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>

#include <functional>

class EDB;

// One entry of a read result: the record id in its store and the rebuilt event.
class HistoryItem {
public:
    using Ptr = QSharedPointer<HistoryItem>;

    HistoryItem(const QString &id, const KivEvent::Ptr &event);

    QString id;
    KivEvent::Ptr event;
};

using HistoryResult = QList<HistoryItem::Ptr>;

// One stored event as plain values, as a store that reads in records finds it: cheap to
// pass between threads, to count and to free. The store makes its event only when asked.
struct HistoryRecord {
    QString accountId;
    QString id;
    QString jid;
    // UTC and fixed width, so that the text sorts as the time does.
    QString date;
    int type = 0;
    // 1 when sent, 2 when received.
    int direction = 0;
    QString subject;
    QString text;
    bool hasText = false;
    QString lang;
    QString extra;

    QDateTime timeStamp() const { return dateFromText(date); }
    bool originLocal() const { return direction == 1; }

    static QDateTime dateFromText(const QString &text);
};

Q_DECLARE_TYPEINFO(HistoryRecord, Q_RELOCATABLE_TYPE);

using HistoryRecords = QList<HistoryRecord>;

// What a store needs of the accounts above it, by account id: the account the events it
// reads back belong to, and the one that takes flat-file entries that name none.
struct HistoryAccountLookup {
    std::function<KivAccount *(const QString &accountId)> accountFor;
    std::function<QString()> defaultAccountId;

    KivAccount *account(const QString &accountId) const { return accountFor ? accountFor(accountId) : nullptr; }
    QString defaultId() const { return defaultAccountId ? defaultAccountId() : QString(); }
};

// A caller's handle for one history request at a time. A long answer may come in pages
// first (pageReady(), in order); finished() is emitted once per request, with the whole
// result; the store does not touch the handle afterwards, so a slot may delete it. A new
// request, or deleting the handle, drops the answer to the one before. An append is
// followed by committed() once its row is safely on disk, or will never be; a caller
// that waits for it keeps the handle until then.
//
// A store that reads in records (the SQLite one) hands them over page by page as plain
// values (recordsReady()); events are made of them only for what is asked: result(), or
// pages for a slot on pageReady(). A caller that only looks through a long answer turns
// gathering off, so that it is never held whole.
class EDBHandle : public QObject {
    Q_OBJECT

public:
    enum RequestKind { Read = 0, Append = 1, Erase = 2 };

    explicit EDBHandle(EDB *store);
    ~EDBHandle() override;

    void get(
        const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start, int count);
    void find(
        const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date, int direction);
    // The same matches, the latest first (where the store can; in time order where not).
    void findLatestFirst(const QString &accountId, const QString &text, const XMPP::Jid &jid);
    void append(
        const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType);
    void erase(const QString &accountId, const XMPP::Jid &jid);

    EDB *store() const { return store_; }
    bool busy() const { return busy_; }
    // The events of the last answer; made of its records on the first call.
    HistoryResult result() const;
    // The last answer as records, for a store that reads in records.
    HistoryRecords records() const;
    // Whether pages of records are gathered into the answer (they are unless turned off;
    // without, result() and records() of a store that reads in records stay empty).
    void setGathering(bool gather) { gathering_ = gather; }
    bool gathering() const { return gathering_; }
    bool writeSuccess() const { return writeSuccess_; }
    int lastRequestKind() const { return lastRequestKind_; }
    int listeningFor() const { return listeningFor_; }

signals:
    void pageReady(const HistoryResult &page);
    // Every page of records, the only or last one included, in order.
    void recordsReady(const HistoryRecords &page);
    void finished();
    // The row of the last append reached the disk (true), or will not (false).
    void committed(bool ok);

private:
    friend class EDB;

    // An answer as it came, page by page (so that gathering a long one costs each page
    // only its own), with the events made so far of its first pagesMade pages.
    struct Answer {
        QList<HistoryRecords> pages;
        qsizetype recordCount = 0;
        HistoryResult events;
        qsizetype pagesMade = 0;
    };

    void listen(int requestId, int kind);
    void takeRecords(const HistoryRecords &page, bool last);
    void takeResult(const HistoryResult &result);
    void dropPending();
    // Lets go of an answer: a large one off this thread (records) or a slice per turn of the
    // event loop (events), so that dropping a million rows does not hold up the window.
    static void release(Answer &&answer);

    EDB *store_;
    mutable Answer answer_;
    // The answer on its way, kept apart so that result() gives the last one until it is in.
    Answer pending_;
    bool pagesBefore_ = false;
    bool gathering_ = true;
    bool busy_ = false;
    bool writeSuccess_ = false;
    int listeningFor_ = -1;
    // The append whose commit the handle waits for.
    int awaitingCommit_ = -1;
    int lastRequestKind_ = Read;
};

// The message history store: requests never block; results reach the handle that asked
// on a later turn of the event loop.
class EDB : public QObject {
    Q_OBJECT

public:
    using ContactType = HistoryContactType;
    enum Feature { AccountsKeptApart = 1, OccupantContacts = 2, ReadAllContacts = 4, ReadAllAccounts = 8 };
    enum Direction { Forward = 0, Backward = 1 };

    struct ContactEntry {
        QString accountId;
        XMPP::Jid jid;
    };

    explicit EDB(const HistoryAccountLookup &accounts = HistoryAccountLookup());
    ~EDB() override;

    // The accounts whose events the store holds.
    const HistoryAccountLookup &accounts() const { return accounts_; }

    virtual int featureFlags() const = 0;
    virtual QList<ContactEntry> contactList(const QString &accountId, ContactType contactType) = 0;
    virtual quint64 eventCount(const QString &accountId, const XMPP::Jid &jid) = 0;
    virtual QString storageValue(const QString &key) = 0;
    virtual void setStorageValue(const QString &key, const QString &value) = 0;
    virtual int get(
        const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start, int count)
        = 0;
    // Returns 0, queueing nothing, when the event is refused.
    virtual int append(
        const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType)
        = 0;
    virtual int find(
        const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date, int direction)
        = 0;
    // A search answered the latest match first; a store that cannot answers in time order.
    virtual int findLatestFirst(const QString &accountId, const QString &text, const XMPP::Jid &jid);
    virtual int erase(const QString &accountId, const XMPP::Jid &jid) = 0;
    // Whether a row of a received message with that digest is stored for the account:
    // the store keeps the digest with the row, on disk in the same step.
    virtual bool hasReceived(const QString &accountId, const QByteArray &digest);

    // The event a record stands for; null for a record of a kind the store does not know.
    virtual KivEvent::Ptr eventFor(const HistoryRecord &record) const;

protected:
    // A request as a store that queues them keeps it until its turn.
    struct Request {
        enum Kind { Read = 0, Append = 1, Search = 2, Erase = 3 };

        Request() = default;
        Request(int kind, const QString &accountId, const XMPP::Jid &jid, const QDateTime &date = QDateTime(),
            int direction = Forward);

        QString accountId;
        XMPP::Jid jid;
        ContactType contactType = ContactType::RosterContact;
        int kind = Read;
        int start = 0;
        int count = 1;
        int direction = 0;
        int id = 0;
        QDateTime date;
        QString searchText;
        bool latestFirst = false;
        KivEvent::Ptr event;
    };

    // The requests get(), find() and append() queue.
    static Request readRequest(
        const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start, int count);
    static Request searchRequest(
        const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date, int direction);
    static Request appendRequest(
        const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType);
    // Gives the request its id and queues it for performRequest() on a later turn of the
    // event loop; returns the id.
    int enqueue(Request request);
    bool hasQueuedRequests() const { return !requests_.isEmpty(); }
    // Does a queued request; one a turn, in the order they were asked. Only a store that
    // queues requests has anything to do here.
    virtual void performRequest(const Request &request);
    // Does the next queued request now, if there is one.
    void performNextRequest();

    int nextRequestId();
    void deliverPage(int requestId, const HistoryResult &page);
    // A page of records; the last one ends the request.
    void deliverRecords(int requestId, const HistoryRecords &page, bool last);
    void deliverResult(int requestId, const HistoryResult &result);
    void deliverWriteResult(int requestId, bool success);
    // The row of an append is on disk (or will not get there).
    void deliverCommitted(int requestId, bool ok);
    // No handle waits for the request any more.
    virtual void requestAbandoned(int requestId);

private:
    friend class EDBHandle;

    void registerHandle(EDBHandle *handle);
    void unregisterHandle(EDBHandle *handle);
    EDBHandle *handleFor(int requestId) const;

    HistoryResult eventsFor(const HistoryRecords &records) const;

    QList<EDBHandle *> handles_;
    QList<Request> requests_;
    // Starts at 1 so that 0 stays free for a refused append.
    int requestCounter_ = 1;
    HistoryAccountLookup accounts_;
};
