#pragma once

#include "edb.h"

#include <QtCore/QDateTime>
#include <QtCore/QObject>

#include <deque>

class DisplayProxy;

// Counts the matches of a history search with one find read (page by page as the answer
// comes, from its records, never holding it whole, so a long one never holds the window
// up), brings the current match onto a page and steps from match to match, wrapping at
// either end. The first match going down, or the last going up, is shown as soon as the
// first page of an answer holds it; the count goes on behind it and found() tells when it
// is whole.
class SearchProxy : public QObject {
    Q_OBJECT

public:
    SearchProxy(EDB *store, DisplayProxy *displayProxy);
    ~SearchProxy() override;

    // One search command: a new search, or the next match of the running one.
    void find(const QString &accountId, const XMPP::Jid &jid, const QString &text, bool upwards);
    // Ends the running search, its count included.
    void stop();

    int currentMatch() const { return currentMatch_; }
    // The matches counted so far; all of them once the count is known.
    int totalMatches() const { return totalMatches_; }
    bool isActive() const { return active; }
    bool isCounting() const { return counting != nullptr; }
    // Whether currentMatch() is known: the last match is found before the count reaches it.
    bool isCurrentMatchKnown() const { return !atLastMatch; }

signals:
    // The count is whole: matches in all.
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
    void dropReads();
    // Back to no search: no text, no contact, no matches.
    void forgetSearch();
    void startCounting();
    void countPage(const HistoryRecords &page);
    void showLastMatch(const HistoryRecords &latestFirst);
    void countMatches(const HistoryResult &result);
    void countMatch(const QString &body, const QDateTime &stamp);
    // The group of that second, or -1.
    int groupAt(qint64 secs) const;
    void finishCounting();
    void showPosition(const HistoryResult &result);
    int ordinalInGroup() const;
    // Whether the groups counted so far say where the next match that way is.
    bool canStep(bool upwards) const;
    // Whether every match the page shows is counted.
    bool pageCounted(const HistoryResult &page) const;
    void step(bool upwards);
    void stepAndShow(bool upwards);
    // Shows the first match going down once it is counted, and what waited for more groups.
    void useNewGroups();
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
    // The find read whose pages are being counted, and whether any came.
    EDBHandle *counting = nullptr;
    bool pagesCounted = false;
    // The read of the page around the match: only the latest one is shown.
    EDBHandle *around = nullptr;
    // A search going up reads from the end for the last match while the count starts.
    EDBHandle *locating = nullptr;
    bool matchShown = false;
    // The position is the last match, which the count has not reached yet.
    bool atLastMatch = false;
    // A step that waits for the count to reach its match (-1: none, else upwards).
    int waitingStep = -1;
    // A page whose matches after the current one are not all counted yet.
    HistoryResult waitingPage;
    bool pageWaits = false;
};
