#include "searchproxy.h"

#include "displayproxy.h"
#include "historyevent.h"

SearchProxy::SearchProxy(EDB *store, DisplayProxy *displayProxy)
    : store(store)
    , displayProxy(displayProxy)
{
}

EDBHandle *SearchProxy::newHandle()
{
    auto handle = new EDBHandle(store);
    connect(handle, &EDBHandle::finished, this, &SearchProxy::handleResult);
    return handle;
}

void SearchProxy::find(const QString &account, const XMPP::Jid &contact, const QString &text, bool upwards)
{
    if (text.isEmpty())
        return;
    if (active && searchText == text && accountId == account && jid.compare(contact, true)) {
        step(upwards);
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
    connect(counting, &EDBHandle::pageReady, this, [this, handle = counting](const HistoryResult &page) {
        if (phase != 0 || handle != counting)
            return;
        pagesCounted = true;
        countMatches(page);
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
    handle->deleteLater();
    if (phase == 0 && handle == counting) {
        counting = nullptr;
        // A store that answers whole sends no pages.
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
    groupIndex.clear();
    totalMatches_ = 0;
    pagesCounted = false;
}

void SearchProxy::finishCounting()
{
    if (groups.isEmpty()) {
        active = false;
        searchText.clear();
        accountId.clear();
        jid = XMPP::Jid();
        currentMatch_ = totalMatches_ = 0;
        return;
    }
    positionInGroup = 1;
    // For an upward search, the last occurrence of the last group.
    positionInGroup = ordinalInGroup();
    currentMatch_ = direction == 1 ? totalMatches_ : 1;
    phase = 1;
    readAround();
}

void SearchProxy::countMatches(const HistoryResult &page)
{
    const bool answerStart = groups.isEmpty();
    const int n = page.size();
    for (int i = 0; i < n; ++i) {
        const KivEvent &event = *page.at(i)->event;
        const XMPP::Message *message = HistoryEvent::messageOf(event);
        const int count = message ? message->body().count(searchText, Qt::CaseInsensitive) : 0;
        const QDateTime stamp = HistoryEvent::timeStamp(event);
        const qint64 secs = stamp.toSecsSinceEpoch();
        const auto known = groupIndex.constFind(secs);
        if (known != groupIndex.constEnd()) {
            groups[*known].count += count;
        } else {
            groupIndex.insert(secs, groups.size());
            groups.append({ QDateTime::fromSecsSinceEpoch(secs, Qt::UTC), count });
        }
        // The first match of the whole answer going down, its last going up.
        if ((direction == 1 && i == n - 1) || (direction == 0 && i == 0 && answerStart))
            position = QDateTime::fromSecsSinceEpoch(secs, Qt::UTC);
        totalMatches_ += count;
    }
}

int SearchProxy::ordinalInGroup() const
{
    if (direction == 0)
        return positionInGroup;
    const int k = groupIndex.value(position.toSecsSinceEpoch(), -1);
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
    const QDateTime edge = HistoryEvent::timeStamp(*result.last()->event);
    const int k = groupIndex.value(position.toSecsSinceEpoch(), 0);
    if (direction == 0) {
        for (int i = k - 1; i >= 0; --i) {
            if (groups.at(i).time < edge)
                break;
            ordinal += groups.at(i).count;
        }
    } else {
        for (int i = k + 1; i < groups.size(); ++i) {
            if (groups.at(i).time > edge)
                break;
            ordinal += groups.at(i).count;
        }
    }
    displayProxy->showAt(accountId, jid, edge, direction, searchText, ordinal);
}

void SearchProxy::step(bool upwards)
{
    int k = groupIndex.value(position.toSecsSinceEpoch(), -1);
    if (upwards) {
        if (positionInGroup == 1) {
            if (k <= 0) {
                currentMatch_ = totalMatches_ + 1;
                k = groups.size();
            }
            const DateGroup &previous = groups.at(k - 1);
            position = previous.time;
            positionInGroup = previous.count;
        } else {
            --positionInGroup;
        }
        --currentMatch_;
    } else {
        const int count = k >= 0 ? groups.at(k).count : 0;
        if (positionInGroup >= count) {
            positionInGroup = 1;
            if (k + 1 < groups.size()) {
                position = groups.at(k + 1).time;
            } else {
                position = groups.first().time;
                currentMatch_ = 0;
            }
        } else {
            ++positionInGroup;
        }
        ++currentMatch_;
    }
}
