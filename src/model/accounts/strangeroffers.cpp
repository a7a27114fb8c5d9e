/*
 * Keeps offers from senders outside the roster in a table and rations how many have an event of
 * their own. A routed event is tested by waitsHere() and taken in by admit(), whose result says
 * whether to route it now. From then on queueChanged() notices events leaving the queue, and the
 * signals of the underlying sessions mark offers as ended. Both lead to review(), which runs once
 * on a later turn of the event loop, removes what ended, declines what was put away and hands free
 * places to waiting offers. An offer is in one of three lists at most: the rows, the opened
 * objects, or those put away.
 */
#include "strangeroffers.h"

#include "accountroster.h"
#include "accountstate.h"
#include "callsfront.h"
#include "eventqueue.h"
#include "filetransfer.h"
#include "incomingtransfer.h"
#include "userlistitem.h"

#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcStrangerOffers, "kivora.accounts.strangers")

namespace {

QString fileSummary(const QString &name, std::optional<quint64> size)
{
    if (!size)
        return name;
    // Passing both values in one arg() call keeps a "%2" inside the file name from being replaced
    // by the size.
    return StrangerOffers::tr("%1 (%2)").arg(name, QLocale().formattedDataSize(qint64(*size)));
}

QString summaryOf(const KivEvent::Ptr &event, CallsFront *calls)
{
    if (const auto *file = qobject_cast<const FileEvent *>(event.data())) {
        // A negative size is shown as zero, as the cast to unsigned would turn it into a huge
        // number.
        if (const XMPP::FileTransfer *transfer = file->fileTransfer())
            return fileSummary(transfer->fileName(), quint64(qMax<qint64>(0, transfer->fileSize())));
        QStringList files;
        if (const IncomingTransfer *offer = file->incomingTransfer()) {
            for (const IncomingTransfer::File &offered : offer->files())
                files.append(fileSummary(offered.name, offered.size));
        }
        return files.isEmpty() ? StrangerOffers::tr("A file") : files.join(QStringLiteral(", "));
    }
    if (calls && calls->isCallEvent(event.data()))
        return calls->describeCall(event.data());
    return StrangerOffers::tr("A whiteboard session");
}

} // namespace

StrangerOffers::StrangerOffers(AccountState &state, AccountRoster &roster, QObject *parent)
    : QAbstractTableModel(parent)
    , state(state)
    , roster(roster)
{
}

StrangerOffers::~StrangerOffers() = default;

QList<int> StrangerOffers::ids() const
{
    QList<int> all;
    all.reserve(offers.size());
    for (const Offer &offer : offers)
        all.append(offer.id);
    return all;
}

XMPP::Jid StrangerOffers::senderOf(int id) const
{
    const int row = rowOf(id);
    return row < 0 ? XMPP::Jid() : offers.at(row).event->from();
}

bool StrangerOffers::waitsHere(const KivEvent::Ptr &event, bool fromQueueFile) const
{
    // Offers die with their session: one read back from the queue file holds nothing.
    if (fromQueueFile)
        return false;
    const KivEvent::Type type = event->type();
    if (type != KivEvent::File && type != KivEvent::AvCall && type != KivEvent::Sxe)
        return false;
    // The user's own other devices are no strangers.
    if (roster.selfItem().jid().compare(event->jid(), false))
        return false;
    // An item that exists but is not in the list, such as one made for an earlier message, still
    // counts as a stranger.
    const UserListItem *item = roster.find(event->jid());
    return !item || !item->inList();
}

// False has two meanings for the caller: the offer was declined because the list is full, or it
// has a row and waits for its turn. In neither case is the event to be routed.
bool StrangerOffers::admit(const KivEvent::Ptr &event)
{
    Offer offer;
    offer.event = event;
    offer.live = heldObject(offer);
    if (offers.size() >= keptAtMost) {
        // The warning is logged once in the life of this object, however many offers follow.
        if (!dropReported) {
            qCWarning(lcStrangerOffers, "more than %d offers from outside the roster wait; the rest are declined",
                keptAtMost);
            dropReported = true;
        }
        declineToSender(offer);
        return false;
    }
    offer.id = nextId++;
    offer.summary = summaryOf(event, state.calls);
    if (!event->timeStamp().isValid())
        event->setTimeStamp(QDateTime::currentDateTime());
    // Counted before the new row is added. With two given offers and one opened session the count
    // is 3, which is not below queuedAtMost, so this offer waits.
    const bool own = withOwnEventNow() < queuedAtMost;
    // given is set before the caller has queued the event; queued stays false until queueChanged()
    // sees it there. Without that second flag, an event still on its way would look like one that
    // had left.
    offer.given = own;
    watchEnd(offer);
    beginInsertRows(QModelIndex(), int(offers.size()), int(offers.size()));
    offers.append(offer);
    endInsertRows();
    return own;
}

