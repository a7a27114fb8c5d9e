/*
 * Carries the answer of a history request from a store to the handle that asked. EDBHandle starts
 * a request on its EDB and keeps the returned id; the deliver functions find the handle by that
 * id, so an answer to a dropped request reaches no one. The id must be stored before the answer
 * arrives, which is why enqueue() leaves the work to a later turn of the event loop. Pages of
 * records gather in pending_ and become answer_ with the last one. State is settled before
 * finished() is emitted, because a slot may delete the handle or ask again.
 */
#include "edb.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QMetaMethod>
#include <QtCore/QPointer>
#include <QtCore/QThread>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <algorithm>

namespace {

// Up to this many, an answer is freed where it is dropped.
const qsizetype releasedInPlace = 4096;
// An answer of 5000 events shrinks to 2952, 904 and 0, in three turns.
const qsizetype eventsReleasedPerTurn = 2048;

// Drops events a slice per turn of the event loop: they are objects of this thread.
class EventRelease : public QObject {
public:
    EventRelease(HistoryResult &&events, QObject *parent)
        : QObject(parent)
        , events_(std::move(events))
    {
        auto timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, timer] {
            // Cutting from the end moves none of the events that stay; qMax() covers a last slice
            // that is not full.
            events_.resize(qMax<qsizetype>(0, events_.size() - eventsReleasedPerTurn));
            if (events_.isEmpty()) {
                timer->stop();
                // The timer running this slot is a child of the object, so the deletion has to
                // wait until the slot has returned.
                deleteLater();
            }
        });
        timer->start(0);
    }

private:
    HistoryResult events_;
};

// "yyyy-MM-ddTHH:mm:ss.zzzZ"; invalid unless every field is where and what it should be.
QDateTime storedUtcDate(const QString &text)
{
    // The caller must have checked that the text has 24 characters and ends in 'Z'; the length is
    // not tested here before indexing.
    const QChar *c = text.constData();
    // Digits add up from the left: "045" at position 20 goes 0, 4, 45 milliseconds. A failure
    // clears ok and no later field sets it again, so one test after all the fields is enough.
    auto number = [c](int from, int digits, bool *ok) {
        int value = 0;
        for (int i = from; i < from + digits; ++i) {
            const char16_t u = c[i].unicode();
            if (u < u'0' || u > u'9') {
                *ok = false;
                return 0;
            }
            value = value * 10 + (u - u'0');
        }
        return value;
    };
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u'T' || c[13] != u':' || c[16] != u':' || c[19] != u'.')
        return QDateTime();
    bool ok = true;
    const QDate date(number(0, 4, &ok), number(5, 2, &ok), number(8, 2, &ok));
    const QTime time(number(11, 2, &ok), number(14, 2, &ok), number(17, 2, &ok), number(20, 3, &ok));
    // Digits in the right places can still be month 13 or hour 25, which is caught here.
    if (!ok || !date.isValid() || !time.isValid())
        return QDateTime();
    return QDateTime(date, time, Qt::UTC);
}

} // namespace

HistoryItem::HistoryItem(const QString &id, const KivEvent::Ptr &event)
    : id(id)
    , event(event)
{
}

QDateTime HistoryRecord::dateFromText(const QString &text)
{
    // The store's own form, read for every row a search counts, is taken apart by hand:
    // the general parser costs more than the rest of counting a row.
    if (text.size() == 24 && text.at(23) == QLatin1Char('Z')) {
        const QDateTime date = storedUtcDate(text);
        // A text of the right length that fails the quick way still goes to the general parser.
        if (date.isValid())
            return date;
    }
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    // Rows of an older writer may lack the zone; they were written in local time.
    return date.isValid() ? date.toUTC() : date;
}

EDBHandle::EDBHandle(EDB *store)
    : store_(store)
{
    // The store keeps this pointer and deletes the handles still registered when it is destroyed,
    // so a handle must not be used or deleted after its store.
    store_->registerHandle(this);
}

EDBHandle::~EDBHandle()
{
    // Has to run while listeningFor_ is intact: the store reads it to learn which request loses
    // its listener.
    store_->unregisterHandle(this);
    release(std::move(pending_));
    release(std::move(answer_));
}

