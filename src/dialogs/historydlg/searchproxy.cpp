/*
 * Runs a text search over stored history as asynchronous reads whose answers come back through
 * handle signals. One read counts matches into groups by second, kept sorted by time; an upward
 * search starts a second read, latest first, to find the last match early. The current match is a
 * second plus an ordinal within that second's group, and a third read fetches a page around it.
 * That page's far edge and the group counts give the ordinal handed to the display. While the
 * count is running, a step or page that depends on groups not yet counted is parked and taken up
 * again as pages arrive.
 */
#include "searchproxy.h"

#include "displayproxy.h"
#include "historyevent.h"

#include <algorithm>

SearchProxy::SearchProxy(EDB *store, DisplayProxy *displayProxy)
    : store(store)
    , displayProxy(displayProxy)
{
}

SearchProxy::~SearchProxy()
{
    dropReads();
}

EDBHandle *SearchProxy::newHandle()
{
    auto handle = new EDBHandle(store);
    connect(handle, &EDBHandle::finished, this, &SearchProxy::handleResult);
    return handle;
}

// Also forgets the step and page that waited on these reads, so nothing parked by an old search
// shows up in the next one. The groups and the position stay; startCounting() or stop() empties
// the groups.
void SearchProxy::dropReads()
{
    // Deleting a handle drops its request: the reader stops counting soon.
    delete counting;
    counting = nullptr;
    delete around;
    around = nullptr;
    delete locating;
    locating = nullptr;
    atLastMatch = false;
    waitingStep = -1;
    pageWaits = false;
    waitingPage.clear();
}

void SearchProxy::stop()
{
    dropReads();
    forgetSearch();
    groups.clear();
}

// With active false, the same text asked for again starts a new search instead of stepping through
// groups that no longer apply.
void SearchProxy::forgetSearch()
{
    active = false;
    matchShown = false;
    searchText.clear();
    accountId.clear();
    jid = XMPP::Jid();
    currentMatch_ = totalMatches_ = 0;
}

void SearchProxy::find(const QString &account, const XMPP::Jid &contact, const QString &text, bool upwards)
{
    if (text.isEmpty())
        return;
    // The same text, account and contact mean a step within the running search; a change in one of
    // them starts afresh.
    if (active && searchText == text && accountId == account && jid.compare(contact, true)) {
        // A second command while a step is waiting replaces its direction and does not add another
        // step.
        if (waitingStep >= 0 || !canStep(upwards)) {
            // The count has not reached that match yet: it is shown once it does.
            waitingStep = upwards ? 1 : 0;
            emit needRequest();
            return;
        }
        stepAndShow(upwards);
        return;
    }
    dropReads();
    active = true;
    matchShown = false;
    searchText = text;
    accountId = account;
    jid = contact;
    direction = upwards ? 1 : 0;
    startCounting();
    if (upwards) {
        locating = newHandle();
        locating->setGathering(false);
        // The handle is captured by value and compared with the member, so a page from a read that
        // has since been dropped or replaced is ignored.
        connect(locating, &EDBHandle::recordsReady, this, [this, handle = locating](const HistoryRecords &page) {
            if (handle == locating)
                showLastMatch(page);
        });
        locating->findLatestFirst(accountId, text, jid);
    }
    counting = newHandle();
    counting->setGathering(false);
    connect(counting, &EDBHandle::recordsReady, this, [this, handle = counting](const HistoryRecords &page) {
        if (handle == counting)
            countPage(page);
    });
    counting->find(accountId, text, jid, QDateTime(), EDB::Forward);
    emit needRequest();
}

// The bookkeeping moves first, then the view tries to move its cursor within the page it shows.
// Only when it can't is a new page read, and only then does direction change, since it also
// decides which way that page runs.
void SearchProxy::stepAndShow(bool upwards)
{
    step(upwards);
    if (displayProxy->moveSearchCursor(upwards ? 1 : 0, 1))
        return;
    direction = upwards ? 1 : 0;
    emit needRequest();
    readAround();
}

void SearchProxy::readAround()
{
    delete around;
    // The events on the far side of the match, opposite to the search direction.
    around = newHandle();
    // Going down, the page runs back in time from the match; going up, it runs forward. The last
    // event of the result is therefore the one farthest from the match, which showPosition()
    // relies on.
    around->get(accountId, jid, position, direction == 1 ? EDB::Forward : EDB::Backward, 0, 20);
}

void SearchProxy::handleResult()
{
    auto handle = qobject_cast<EDBHandle *>(sender());
    if (!handle)
        return;
    const HistoryResult result = handle->result();
    handle->deleteLater();
    if (handle == counting) {
        // Cleared before finishCounting(), because canStep() and pageCounted() take a null
        // counting handle to mean that all groups are known.
        counting = nullptr;
        // A store that answers in events sends no records.
        if (!pagesCounted)
            countMatches(result);
        finishCounting();
    } else if (handle == around) {
        around = nullptr;
        showPosition(result);
    } else if (handle == locating) {
        locating = nullptr;
    }
}

