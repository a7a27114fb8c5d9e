/*
 * Collects subscription requests from senders outside the roster, one per bare address, and shows
 * them as a table. Three containers work together: requests holds the data by bare address, order
 * gives the rows, and given remembers which requests have had an event of their own. admit()
 * stores a request and says whether its event is to be routed; refill() later gives events to
 * those still waiting. Answers leave through signals, singly or in batches, and answered() removes
 * a request that was settled one at a time.
 */
#include "strangerrequests.h"

#include "accountroster.h"
#include "accountstate.h"
#include "eventqueue.h"
#include "kivoptions.h"
#include "openwindows.h"

#include <QtCore/QLocale>
#include <QtCore/QLoggingCategory>
#include <QtCore/QTimer>

Q_LOGGING_CATEGORY(lcStrangers, "kivora.accounts.strangers")

namespace {

const QString subscribeKind = QStringLiteral("subscribe");

} // namespace

StrangerRequests::StrangerRequests(AccountState &state, AccountRoster &roster, KivAccount *owner, QObject *parent)
    : QAbstractTableModel(parent)
    , state(state)
    , roster(roster)
    , owner(owner)
{
}

StrangerRequests::~StrangerRequests() = default;

bool StrangerRequests::contains(const XMPP::Jid &jid) const
{
    return requests.contains(jid.bare());
}

QList<XMPP::Jid> StrangerRequests::jids() const
{
    QList<XMPP::Jid> all;
    all.reserve(order.size());
    for (const QString &bare : order)
        all.append(requests.value(bare).jid);
    return all;
}

// An unknown address gives an empty nickname.
QString StrangerRequests::nickOf(const XMPP::Jid &jid) const
{
    return requests.value(jid.bare()).nick;
}

bool StrangerRequests::waitsHere(const KivEvent::Ptr &event, bool fromQueueFile) const
{
    const auto *auth = qobject_cast<const AuthEvent *>(event.data());
    if (!auth || auth->authType() != subscribeKind)
        return false;
    // With automatic authorization on, a fresh request is not held here. One read back from the
    // queue file is held regardless of the option.
    if (!fromQueueFile
        && KivOptions::instance()
               ->getOption(QStringLiteral("options.subscriptions.automatically-allow-authorization"), false)
               .toBool())
        return false;
    const UserListItem *item = roster.find(event->jid());
    return !item || !item->inList();
}

// Expects an event that waitsHere() accepted, as the cast to AuthEvent is unchecked.
bool StrangerRequests::admit(const KivEvent::Ptr &event)
{
    const auto *auth = static_cast<const AuthEvent *>(event.data());
    const QString bare = event->jid().bare();
    // A repeated request keeps the first one's row, nickname and time, but may still be given an
    // event below.
    if (!requests.contains(bare)) {
        if (order.size() >= keptAtMost) {
            if (!dropReported) {
                qCWarning(lcStrangers,
                    "more than %d subscription requests from outside the roster; the rest wait "
                    "on the server",
                    keptAtMost);
                dropReported = true;
            }
            return false;
        }
        Request request { event->jid(), event->from(), auth->nick(), event->timeStamp() };
        if (!request.time.isValid())
            request.time = QDateTime::currentDateTime();
        beginInsertRows(QModelIndex(), int(order.size()), int(order.size()));
        order.append(bare);
        requests.insert(bare, request);
        endInsertRows();
    }
    const QSet<QString> own = withOwnEventNow();
    // One event in sight per address is enough, so a repeat is not routed beside it.
    if (own.contains(bare) || own.size() >= queuedAtMost)
        return false;
    given.insert(bare);
    return true;
}

void StrangerRequests::answered(const XMPP::Jid &jid, bool granted)
{
    const QString bare = jid.bare();
    const auto it = requests.constFind(bare);
    if (it == requests.cend())
        return;
    // The history entry has to come before the erase, which invalidates the iterator.
    if (granted)
        emit historyEntryWanted(it->from, eventFor(*it), HistoryContactType::RosterContact);
    requests.erase(it);
    given.remove(bare);
    const int row = int(order.indexOf(bare));
    beginRemoveRows(QModelIndex(), row, row);
    order.removeAt(row);
    endRemoveRows();
}

// A single answer just emits its signal; the row stays until answered() is called for it, which
// also writes the history. With several, the requests are removed here, so a later answered()
// finds nothing and returns, and sendAnswers() writes the history instead.
void StrangerRequests::answer(const QList<XMPP::Jid> &jids, bool grant)
{
    if (jids.size() == 1) {
        if (grant)
            emit grantRequested(jids.first(), nickOf(jids.first()));
        else
            emit denyRequested(jids.first());
        return;
    }
    // The rows go at once, in one reset; the answers follow a batch per turn of the
    // event loop, so that thousands of them do not hold up the windows.
    beginResetModel();
    for (const XMPP::Jid &jid : jids) {
        const QString bare = jid.bare();
        const auto it = requests.constFind(bare);
        // Skips unknown addresses and the second of two equal ones.
        if (it == requests.cend())
            continue;
        unsent.append({ *it, grant });
        requests.erase(it);
        given.remove(bare);
    }
    // Brings the rows back in step with requests in one pass instead of searching the list for
    // each address.
    order.removeIf([this](const QString &bare) { return !requests.contains(bare); });
    endResetModel();
    // sendPending stays true while a chain of batches runs, so answers added meanwhile join it
    // without starting a second timer.
    if (!unsent.isEmpty() && !sendPending) {
        sendPending = true;
        QTimer::singleShot(0, this, &StrangerRequests::sendAnswers);
    }
}