void EDBHandle::listen(int requestId, int kind)
{
    // The store has already given out the new id, but listeningFor_ still names the request
    // before. Asking request 7 while 5 is under way reports 5 as abandoned and drops its pages;
    // the last complete answer stays in answer_.
    if (listeningFor_ > 0 && listeningFor_ != requestId) {
        store_->requestAbandoned(listeningFor_);
        dropPending();
    }
    lastRequestKind_ = kind;
    listeningFor_ = requestId;
    // A read asked right after an append sets this to -1, and so gives up that append's
    // committed().
    awaitingCommit_ = kind == Append ? requestId : -1;
}

void EDBHandle::dropPending()
{
    release(std::move(pending_));
    pending_ = Answer();
    pagesBefore_ = false;
}

void EDBHandle::release(Answer &&answer)
{
    if (answer.recordCount > releasedInPlace) {
        // Plain values: any thread may free them.
        QThreadPool::globalInstance()->start(
            [dropped = std::move(answer.pages)]() mutable { dropped = QList<HistoryRecords>(); });
    }
    QCoreApplication *app = QCoreApplication::instance();
    // EventRelease becomes a child of the application object, which Qt allows only in that
    // object's thread. In other cases the assignment below frees the events on the spot.
    if (answer.events.size() > releasedInPlace && app && QThread::currentThread() == app->thread()) {
        // Whatever is left when the program ends goes with the application object.
        new EventRelease(std::move(answer.events), app);
    }
    // Resets recordCount and pagesMade too, which moving the lists out leaves as they were.
    answer = Answer();
}

HistoryResult EDBHandle::result() const
{
    // Converts only the pages past pagesMade and keeps the events. With 3 pages, 2 of them already
    // made for pageReady(), the first call makes the third and the next call makes none. An answer
    // from takeResult() has no pages, so the loop is skipped.
    while (answer_.pagesMade < answer_.pages.size())
        answer_.events += store_->eventsFor(answer_.pages.at(answer_.pagesMade++));
    return answer_.events;
}

HistoryRecords EDBHandle::records() const
{
    HistoryRecords all;
    all.reserve(answer_.recordCount);
    for (const HistoryRecords &page : std::as_const(answer_.pages))
        all += page;
    return all;
}

void EDBHandle::takeRecords(const HistoryRecords &page, bool last)
{
    const int requestId = listeningFor_;
    QPointer<EDBHandle> alive(this);
    // A slot may delete the handle or ask it something new; either ends this answer here.
    auto stillListening = [&] {
        return alive && listeningFor_ == requestId;
    };
    if (!page.isEmpty()) {
        if (gathering_) {
            pending_.pages.append(page);
            pending_.recordCount += page.size();
        }
        emit recordsReady(page);
        if (!stillListening())
            return;
        // As before there were records: a page that is the whole answer is no page.
        static const QMetaMethod pageSignal = QMetaMethod::fromSignal(&EDBHandle::pageReady);
        // Without a slot on pageReady() no events are made here; they wait for result().
        if ((!last || pagesBefore_) && isSignalConnected(pageSignal)) {
            const HistoryResult events = store_->eventsFor(page);
            // The events must match the first pagesMade pages without a gap. If a slot connects
            // only in time for page 2, pagesMade is 0 and the size 2, so these events are not kept
            // and result() makes them again, from page 1 on.
            if (gathering_ && pending_.pagesMade == pending_.pages.size() - 1) {
                pending_.events += events;
                ++pending_.pagesMade;
            }
            if (!events.isEmpty()) {
                emit pageReady(events);
                if (!stillListening())
                    return;
            }
        }
        pagesBefore_ = true;
    }
    if (!last)
        return;
    // With gathering off pending_ is empty, so the previous answer gives way to an empty one.
    release(std::move(answer_));
    answer_ = std::move(pending_);
    pending_ = Answer();
    pagesBefore_ = false;
    busy_ = false;
    listeningFor_ = -1;
    emit finished();
}