void StrangerOffers::watchEnd(Offer &offer)
{
    QObject *live = offer.live.data();
    if (!live)
        return;
    // The id is captured, not the row, because rows shift when others are removed. If the offer
    // has left the list by then, the review still runs and frees the place its opened object held.
    const int id = offer.id;
    const auto ended = [this, id] {
        const int row = rowOf(id);
        if (row >= 0)
            offers[row].ended = true;
        scheduleReview();
    };
    // Whoever holds the offer's session or call then, the sender withdrew or it went.
    connect(live, &QObject::destroyed, this, ended);
    if (auto *files = qobject_cast<IncomingTransfer *>(live)) {
        connect(files, &IncomingTransfer::stateChanged, this, [ended](IncomingTransfer::State now) {
            if (now == IncomingTransfer::State::Ended || now == IncomingTransfer::State::Declined)
                ended();
        });
    } else if (state.calls && state.calls->isCallEvent(offer.event.data()))
        state.calls->watchCallEnd(live, this, ended);
    else if (auto *transfer = qobject_cast<XMPP::FileTransfer *>(live))
        connect(transfer, &XMPP::FileTransfer::error, this, ended);
}

void StrangerOffers::open(const QList<int> &ids)
{
    for (int id : ids) {
        Offer offer;
        // The row goes first, so that a queueChanged() set off by the dequeuing finds no row and
        // does not put the offer away to be declined.
        if (!takeOffer(id, offer) || offer.ended)
            continue;
        dropFromQueue(offer);
        // The object keeps occupying one of the queuedAtMost places until it is destroyed. A
        // whiteboard invitation has none and frees its place at once.
        if (offer.live)
            opened.append(offer.live);
        emit openWanted(offer.event);
    }
    scheduleReview();
}

void StrangerOffers::decline(const QList<int> &ids)
{
    for (int id : ids) {
        Offer offer;
        if (!takeOffer(id, offer))
            continue;
        dropFromQueue(offer);
        if (!offer.ended)
            declineToSender(offer);
    }
    scheduleReview();
}

void StrangerOffers::declineAll()
{
    // ids() returns a copy, so rows can go while the loop runs.
    decline(ids());
}

// Clearing putAway as well drops declines that were still due. A review already scheduled then
// finds nothing to do.
void StrangerOffers::forget()
{
    beginResetModel();
    offers.clear();
    opened.clear();
    putAway.clear();
    endResetModel();
}

void StrangerOffers::queueChanged()
{
    // Runs from the end because leftQueue() removes the row it is given.
    for (int row = int(offers.size()) - 1; row >= 0; --row) {
        Offer &offer = offers[row];
        if (!offer.given)
            continue;
        if (isQueued(offer))
            offer.queued = true;
        else if (offer.queued)
            leftQueue(row);
    }
    scheduleReview();
}

void StrangerOffers::leftQueue(int row)
{
    const Offer offer = takeRow(row);
    // The windows take the offer's session, transfer or call before its event leaves.
    if (offer.live && !heldObject(offer))
        opened.append(offer.live);
    else if (!offer.ended)
        putAway.append(offer);
}

void StrangerOffers::scheduleReview()
{
    // Several requests in one turn share a single review, and with all three lists empty there is
    // nothing to look at.
    if (reviewPending || (offers.isEmpty() && opened.isEmpty() && putAway.isEmpty()))
        return;
    reviewPending = true;
    QTimer::singleShot(0, this, &StrangerOffers::review);
}

int StrangerOffers::rowOf(int id) const
{
    for (int row = 0; row < offers.size(); ++row) {
        if (offers.at(row).id == id)
            return row;
    }
    return -1;
}

void StrangerOffers::removeRow(int row)
{
    beginRemoveRows(QModelIndex(), row, row);
    offers.removeAt(row);
    endRemoveRows();
}

StrangerOffers::Offer StrangerOffers::takeRow(int row)
{
    const Offer offer = offers.at(row);
    removeRow(row);
    return offer;
}

bool StrangerOffers::takeOffer(int id, Offer &offer)
{
    const int row = rowOf(id);
    if (row < 0)
        return false;
    offer = takeRow(row);
    return true;
}