void StrangerRequests::sendAnswers()
{
    const int batch = 200;
    for (int i = 0; i < batch && !unsent.isEmpty(); ++i) {
        // Taken off the list before the signals go out, so a receiver that adds further answers
        // does not disturb this one.
        const Answer answer = unsent.takeFirst();
        if (answer.grant) {
            emit grantRequested(answer.request.jid, answer.request.nick);
            emit historyEntryWanted(answer.request.from, eventFor(answer.request), HistoryContactType::RosterContact);
        } else {
            emit denyRequested(answer.request.jid);
        }
    }
    // 450 answers take three turns: 200, 200 and 50.
    if (unsent.isEmpty())
        sendPending = false;
    else
        QTimer::singleShot(0, this, &StrangerRequests::sendAnswers);
}

void StrangerRequests::answerAll(bool grant)
{
    answer(jids(), grant);
}

void StrangerRequests::scheduleRefill()
{
    if (refillPending || order.size() <= queuedAtMost)
        return;
    refillPending = true;
    QTimer::singleShot(0, this, &StrangerRequests::refill);
}

// Gives the requests in sight: those in given whose event is still queued or has a window open. An
// address in given but not in this result had its event and lost it unanswered.
QSet<QString> StrangerRequests::withOwnEventNow() const
{
    QSet<QString> own;
    if (given.isEmpty())
        return own;
    if (state.eventQueue) {
        for (const KivEvent::Ptr &event : state.eventQueue->eventsOfKind(KivEvent::Auth)) {
            const QString bare = event->jid().bare();
            // Auth events of other types from the same address do not count.
            if (given.contains(bare) && static_cast<const AuthEvent *>(event.data())->authType() == subscribeKind)
                own.insert(bare);
        }
    }
    // A request read into its window has left the queue but is still in sight.
    if (OpenWindows *windows = state.openWindows()) {
        for (const QString &bare : given) {
            if (!own.contains(bare) && windows->eventWindow(owner, XMPP::Jid(bare)))
                own.insert(bare);
        }
    }
    return own;
}

void StrangerRequests::refill()
{
    refillPending = false;
    const QSet<QString> own = withOwnEventNow();
    int count = int(own.size());
    for (const QString &bare : std::as_const(order)) {
        if (count >= queuedAtMost)
            return;
        // Requests that already had an event are passed over, so one the user put away does not
        // return while others wait for their first.
        if (!given.contains(bare)) {
            giveOwnEvent(requests.value(bare));
            ++count;
        }
    }
    // Every request had its turn: the oldest comes back, so the list stays in reach.
    if (count == 0 && !order.isEmpty())
        giveOwnEvent(requests.value(order.first()));
}

void StrangerRequests::giveOwnEvent(const Request &request)
{
    // Recorded before the signal, so that withOwnEventNow() recognizes the event once it is
    // queued.
    given.insert(request.jid.bare());
    // Quietly, like an event read back from the queue file: it is no news, and a window
    // of its own is what the list spares the user.
    emit ownEventGiven(eventFor(request));
}

// Builds a new event at each call, as only the request's data is kept. It carries the original
// time, so the queue and the history show when the request came, not when this ran.
KivEvent::Ptr StrangerRequests::eventFor(const Request &request) const
{
    auto *event = new AuthEvent(request.from, subscribeKind, owner);
    event->setJid(request.jid);
    event->setNick(request.nick);
    event->setTimeStamp(request.time);
    return KivEvent::Ptr(event);
}

int StrangerRequests::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(order.size());
}

int StrangerRequests::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant StrangerRequests::data(const QModelIndex &index, int role) const
{
    // A row whose request was just erased, as happens within answered(), gives empty data instead
    // of failing.
    const auto it
        = index.isValid() && index.row() < order.size() ? requests.constFind(order.at(index.row())) : requests.cend();
    if (it == requests.cend())
        return QVariant();
    const Request &request = *it;
    if (role == JidRole)
        return QVariant::fromValue(request.jid);
    if (role == Qt::ToolTipRole)
        return request.from.full();
    if (role != Qt::DisplayRole)
        return QVariant();
    switch (index.column()) {
    case AddressColumn:
        return request.jid.full();
    case NickColumn:
        return request.nick;
    case TimeColumn:
        return QLocale().toString(request.time, QLocale::ShortFormat);
    default:
        return QVariant();
    }
}

QVariant StrangerRequests::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QVariant();
    switch (section) {
    case AddressColumn:
        return tr("Address");
    case NickColumn:
        return tr("Nickname");
    case TimeColumn:
        return tr("Received");
    default:
        return QVariant();
    }
}
