#pragma once

#include "edb.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QMutex>
#include <QtCore/QObject>
#include <QtCore/QSemaphore>
#include <QtCore/QSet>
#include <QtCore/QString>

#include <atomic>
#include <limits>

class QSqlQuery;

// A new forward-only statement of the text on the named connection; null, with a warning
// naming who asked, when the database refuses it.
QSqlQuery *prepareStatement(const QString &connectionName, const QString &text, const char *who);

// What to read: a page from a date, or the messages that contain a text.
struct HistoryReadRequest {
    enum Kind { Page = 0, Search = 1 };

    int id = 0;
    int kind = Page;
    QString accountId;
    // Empty for every contact.
    QString jid;
    // Empty for the latest or the earliest page.
    QString date;
    bool backward = false;
    int start = 0;
    int count = 1;
    QString text;
    // A search's matches the latest first; otherwise in time order whatever the direction.
    bool latestFirst = false;
    // The newest event the request may see: what was written after it was asked is not
    // its answer, even when the reader comes to it late. Every event unless set.
    qint64 lastEventId = std::numeric_limits<qint64>::max();
};

// Reads the history on a thread of its own, through a connection of its own, so that a
// long search never holds up the window. It sends records, not events: the events belong
// to the store's thread, where the accounts live, and are made there only when asked. Rows go back in pages as they are
// found, so the first of a long answer is shown at once; the last page of a request says it is the last.
class HistoryReader : public QObject {
    Q_OBJECT

public:
    HistoryReader(const QString &databaseFile, const QString &connectionName, bool searchIndex);
    ~HistoryReader() override;

    // From any thread: the request is not wanted any more; its reading stops soon.
    void cancel(int requestId);
    void cancelAll();
    // From the receiving thread, once for every rowsRead(): the reader sends only a few
    // pages ahead, so that a long answer reaches the window a page per turn of its event
    // loop instead of all in one.
    void pageTaken();

    // From any thread: searches may use the full-text index from now on.
    void setSearchIndex(bool ready) { searchIndex_ = ready; }

    // Folds a text as the search compares it.
    static QString folded(const QString &text);

    // On the reader's thread.
    void read(const HistoryReadRequest &request);

signals:
    void rowsRead(int requestId, const HistoryRecords &rows, bool last);

private:
    // Emits pages as rows come in: small at first, larger once the first is out.
    class Pager;

    bool open();
    QSqlQuery *statement(const QString &key, const QString &text);
    bool cancelled(int requestId);
    void waitForRoom(int requestId);
    void readPage(const HistoryReadRequest &request, Pager *pager);
    void search(const HistoryReadRequest &request, Pager *pager);
    // Reads rows in date order, keeping those that hold the text.
    void scan(QSqlQuery *query, const HistoryReadRequest &request, const QString &needle, Pager *pager,
        const HistoryRecords &merged = {});
    int indexCount(const QString &match, int cap);
    QStringList trigramsContaining(const QString &needle);
    void bindFilters(QSqlQuery *query, const HistoryReadRequest &request) const;
    QString filters(const HistoryReadRequest &request) const;

    QString databaseFile_;
    QString connectionName_;
    std::atomic<bool> searchIndex_;
    bool opened_ = false;
    QHash<QString, QSqlQuery *> statements_;
    QSemaphore pagesAhead_;
    QMutex cancelLock_;
    QSet<int> cancelled_;
    bool cancelAll_ = false;
};
