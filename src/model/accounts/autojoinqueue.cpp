/*
 * Joins bookmarked rooms automatically, at most MaxInFlight at a time, and asks the user first
 * when a batch exceeds AskAbove. Accepted rooms pass from add, directly or through ask, into the
 * queue; startNext begins joins, and joinEnded frees a slot and schedules the next turn. The set
 * known holds the bare JIDs being handled, so a room is not taken twice and must leave the set
 * when it is done or refused.
 */
#include "autojoinqueue.h"

#include "accountgroupchat.h"
#include "accountmessages.h"
#include "accountstate.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QTimer>

AutoJoinQueue::AutoJoinQueue(AccountState &state, AccountGroupChat &groupChat, QObject *parent)
    : QObject(parent)
    , state(state)
    , groupChat(groupChat)
{
    connect(&groupChat, &AccountGroupChat::automaticJoinEnded, this, &AutoJoinQueue::joinEnded);
}

AutoJoinQueue::~AutoJoinQueue() = default;

void AutoJoinQueue::add(const QList<ConferenceBookmark> &bookmarks)
{
    QList<ConferenceBookmark> fresh;
    for (const ConferenceBookmark &bookmark : bookmarks) {
        const QString room = bookmark.jid().bare();
        if (room.isEmpty() || known.contains(room))
            continue;
        known.insert(room);
        fresh.append(bookmark);
    }
    if (fresh.isEmpty())
        return;
    // Rooms that arrive while the question is open join the held ones, and the answer then covers
    // them too.
    if (asking) {
        held += fresh;
        return;
    }
    if (fresh.size() <= AskAbove) {
        enqueue(fresh);
        return;
    }
    held = fresh;
    ask();
}

void AutoJoinQueue::ask()
{
    AccountMessages *messages = state.messages();
    const int count = int(held.size());
    // Without anyone to ask, as many as are joined without asking.
    if (!messages) {
        const QList<ConferenceBookmark> first = held.mid(0, AskAbove);
        // Rooms left out are forgotten, so that a later add can take them again.
        for (qsizetype i = AskAbove; i < held.size(); ++i)
            known.remove(held.at(i).jid().bare());
        held.clear();
        enqueue(first);
        return;
    }
    asking = true;
    // The answer can come after clear(), when held may belong to a new batch. The number
    // remembered here no longer matches then, and the answer is dropped.
    const int asked = generation;
    const QStringList choices { tr("Join All"), tr("Join the First %1").arg(AskAbove), tr("Join None") };
    messages->choose(state.messagePrefix() + tr("Join Rooms"),
        state.messagePrefix()
            + tr("%1 rooms are marked to be joined automatically. Joining them all takes a while and a window each.")
                  .arg(count),
        choices, 1, this, [this, asked](int choice) {
            if (asked != generation)
                return;
            asking = false;
            QList<ConferenceBookmark> taken;
            if (choice == 0)
                taken = held;
            else if (choice == 1)
                taken = held.mid(0, AskAbove);
            for (qsizetype i = taken.size(); i < held.size(); ++i)
                known.remove(held.at(i).jid().bare());
            held.clear();
            enqueue(taken);
        });
}

void AutoJoinQueue::enqueue(const QList<ConferenceBookmark> &bookmarks)
{
    queue += bookmarks;
    startNext();
}

void AutoJoinQueue::startNext()
{
    while (inFlight.size() < MaxInFlight && !queue.isEmpty()) {
        const ConferenceBookmark bookmark = queue.takeFirst();
        const QString room = bookmark.jid().bare();
        // A join that does not start takes no slot and is not counted as a failure.
        if (!groupChat.joinAutomatically(bookmark)) {
            known.remove(room);
            continue;
        }
        auto *timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this,
            [this, room] { joinEnded(XMPP::Jid(room), false, tr("The room did not answer.")); });
        timer->start(joinTimeoutMs);
        inFlight.insert(room, timer);
    }
    // Failures are reported once the whole queue has drained, in one message instead of one for
    // each room.
    if (queue.isEmpty() && inFlight.isEmpty())
        tellFailures();
}

void AutoJoinQueue::joinEnded(const XMPP::Jid &room, bool joined, const QString &error)
{
    const QString bare = room.bare();
    // Whichever comes first, the room's answer or the timeout, takes the timer out; the later one
    // finds null and is ignored, as are joins not started here.
    QTimer *timer = inFlight.take(bare);
    if (!timer)
        return;
    // Deleted later because this may run from the timer's own timeout signal.
    timer->deleteLater();
    known.remove(bare);
    if (!joined) {
        ++failureCount;
        if (failures.size() < MaxFailuresNamed)
            failures += error.isEmpty() ? bare : tr("%1: %2").arg(bare, error);
    }
    // The next join starts on a later turn: the window of this one was made in this one.
    QTimer::singleShot(0, this, &AutoJoinQueue::startNext);
}

void AutoJoinQueue::tellFailures()
{
    if (failureCount == 0)
        return;
    QString text = tr("%n room(s) marked to be joined automatically could not be joined:", nullptr, failureCount);
    text += QLatin1Char('\n') + failures.join(QLatin1Char('\n'));
    // The count goes on after the list of names is full: 7 failures with 5 named add "and 2 more."
    if (failureCount > failures.size())
        text += QLatin1Char('\n') + tr("and %n more.", nullptr, failureCount - int(failures.size()));
    failures.clear();
    failureCount = 0;
    state.showMessage(AccountMessageKind::Warning, tr("Join Rooms"), text);
}

// Deleting the timers keeps old timeouts from firing, and a startNext already scheduled finds
// nothing to join or report.
void AutoJoinQueue::clear()
{
    ++generation;
    asking = false;
    queue.clear();
    held.clear();
    known.clear();
    qDeleteAll(inFlight);
    inFlight.clear();
    failures.clear();
    failureCount = 0;
}