int StrangerOffers::withOwnEventNow() const
{
    int own = 0;
    for (const Offer &offer : offers)
        own += offer.given ? 1 : 0;
    // Destroyed objects count as nothing even before review() prunes them.
    for (const QPointer<QObject> &live : opened)
        own += live ? 1 : 0;
    return own;
}

bool StrangerOffers::isQueued(const Offer &offer) const
{
    return state.eventQueue && state.eventQueue->eventsOfKind(offer.event->type()).contains(offer.event);
}

// Reads what the event holds now, whereas Offer::live remembers what it held on arrival.
// leftQueue() compares the two to tell opened from put away.
QObject *StrangerOffers::heldObject(const Offer &offer) const
{
    if (const auto *file = qobject_cast<const FileEvent *>(offer.event.data())) {
        if (IncomingTransfer *offer = file->incomingTransfer())
            return offer;
        return file->fileTransfer();
    }
    return state.calls ? state.calls->heldCall(offer.event.data()) : nullptr;
}

void StrangerOffers::declineToSender(const Offer &offer)
{
    KivEvent *event = offer.event.data();
    if (auto *file = qobject_cast<FileEvent *>(event)) {
        if (IncomingTransfer *offer = file->incomingTransfer())
            offer->reject();
        if (XMPP::FileTransfer *transfer = file->takeFileTransfer()) {
            transfer->cancel();
            transfer->deleteLater();
        }
    } else if (state.calls && state.calls->isCallEvent(event)) {
        // Nothing is rejected when the event no longer has a call to give.
        if (QObject *call = state.calls->takeCall(event))
            state.calls->rejectCall(call);
    } else if (auto *invitation = qobject_cast<SxeEvent *>(event)) {
        emit whiteboardInvitationDeclined(invitation->id());
    }
}

void StrangerOffers::dropFromQueue(const Offer &offer)
{
    // Waiting offers were never queued and need no clean-up here.
    if (!offer.given || !isQueued(offer))
        return;
    state.eventQueue->dequeue(offer.event);
    emit offerLeftQueue();
    if (UserListItem *item = roster.find(offer.event->jid()))
        roster.notifyContactUpdate(*item, QString(), false);
}

void StrangerOffers::review()
{
    reviewPending = false;
    for (int row = int(offers.size()) - 1; row >= 0; --row) {
        // A copy, because removing the row would leave a reference dangling before dropFromQueue()
        // uses it.
        const Offer offer = offers.at(row);
        if (offer.ended) {
            removeRow(row);
            dropFromQueue(offer);
        } else if (offer.given && !isQueued(offer)) {
            // Routing never queued it.
            leftQueue(row);
        }
    }
    // A whiteboard invitation opened from its event has been taken already: turning it
    // down then changes nothing.
    const QList<Offer> declined = std::exchange(putAway, {});
    for (const Offer &offer : declined)
        declineToSender(offer);
    opened.removeIf([](const QPointer<QObject> &live) { return live.isNull(); });
    int own = withOwnEventNow();
    // Goes from the oldest row on. With one place taken out of three, the first two waiting offers
    // get their events and the rest keep waiting.
    for (Offer &offer : offers) {
        if (own >= queuedAtMost)
            break;
        if (offer.given)
            continue;
        offer.given = true;
        // Set here at once, unlike in admit(), so that a later absence from the queue counts as
        // having left it.
        offer.queued = true;
        ++own;
        // Quietly, like an event read back from the queue file: it is no news, and a
        // window of its own is what the list spares the user.
        emit ownEventGiven(offer.event);
    }
}

int StrangerOffers::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(offers.size());
}

int StrangerOffers::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StrangerOffers::data(const QModelIndex &index, int role) const
{
    // The tooltip gives the full address with its resource, the From column just the bare one.
    if (!index.isValid() || index.row() >= offers.size())
        return QVariant();
    const Offer &offer = offers.at(index.row());
    if (role == IdRole)
        return offer.id;
    if (role == Qt::ToolTipRole)
        return offer.event->from().full();
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case FromColumn:
        return offer.event->from().bare();
    case OfferColumn:
        return offer.summary;
    case TimeColumn:
        return QLocale().toString(offer.event->timeStamp(), QLocale::ShortFormat);
    default:
        return QVariant();
    }
}

QVariant StrangerOffers::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case FromColumn:
        return tr("From");
    case OfferColumn:
        return tr("Offer");
    case TimeColumn:
        return tr("Received");
    default:
        return QVariant();
    }
}