void EDBHandle::takeResult(const HistoryResult &result)
{
    dropPending();
    release(std::move(answer_));
    answer_ = Answer();
    // The answer has no pages now, so records() returns an empty list.
    answer_.events = result;
    busy_ = false;
    listeningFor_ = -1;
    emit finished();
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

void EDBHandle::findLatestFirst(const QString &accountId, const QString &text, const XMPP::Jid &jid)
{
    busy_ = true;
    listen(store_->findLatestFirst(accountId, text, jid), Read);
}

void EDBHandle::append(
    const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType)
{
    busy_ = true;
    const int id = store_->append(accountId, jid, event, contactType);
    // Even a refused append abandons the request before it. Its id 0 matches no delivery, as real
    // ids start at 1.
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

EDB::Request::Request(int kind, const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction)
    : accountId(accountId)
    , jid(jid)
    , kind(kind)
    , direction(direction)
    , date(date)
{
}

EDB::Request EDB::readRequest(
    const QString &accountId, const XMPP::Jid &jid, const QDateTime &date, int direction, int start, int count)
{
    Request request(Request::Read, accountId, jid, date, direction);
    request.start = start;
    // A count of 0 or less still asks for one event.
    request.count = qMax(1, count);
    return request;
}

EDB::Request EDB::searchRequest(
    const QString &accountId, const QString &text, const XMPP::Jid &jid, const QDateTime &date, int direction)
{
    Request request(Request::Search, accountId, jid, date, direction);
    request.searchText = text;
    return request;
}

EDB::Request EDB::appendRequest(
    const QString &accountId, const XMPP::Jid &jid, const KivEvent::Ptr &event, ContactType contactType)
{
    Request request(Request::Append, accountId, jid);
    request.event = event;
    request.contactType = contactType;
    return request;
}

int EDB::enqueue(Request request)
{
    request.id = nextRequestId();
    // Copied out because the request is moved into the queue on the next line.
    const int id = request.id;
    requests_.append(std::move(request));
    // One timer per request gives one request per turn. The timer is bound to the store, so it
    // does not fire once the store is gone.
    QTimer::singleShot(0, this, &EDB::performNextRequest);
    return id;
}

void EDB::performNextRequest()
{
    // The queue may be empty here if a request was done ahead of its timer. The request leaves the
    // queue before it runs, so one asked by a slot meanwhile lines up behind the rest.
    if (!requests_.isEmpty())
        performRequest(requests_.takeFirst());
}

void EDB::performRequest(const Request &request)
{
    Q_UNUSED(request)
}

void EDB::registerHandle(EDBHandle *handle)
{
    handles_.append(handle);
}

void EDB::unregisterHandle(EDBHandle *handle)
{
    // Taken off the list first, so that handleFor() no longer finds this handle while
    // requestAbandoned() runs.
    handles_.removeAll(handle);
    if (handle->listeningFor_ > 0)
        requestAbandoned(handle->listeningFor_);
}

// By default the request stays queued and is carried out; its answer then finds no handle.
void EDB::requestAbandoned(int) { }

int EDB::findLatestFirst(const QString &accountId, const QString &text, const XMPP::Jid &jid)
{
    return find(accountId, text, jid, QDateTime(), Forward);
}

KivEvent::Ptr EDB::eventFor(const HistoryRecord &) const
{
    return KivEvent::Ptr();
}

HistoryResult EDB::eventsFor(const HistoryRecords &records) const
{
    HistoryResult events;
    events.reserve(records.size());
    for (const HistoryRecord &record : records) {
        // A record that gives no event is left out, so the result can be shorter than the page.
        if (KivEvent::Ptr event = eventFor(record))
            events.append(HistoryItem::Ptr::create(record.id, event));
    }
    return events;
}

void EDB::deliverPage(int requestId, const HistoryResult &page)
{
    // The page is passed on but not kept, so deliverResult() has to bring the whole answer, these
    // events included.
    if (EDBHandle *handle = handleFor(requestId))
        emit handle->pageReady(page);
}

void EDB::deliverRecords(int requestId, const HistoryRecords &page, bool last)
{
    if (EDBHandle *handle = handleFor(requestId))
        handle->takeRecords(page, last);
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
    if (EDBHandle *handle = handleFor(requestId))
        handle->takeResult(result);
}

bool EDB::hasReceived(const QString &accountId, const QByteArray &digest)
{
    Q_UNUSED(accountId)
    Q_UNUSED(digest)
    return false;
}

void EDB::deliverCommitted(int requestId, bool ok)
{
    // handleFor() would not find the handle: deliverWriteResult() has set listeningFor_ back to -1
    // by now, while awaitingCommit_ is still in place.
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
