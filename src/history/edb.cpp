/*
 * Connects requests to a history store with the handles that wait for their answers. A handle
 * registers with its store for life, sends a request and remembers the returned id; the store
 * later passes that id to a deliver function, which finds the handle, updates its state and emits
 * a signal. An id that no handle waits for is dropped silently.
 */
#include "edb.h"

#include <algorithm>

HistoryItem::HistoryItem(const QString &id, const KivEvent::Ptr &event)
    : id(id)
    , event(event)
{
}

EDBHandle::EDBHandle(EDB *store)
    : store_(store)
{
    store_->registerHandle(this);
}

EDBHandle::~EDBHandle()
{
    store_->unregisterHandle(this);
}

// A handle follows one request at a time. Starting another gives up the unanswered one and tells
// the store, and a commit still awaited from an earlier append is no longer reported.
void EDBHandle::listen(int requestId, int kind)
{
    if (listeningFor_ > 0 && listeningFor_ != requestId)
        store_->requestAbandoned(listeningFor_);
    lastRequestKind_ = kind;
    listeningFor_ = requestId;
    awaitingCommit_ = kind == Append ? requestId : -1;
}

void EDBHandle::get(
    const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start, int count)
{
    busy_ = true;
    listen(store_->get(accountId, jid, date, direction, start, count), Read);
}

void EDBHandle::find(
    const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date, int direction)
{
    busy_ = true;
    listen(store_->find(accountId, text, jid, date, direction), Read);
}

void EDBHandle::append(const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, int contactType)
{
    busy_ = true;
    const int id = store_->append(accountId, jid, event, contactType);
    // Runs before the check for refusal, because listen() would otherwise set awaitingCommit_ back
    // to the refused id 0.
    listen(id, Append);
    // A refused append queues nothing, so no result would ever end the wait.
    if (id == 0) {
        busy_ = false;
        awaitingCommit_ = -1;
    }
}

void EDBHandle::erase(const QString &accountId, const XMPP::Jid &jid)
{
    busy_ = true;
    listen(store_->erase(accountId, jid), Erase);
}

EDB::EDB(const HistoryAccountLookup &accounts)
    : accounts_(accounts)
{
}

EDB::~EDB()
{
    // Each handle unregisters itself while it is deleted, so work from a copy.
    const QList<EDBHandle *> handles = handles_;
    for (EDBHandle *handle : handles)
        delete handle;
}

int EDB::nextRequestId()
{
    return requestCounter_++;
}

void EDB::registerHandle(EDBHandle *handle)
{
    handles_.append(handle);
}

void EDB::unregisterHandle(EDBHandle *handle)
{
    handles_.removeAll(handle);
    if (handle->listeningFor_ > 0)
        requestAbandoned(handle->listeningFor_);
}

void EDB::requestAbandoned(int) { }

// Leaves the handle busy and listening, since further pages and the final result carry the same
// id.
void EDB::deliverPage(int requestId, const HistoryResult &page)
{
    if (EDBHandle *handle = handleFor(requestId))
        emit handle->pageReady(page);
}

EDBHandle *EDB::handleFor(int requestId) const
{
    for (EDBHandle *handle : handles_) {
        if (handle->listeningFor_ == requestId)
            return handle;
    }
    return nullptr;
}

void EDB::deliverResult(int requestId, const HistoryResult &result)
{
    EDBHandle *handle = handleFor(requestId);
    if (!handle)
        return;
    handle->busy_ = false;
    handle->results_ = result;
    // Cleared before the signal, so that a slot of finished() can send a new request on this
    // handle without its id being overwritten or the answered one being reported as abandoned.
    handle->listeningFor_ = -1;
    emit handle->finished();
}

// Matched by awaitingCommit_ and not listeningFor_, because deliverWriteResult() may already have
// ended the listening for this append.
void EDB::deliverCommitted(int requestId, bool ok)
{
    const auto it = std::find_if(handles_.cbegin(), handles_.cend(),
        [requestId](const EDBHandle *handle) { return handle->awaitingCommit_ == requestId; });
    if (it == handles_.cend())
        return;
    EDBHandle *handle = *it;
    handle->awaitingCommit_ = -1;
    emit handle->committed(ok);
}

void EDB::deliverWriteResult(int requestId, bool success)
{
    EDBHandle *handle = handleFor(requestId);
    if (!handle)
        return;
    handle->busy_ = false;
    handle->writeSuccess_ = success;
    handle->listeningFor_ = -1;
    emit handle->finished();
}
