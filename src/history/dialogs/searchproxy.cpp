/*
 * Turns a text search into a match count and a place to show. find() either starts a count (phase
 * 0), whose records fill a list of per-second match groups sorted by time, or steps within that
 * list. When the count ends, or the display cannot move its own cursor, phase 1 reads a few events
 * around the current second and showPosition() gives the display a date and the match's ordinal
 * from there. handleResult() tells the answers apart by phase and handle, so phase is set before
 * each read.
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

EDBHandle *SearchProxy::newHandle()
{
    auto handle = new EDBHandle(store);
    // Connected before the caller sends its request, so that an early answer is not missed.
    connect(handle, &EDBHandle::finished, this, &SearchProxy::handleResult);
    return handle;
}

void SearchProxy::find(const QString &account, const XMPP::Jid &contact, const QString &text, bool upwards)
{
    if (text.isEmpty())
        return;
    // The same text, account and contact again mean a step; a difference in one of them starts a
    // new count.
    if (active && searchText == text && accountId == account && jid.compare(contact, true)) {
        step(upwards);
        // step() has already moved the position, and the display now tries to follow. Only if it
        // cannot is a page around the new position read.
        if (displayProxy->moveSearchCursor(upwards ? 1 : 0, 1))
            return;
        direction = upwards ? 1 : 0;
        emit needRequest();
        phase = 1;
        readAround();
        return;
    }
    active = true;
    searchText = text;
    accountId = account;
    jid = contact;
    direction = upwards ? 1 : 0;
    emit needRequest();
    phase = 0;
    startCounting();
    counting = newHandle();
    counting->setGathering(false);
    // The captured handle lets the check drop pages of an older count that arrive after a newer
    // find() has replaced it.
    connect(counting, &EDBHandle::recordsReady, this, [this, handle = counting](const HistoryRecords &page) {
        if (phase != 0 || handle != counting)
            return;
        pagesCounted = true;
        for (const HistoryRecord &record : page)
            countMatch(record.hasText ? record.text : QString(), record.timeStamp());
    });
    counting->find(accountId, text, jid, QDateTime(), EDB::Forward);
}

void SearchProxy::readAround()
{
    // The events on the far side of the match, opposite to the search direction.
    newHandle()->get(accountId, jid, position, direction == 1 ? EDB::Forward : EDB::Backward, 0, 20);
}

void SearchProxy::handleResult()
{
    auto handle = qobject_cast<EDBHandle *>(sender());
    if (!handle)
        return;
    const HistoryResult result = handle->result();
    // The handle is still emitting finished() here, so its deletion has to wait for the event
    // loop.
    handle->deleteLater();
    if (phase == 0 && handle == counting) {
        counting = nullptr;
        // A store that answers in events sends no records.
        if (!pagesCounted)
            countMatches(result);
        finishCounting();
        emit found(totalMatches_);
    } else if (phase != 0) {
        showPosition(result);
    }
}

void SearchProxy::startCounting()
{
    groups.clear();
    totalMatches_ = 0;
    pagesCounted = false;
}

void SearchProxy::finishCounting()
{
    // With nothing found the search is forgotten, so the same text is counted afresh next time
    // instead of being stepped through an empty list.
    if (groups.empty()) {
        active = false;
        searchText.clear();
        accountId.clear();
        jid = XMPP::Jid();
        currentMatch_ = totalMatches_ = 0;
        return;
    }
    // The starting value 1 makes ordinalInGroup() give 1 going down and the group's count going
    // up: for a last group of 3, 3 - 1 + 1 = 3.
    positionInGroup = 1;
    // For an upward search, the last occurrence of the last group.
    positionInGroup = ordinalInGroup();
    currentMatch_ = direction == 1 ? totalMatches_ : 1;
    phase = 1;
    readAround();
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
    const int count = body.count(searchText, Qt::CaseInsensitive);
    // Groups are keyed by whole seconds, so messages at 12.2 s and 12.9 s share group 12. The
    // position is built from the same key, which lets groupAt() find it again.
    const qint64 secs = stamp.toSecsSinceEpoch();
    // The answer comes in time order, so a group is nearly always the last one or a new one
    // after it; the list stays sorted for the look-ups either way.
    auto at = groups.end();
    if (!groups.empty() && groups.back().secs > secs)
        at = std::lower_bound(
            groups.begin(), groups.end(), secs, [](const DateGroup &group, qint64 s) { return group.secs < s; });
    else if (!groups.empty() && groups.back().secs == secs)
        at = groups.end() - 1;
    // Must be read before the insertion, after which the list is no longer empty.
    const bool answerStart = groups.empty();
    if (at != groups.end() && at->secs == secs)
        at->count += count;
    else
        groups.insert(at, { secs, count });
    // The first match of the whole answer going down, its last going up.
    if (direction == 1 || answerStart)
        position = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
    totalMatches_ += count;
}

int SearchProxy::groupAt(qint64 secs) const
{
    const auto at = std::lower_bound(
        groups.cbegin(), groups.cend(), secs, [](const DateGroup &group, qint64 s) { return group.secs < s; });
    return at != groups.cend() && at->secs == secs ? int(at - groups.cbegin()) : -1;
}

// positionInGroup counts from the earliest match of the second, but the ordinal counts along the
// search direction. Going up in a group of 3, the third match has ordinal 3 - 3 + 1 = 1 and the
// first has 3.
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
    int ordinal = ordinalInGroup();
    if (result.isEmpty()) {
        displayProxy->showAt(accountId, jid, position, direction, searchText, ordinal);
        return;
    }
    // The read ran away from the match, so its last event is taken as the far edge of the page.
    // The ordinal must then also count the matches between that edge and the match's own second.
    const QDateTime edge = HistoryEvent::timeStamp(*result.last()->event);
    const qint64 edgeMs = edge.toMSecsSinceEpoch();
    const int k = qMax(0, groupAt(position.toSecsSinceEpoch()));
    // Going down with groups at 100 s (2 matches), 105 s (1) and 110 s (3), the first match at 110
    // s and an edge at 103 s, group 105 is added and group 100 ends the loop: the ordinal is 1 + 1
    // = 2.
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

void SearchProxy::step(bool upwards)
{
    int k = groupAt(position.toSecsSinceEpoch());
    if (upwards) {
        if (positionInGroup == 1) {
            // Wraps from the first match to the last: with 7 matches currentMatch_ becomes 8 here
            // and 7 after the decrement below, and k one past the end makes the last group the
            // previous one.
            if (k <= 0) {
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
                // Wraps to the first match; the increment below turns 0 into 1.
                currentMatch_ = 0;
            }
        } else {
            ++positionInGroup;
        }
        ++currentMatch_;
    }
}