void SearchProxy::showLastMatch(const HistoryRecords &latestFirst)
{
    // An empty page leaves the read going, so a later one can still give the last match.
    if (latestFirst.isEmpty())
        return;
    // One page says enough: the rest of the read is not wanted.
    locating->deleteLater();
    // The handle is emitting the signal that led here, so it is deleted later, while the pointer
    // is cleared at once to shut out further pages.
    locating = nullptr;
    if (matchShown)
        return;
    // Counts the matches in the newest second only. With records at 12:00:05 (2 matches), 12:00:05
    // (1) and 12:00:04, the position becomes 12:00:05 with ordinal 3.
    const qint64 secs = latestFirst.first().timeStamp().toSecsSinceEpoch();
    int inLastSecond = 0;
    for (const HistoryRecord &record : latestFirst) {
        if (record.timeStamp().toSecsSinceEpoch() != secs)
            break;
        inLastSecond += record.hasText ? int(record.text.count(searchText, Qt::CaseInsensitive)) : 0;
    }
    // matchShown stays false here, so finishCounting() shows the last match instead.
    if (inLastSecond == 0)
        return;
    matchShown = true;
    atLastMatch = true;
    position = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    positionInGroup = inLastSecond;
    readAround();
}

void SearchProxy::startCounting()
{
    groups.clear();
    totalMatches_ = 0;
    currentMatch_ = 0;
    pagesCounted = false;
}

void SearchProxy::countPage(const HistoryRecords &page)
{
    pagesCounted = true;
    for (const HistoryRecord &record : page)
        countMatch(record.hasText ? record.text : QString(), record.timeStamp());
    useNewGroups();
}

void SearchProxy::useNewGroups()
{
    if (!matchShown && direction == 0 && !groups.empty()) {
        // The first match of the answer is the first one counted.
        matchShown = true;
        positionInGroup = 1;
        currentMatch_ = 1;
        readAround();
    }
    // Runs after each counted page and once more at the end of the count, when canStep() no longer
    // holds anything back.
    if (waitingStep >= 0 && canStep(waitingStep == 1)) {
        const bool upwards = waitingStep == 1;
        waitingStep = -1;
        step(upwards);
        direction = upwards ? 1 : 0;
        readAround();
    }
    if (pageWaits && pageCounted(waitingPage)) {
        pageWaits = false;
        const HistoryResult page = std::move(waitingPage);
        waitingPage.clear();
        showPosition(page);
    }
}

// Wrapping round needs the whole count: going up from the first match, or down from the last one
// counted so far, has to wait.
bool SearchProxy::canStep(bool upwards) const
{
    if (!counting)
        return true;
    if (atLastMatch)
        return false;
    const int k = groupAt(position.toSecsSinceEpoch());
    if (k < 0)
        return false;
    if (upwards)
        return positionInGroup > 1 || k > 0;
    // The last group counted may still grow.
    return k + 1 < int(groups.size()) || positionInGroup < groups.at(k).count;
}

bool SearchProxy::pageCounted(const HistoryResult &page) const
{
    if (!counting || direction == 0 || page.isEmpty())
        return true;
    // Going up, the page runs on past the match: every match up to its end must be counted.
    const qint64 edgeMs = HistoryEvent::timeStamp(*page.last()->event).toMSecsSinceEpoch();
    // The comparison is strict because the newest group may still grow. With the page ending at
    // second 5, a last group at second 5 is not enough; one at second 6 is.
    return !groups.empty() && groups.back().secs * 1000 > edgeMs;
}

void SearchProxy::finishCounting()
{
    if (groups.empty()) {
        forgetSearch();
        emit found(0);
        return;
    }
    // The position is settled before the waiting step is taken, so that an upward step from the
    // last match starts from the right number.
    if (matchShown) {
        if (atLastMatch) {
            atLastMatch = false;
            currentMatch_ = totalMatches_;
            // The count of the last second is the whole one.
            const int k = groupAt(position.toSecsSinceEpoch());
            if (k >= 0)
                positionInGroup = groups.at(k).count;
        }
        useNewGroups();
        emit found(totalMatches_);
        return;
    }
    matchShown = true;
    positionInGroup = 1;
    // For an upward search, the last occurrence of the last group.
    positionInGroup = ordinalInGroup();
    currentMatch_ = direction == 1 ? totalMatches_ : 1;
    readAround();
    emit found(totalMatches_);
}

void SearchProxy::countMatches(const HistoryResult &result)
{
    for (const HistoryItem::Ptr &item : result) {
        const XMPP::Message *message = HistoryEvent::messageOf(*item->event);
        countMatch(message ? message->body() : QString(), HistoryEvent::timeStamp(*item->event));
    }
}

