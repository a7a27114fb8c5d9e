#pragma once

#include "edb.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>

#include <deque>

class DisplayProxy;

// Counts the matches of a history search with one find read (page by page as the answer
// comes, from its records, never holding it whole, so a long one never holds the window
// up), then brings the current match onto a page and steps from match to match, wrapping
// at either end.
class SearchProxy : public QObject {
    Q_OBJECT

public:
    SearchProxy(EDB *store, DisplayProxy *displayProxy);

    // One search command: a new search, or the next match of the running one.
    void find(const QString &accountId, const XMPP::Jid &jid, const QString &text, bool upwards);

    int currentMatch() const { return currentMatch_; }
    int totalMatches() const { return totalMatches_; }
    bool isActive() const { return active; }

signals:
    void found(int matches);
    void needRequest();

public slots:
    void handleResult();

private:
    // The matches in the messages of one second, in time order.
    struct DateGroup {
        qint64 secs;
        int count;
    };

    EDBHandle *newHandle();
    void startCounting();
    void countMatches(const HistoryResult &result);
    void countMatch(const QString &body, const QDateTime &stamp);
    // The group of that second, or -1.
    int groupAt(qint64 secs) const;
    void finishCounting();
    void showPosition(const HistoryResult &result);
    int ordinalInGroup() const;
    void step(bool upwards);
    void readAround();

    QDateTime position;
    int positionInGroup = 0;
    int currentMatch_ = 0;
    int totalMatches_ = 0;
    bool active = false;
    int direction = 0;
    QString searchText;
    // In chunks: a million groups grow without moving the ones before.
    std::deque<DateGroup> groups;
    EDB *store;
    DisplayProxy *displayProxy;
    QString accountId;
    XMPP::Jid jid;
    int phase = 0;
    // The find read whose pages are being counted, and whether any came.
    EDBHandle *counting = nullptr;
    bool pagesCounted = false;
};