void SearchProxy::countMatch(const QString &body, const QDateTime &stamp)
{
    // QString::count() includes overlapping occurrences: "aa" is found twice in "aaa".
    const int count = body.count(searchText, Qt::CaseInsensitive);
    const qint64 secs = stamp.toSecsSinceEpoch();
    // The answer comes in time order, so a group is nearly always the last one or a new one
    // after it; the list stays sorted for the look-ups either way.
    auto at = groups.end();
    if (!groups.empty() && groups.back().secs > secs)
        at = std::lower_bound(
            groups.begin(), groups.end(), secs, [](const DateGroup &group, qint64 s) { return group.secs < s; });
    else if (!groups.empty() && groups.back().secs == secs)
        at = groups.end() - 1;
    // Noted before the insertion below, after which the groups are never empty.
    const bool answerStart = groups.empty();
    if (at != groups.end() && at->secs == secs)
        at->count += count;
    else
        groups.insert(at, { secs, count });
    // The first match of the whole answer going down, its last going up; once a match is
    // shown, the position is the user's.
    if (!matchShown && (direction == 1 || answerStart))
        position = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    totalMatches_ += count;
}

// Positions are held in whole seconds, so an exact match finds the group; the binary search needs
// the groups sorted.
int SearchProxy::groupAt(qint64 secs) const
{
    const auto at = std::lower_bound(
        groups.cbegin(), groups.cend(), secs, [](const DateGroup &group, qint64 s) { return group.secs < s; });
    return at != groups.cend() && at->secs == secs ? int(at - groups.cbegin()) : -1;
}

// Going up, the ordinal is counted from the end of the group: in a group of 3, position 3 gives 1
// and position 1 gives 3.
int SearchProxy::ordinalInGroup() const
{
    if (direction == 0)
        return positionInGroup;
    const int k = groupAt(position.toSecsSinceEpoch());
    const int count = k >= 0 ? groups.at(k).count : 0;
    return count - positionInGroup + 1;
}

void SearchProxy::showPosition(const HistoryResult &result)
{
    if (atLastMatch) {
        // Nothing matches after the last match: it is the first one from the page's end.
        const QDateTime edge = result.isEmpty() ? position : HistoryEvent::timeStamp(*result.last()->event);
        displayProxy->showAt(accountId, jid, edge, 1, searchText, 1);
        return;
    }
    if (!pageCounted(result)) {
        pageWaits = true;
        waitingPage = result;
        return;
    }
    // The display gets the ordinal counted from the page's edge towards the match, so the matches
    // of the groups in between are added. Going down with groups of 2, 1 and 3 all on the page,
    // the second match of the last group becomes 2 + 1 + 2 = 5.
    int ordinal = ordinalInGroup();
    if (result.isEmpty()) {
        displayProxy->showAt(accountId, jid, position, direction, searchText, ordinal);
        return;
    }
    const QDateTime edge = HistoryEvent::timeStamp(*result.last()->event);
    const qint64 edgeMs = edge.toMSecsSinceEpoch();
    const int k = qMax(0, groupAt(position.toSecsSinceEpoch()));
    if (direction == 0) {
        for (int i = k - 1; i >= 0; --i) {
            if (groups.at(i).secs * 1000 < edgeMs)
                break;
            ordinal += groups.at(i).count;
        }
    } else {
        for (int i = k + 1; i < int(groups.size()); ++i) {
            if (groups.at(i).secs * 1000 > edgeMs)
                break;
            ordinal += groups.at(i).count;
        }
    }
    displayProxy->showAt(accountId, jid, edge, direction, searchText, ordinal);
}

// Expects at least one group, as both ways of wrapping read one.
void SearchProxy::step(bool upwards)
{
    int k = groupAt(position.toSecsSinceEpoch());
    if (upwards) {
        if (positionInGroup == 1) {
            if (k <= 0) {
                // One past the end, since the decrement below applies to the wrap as well: with 7
                // matches, 8 becomes 7. The group index goes past the end likewise, so that the
                // last group is taken as the previous one.
                currentMatch_ = totalMatches_ + 1;
                k = int(groups.size());
            }
            const DateGroup &previous = groups.at(k - 1);
            position = QDateTime::fromSecsSinceEpoch(previous.secs, Qt::UTC);
            positionInGroup = previous.count;
        } else {
            --positionInGroup;
        }
        --currentMatch_;
    } else {
        const int count = k >= 0 ? groups.at(k).count : 0;
        if (positionInGroup >= count) {
            positionInGroup = 1;
            if (k + 1 < int(groups.size())) {
                position = QDateTime::fromSecsSinceEpoch(groups.at(k + 1).secs, Qt::UTC);
            } else {
                position = QDateTime::fromSecsSinceEpoch(groups.front().secs, Qt::UTC);
                // The increment below makes this 1, the first match.
                currentMatch_ = 0;
            }
        } else {
            ++positionInGroup;
        }
        ++currentMatch_;
    }
}
