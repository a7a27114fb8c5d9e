/*
 * Turns the signals of a room and its session into log entries. The constructor connects them, and
 * each handler words its event as the settings ask, then passes an entry to dispatch; reactions,
 * retractions and status changes go straight to the log view instead. The connecting flag, raised
 * by startConnecting() and dropped by a timer, holds back joins, role changes, status changes and
 * plain departures, while removals and system messages are still told.
 */
#include "roomloglines.h"

#include "chatview.h"
#include "mucmanager.h"
#include "roomlogsettings.h"
#include "roomsession.h"
#include "statustype.h"
#include "timelinepresenter.h"

#include <QtCore/QTimer>

namespace {

// The nick, with the real JID where the room shows it.
QString displayText(const QString &nick, const XMPP::Jid &real)
{
    // The two-argument arg() fills both places in one pass, so a nick that itself holds "%2" stays
    // as it is.
    return real.isEmpty() ? nick : QStringLiteral("%1 (%2)").arg(nick, real.full());
}

} // namespace

// The texts keep their places open for reportRemoval(): ownByActor takes the actor as %1, others
// takes the nick as %1, and othersByActor takes the nick as %1 and the actor as %2. A reason that
// is not listed gives five empty strings.
RoomLogLines::RemovalTexts RoomLogLines::removalTexts(Room::LeaveReason reason)
{
    switch (reason) {
    case Room::Banned:
        return { tr("Banned"), tr("You have been banned from the room"), tr("You have been banned from the room by %1"),
            tr("%1 has been banned"), tr("%1 has been banned by %2") };
    case Room::RemovedTechnical:
        return { tr("Removed"), tr("You have been removed from the room due to technical problem"),
            tr("You have been removed from the room by %1 due to technical problem"),
            tr("%1 has been removed from the room due to technical problem"),
            tr("%1 has been removed from the room by %2 due to technical problem") };
    case Room::Kicked:
        return { tr("Kicked"), tr("You have been kicked from the room"), tr("You have been kicked from the room by %1"),
            tr("%1 has been kicked"), tr("%1 has been kicked by %2") };
    case Room::RemovedByAffiliation:
        return { tr("Removed"), tr("You have been removed from the room due to an affiliation change"),
            tr("You have been removed from the room by %1 due to an affiliation change"),
            tr("%1 has been removed from the room due to an affilliation change"),
            tr("%1 has been removed from the room by %2 due to an affilliation change") };
    case Room::RemovedMembersOnly:
        return { tr("Removed"), tr("You have been removed from the room because the room was made members only"),
            tr("You have been removed from the room by %1 because the room was made members only"),
            tr("%1 has been removed from the room because the room was made members-only"),
            tr("%1 has been removed from the room by %2 because the room was made members-only") };
    }
    return {};
}

// occupantLeft() looks only at the reasons in this list, so a new reason needs an entry here as
// well as its texts in removalTexts().
const QList<Room::LeaveReason> &RoomLogLines::removalOrder()
{
    static const QList<Room::LeaveReason> order { Room::Banned, Room::RemovedTechnical, Room::Kicked,
        Room::RemovedByAffiliation, Room::RemovedMembersOnly };
    return order;
}

// The log, the presenter and the settings are kept as plain pointers and must stay valid for as
// long as the room can send signals.
RoomLogLines::RoomLogLines(Room *room, ChatView *log, TimelinePresenter *presenter, const RoomLogSettings *settings,
    Dispatch dispatch, QObject *parent)
    : QObject(parent)
    , room(room)
    , log(log)
    , presenter(presenter)
    , settings(settings)
    , dispatch(std::move(dispatch))
{
    // In this body the plain names log and dispatch mean the parameters, and dispatch has already
    // been moved from. The lambdas therefore use this->log or go through member functions.
    connect(room, &Room::joinStateChanged, this, &RoomLogLines::joinStateChanged);
    connect(room, &Room::nickRefused, this,
        [this] { appendSystemMessage(tr("Please choose a different nickname"), false); });
    connect(room, &Room::presenceError, this,
        [this](int code) { appendSystemMessage(tr("An error occurred (errorcode: %1)").arg(code), false); });
    connect(room, &Room::created, this, [this] { appendSystemMessage(tr("New room created"), false); });
    connect(room, &Room::occupantJoined, this, &RoomLogLines::occupantJoined);
    connect(room, &Room::occupantRoleChanged, this, &RoomLogLines::occupantRoleChanged);
    connect(room, &Room::occupantStatusChanged, this, &RoomLogLines::occupantStatusChanged);
    connect(room, &Room::occupantLeft, this, &RoomLogLines::occupantLeft);
    connect(room, &Room::roomDestroyed, this, &RoomLogLines::roomDestroyed);
    connect(room, &Room::subjectSet, this, &RoomLogLines::subjectSet);
    connect(room, &Room::noticeReceived, this, &RoomLogLines::noticeReceived);
    // Reactions and retractions change lines already shown: they move no read marker.
    connect(room, &Room::reactionsReceived, this, [this](const QString &nick, const XMPP::Reactions &reactions) {
        this->log->displayEntry(ChatViewEntry::reactions(nick, reactions, reactions.reactions));
    });
    connect(room, &Room::messageRetracted, this,
        [this](const QString &shownId) { this->log->displayEntry(ChatViewEntry::retraction(shownId)); });
    connect(room, &Room::messageAdded, this, &RoomLogLines::appendMessage);
    followSession();
}

// Follows the session that the room has at this moment, and does nothing if there is none.
void RoomLogLines::followSession()
{
    RoomSession *session = room->session();
    if (!session)
        return;
    connect(session, &RoomSession::rejoining, this, [this] { appendSystemMessage(tr("Reconnecting..."), true); });
    connect(session, &RoomSession::rejoinRefused, this,
        [this] { appendSystemMessage(tr("Error: You are in or joining this room already!"), true); });
    connect(session, &RoomSession::reconnected, this, [this] {
        // Raised before the line is written, so the presences that follow the reconnect already
        // find the flag set.
        startConnecting();
        appendSystemMessage(tr("Connected."), true);
    });
    connect(session, &RoomSession::joinFailed, this, [this](bool whileRejoining, const QString &text) {
        appendSystemMessage(whileRejoining ? tr("Unable to join groupchat.    Reason: %1").arg(text)
                                           : tr("Unexpected groupchat error: %1").arg(text),
            true);
    });
    // The protocol's own words, as other clients print them.
    connect(session, &RoomSession::selfPingStarted, this,
        [this](const QString &id) { appendSystemMessage(QStringLiteral("Doing Status ping (id=%1)").arg(id), false); });
    connect(session, &RoomSession::selfPingFinished, this, &RoomLogLines::selfPingFinished);
}

void RoomLogLines::startConnecting()
{
    connecting = true;
    // The timer is tied to this object, so it does not fire once the object is gone.
    QTimer::singleShot(connectingDuration, this, &RoomLogLines::stopConnecting);
}

// A phase already under way gets another timer counted from now, so a shorter duration takes
// effect at once: 100 ms, set just after a 5000 ms phase began, ends it after 100 ms.
void RoomLogLines::setConnectingDuration(int msecs)
{
    connectingDuration = msecs;
    if (connecting)
        QTimer::singleShot(msecs, this, &RoomLogLines::stopConnecting);
}

// The alert argument is a request; the entry is flagged only if the settings use highlighting.
void RoomLogLines::appendSystemMessage(const QString &text, bool alert)
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(text, ChatViewEntry::System);
    if (alert && settings->usesHighlighting())
        entry.flags |= ChatViewEntry::Alert;
    dispatch(entry);
}

void RoomLogLines::appendMessage(const RoomMessage &message)
{
    const XMPP::Message &m = message.message;
    ChatViewEntry encryptionLine(ChatViewEntry::System);
    // Dispatched before the message, so that the line about encryption stands above the message it
    // belongs to.
    if (TimelinePresenter::noteEncryption(m, lastWasEncrypted, log, &encryptionLine))
        dispatch(encryptionLine);
    ChatViewEntry entry(ChatViewEntry::Message);
    // HTML that holds no text falls back to the plain body, which keeps the line from coming out
    // empty.
    if (m.containsHTML() && settings->rendersHtml() && !m.html().text().isEmpty())
        entry.setHtml(m.html().toString(QStringLiteral("span")));
    else
        entry.setPlainText(m.body());
    presenter->placeSharedMedia(m, entry);
    entry.messageId = message.id;
    entry.userId = m.from().full();
    // In a room the sender's address is the room's address with the nick as its resource.
    entry.nick = m.from().resource();
    // Taken as the message carries it; unlike in appendSystemMessage(), the highlighting setting
    // is not asked here.
    if (message.alert)
        entry.flags |= ChatViewEntry::Alert;
    if (message.own)
        entry.flags |= ChatViewEntry::Local;
    if (m.spooled())
        entry.flags |= ChatViewEntry::Spooled;
    entry.time = m.timeStamp();
    entry.replaceId = message.replaces;
    entry.flags.setFlag(ChatViewEntry::Encrypted, m.wasEncrypted());
    dispatch(entry);
    // Sent after the entry was handed on, and with the plain body even where HTML was shown.
    emit messageShown(m.body());
}

// Only leaving is told here; the steps of a rejoin are worded in followSession().
void RoomLogLines::joinStateChanged(Room::JoinState state)
{
    if (state == Room::Left)
        appendSystemMessage(tr("Disconnected."), true);
}

// An entry goes out for each arrival, even one that is to stay unsaid: that one has no text and
// carries the NoStatus and NoPartJoin flags.
void RoomLogLines::occupantJoined(const QString &nick, const XMPP::Status &status)
{
    const XMPP::MUCItem item = status.mucItem();
    // While connecting, a join needs both settings, the one for joins and the one for initial
    // joins.
    const bool shown = settings->showsJoins() && (!connecting || settings->showsInitialJoins());
    const bool showStatus = settings->showsStatusChanges();
    ChatViewEntry join;
    if (shown) {
        QString text = tr("%1 has joined the room");
        if (settings->showsRoleChanges()) {
            // arg() fills the lowest numbered place first. In "%2 has joined the room as %1" the
            // role takes %1 and leaves %2 for the nick; with role and affiliation, %3 is left. The
            // nick can thus be filled in by one common call below, and coming last, a "%1" inside
            // it is not taken for a place.
            const bool hasRole = item.role() != XMPP::MUCItem::NoRole && item.role() != XMPP::MUCItem::UnknownRole;
            const bool hasAffiliation = item.affiliation() != XMPP::MUCItem::NoAffiliation
                && item.affiliation() != XMPP::MUCItem::UnknownAffiliation;
            if (hasRole && !hasAffiliation)
                text = tr("%2 has joined the room as %1").arg(MUCManager::roleText(item.role(), true));
            else if (hasRole && hasAffiliation)
                text = tr("%3 has joined the room as %1 and %2")
                           .arg(MUCManager::roleText(item.role(), true),
                               MUCManager::affiliationText(item.affiliation(), true));
            else if (hasAffiliation)
                text = tr("%2 has joined the room as %1").arg(MUCManager::affiliationText(item.affiliation(), true));
        }
        // The real address is passed only if the presence has a MUC item; displayText() drops an
        // empty one.
        text = text.arg(displayText(nick, status.hasMUCItem() ? item.jid() : XMPP::Jid()));
        if (showStatus)
            text += tr(" and now is %1").arg(statusName(status.type()));
        join = ChatViewEntry::mucJoin(nick, status.type(), text, status.status(), status.priority());
        if (!showStatus)
            join.flags |= ChatViewEntry::NoStatus;
    } else {
        join = ChatViewEntry::mucJoin(nick, status.type(), QString(), status.status(), status.priority());
        join.flags |= ChatViewEntry::NoStatus | ChatViewEntry::NoPartJoin;
    }
    if (nick == room->ownNick())
        join.flags |= ChatViewEntry::Local;
    dispatch(join);
}

// Expects at least one of the two flags: without RoleChanged the change is taken to be one of
// affiliation. With both, the line names the role first and the affiliation second.
void RoomLogLines::occupantRoleChanged(const QString &nick, const XMPP::MUCItem &item, Room::RoleChanges changes)
{
    if (connecting || !settings->showsRoleChanges())
        return;
    QString line;
    if (!changes.testFlag(Room::RoleChanged))
        line = tr("%1 is now %2").arg(nick, MUCManager::affiliationText(item.affiliation(), true));
    else if (!changes.testFlag(Room::AffiliationChanged))
        line = tr("%1 is now %2").arg(nick, MUCManager::roleText(item.role(), true));
    else
        line = tr("%1 is now %2 and %3")
                   .arg(nick, MUCManager::roleText(item.role(), true),
                       MUCManager::affiliationText(item.affiliation(), true));
    if (!item.reason().isEmpty())
        line += tr(" (Reason: %1)").arg(item.reason());
    appendSystemMessage(line, false);
}

void RoomLogLines::occupantStatusChanged(const QString &nick, const XMPP::Status &status, const XMPP::Status &previous)
{
    if (connecting || !settings->showsStatusChanges())
        return;
    // A change of priority alone, such as from 5 to 10, gives a line only if the settings show
    // priorities.
    if (status.status() != previous.status() || status.show() != previous.show()
        || (settings->showsStatusPriority() && status.priority() != previous.priority()))
        // A status line is no news: it moves no read marker and flashes nothing.
        log->displayEntry(ChatViewEntry::statusChange(nick, status.type(), status.status(), status.priority()));
}

// Several reasons can be set at once, and each is told in the order of removalOrder(): a departure
// flagged as both Kicked and Banned gives the ban line first. After that comes one more entry,
// either a readable one for a nick change or a plain leave, or a silent one.
void RoomLogLines::occupantLeft(const QString &nick, const Room::Departure &departure)
{
    for (Room::LeaveReason reason : removalOrder()) {
        if (departure.removals.testFlag(reason))
            reportRemoval(nick, reason, departure);
    }
    // Someone who was removed gets no "has left" line, since the wording of removals belongs to
    // reportRemoval().
    if (!connecting && !departure.removals && settings->showsJoins()) {
        if (departure.nickChanged) {
            dispatch(ChatViewEntry::nickChange(nick, departure.newNick));
        } else {
            QString line = tr("%1 has left the room").arg(displayText(nick, departure.realJid));
            if (!departure.status.isEmpty())
                line += QStringLiteral(" (%1)").arg(departure.status);
            dispatch(ChatViewEntry::mucPart(nick, line, departure.status));
        }
        return;
    }
    // Carries the nick of the one who went, but no text.
    ChatViewEntry part = ChatViewEntry::mucPart(nick, QString(), QString());
    part.flags |= ChatViewEntry::NoPartJoin;
    dispatch(part);
}

// Chooses among four wordings by whether the occupant is us and whether the actor is known: a kick
// of "bob" by "eve" reads "bob has been kicked by eve". The connecting flag is not asked, so
// removals are told during a join too.
void RoomLogLines::reportRemoval(const QString &nick, Room::LeaveReason reason, const Room::Departure &departure)
{
    const bool own = nick == room->ownNick();
    // Others lost for a technical problem are no news unless asked for.
    if (reason == Room::RemovedTechnical && !own && !settings->showsTechnicalKicks())
        return;
    const RemovalTexts texts = removalTexts(reason);
    const QString actor = departure.actor.name();
    QString line;
    if (own)
        line = actor.isEmpty() ? texts.own : texts.ownByActor.arg(actor);
    else if (actor.isEmpty())
        line = texts.others.arg(displayText(nick, departure.realJid));
    else
        line = texts.othersByActor.arg(displayText(nick, departure.realJid), actor);
    if (!departure.reason.isEmpty())
        line += QStringLiteral(" (%1)").arg(departure.reason);
    appendSystemMessage(line, false);
}

// The venue that comes with the signal is not mentioned in the line.
void RoomLogLines::roomDestroyed(const XMPP::Jid &, const QString &reason)
{
    QString line = tr("This room has been destroyed.");
    if (!reason.isEmpty())
        line += QLatin1Char(' ') + tr("Reason: %1").arg(reason);
    appendSystemMessage(line, false);
}

// For the nick "bob" an empty subject gives "bob has unset the topic", any other "bob has set the
// topic to". The translated parts begin with a space because the nick is put directly before them.
void RoomLogLines::subjectSet(
    const QString &subject, const QString &nick, const QString &roomWords, const QDateTime &time)
{
    QString userText;
    // isNull() and not isEmpty(): words that are empty but present are used as they are, and only
    // absent ones get the default text.
    if (nick.isEmpty())
        userText = roomWords.isNull() ? tr("The topic has been set to") : roomWords;
    else
        userText = nick + (subject.isEmpty() ? tr(" has unset the topic") : tr(" has set the topic to"));
    ChatViewEntry entry = ChatViewEntry::subject(subject, userText);
    entry.time = time;
    dispatch(entry);
}

// Builds its entry itself because appendSystemMessage() takes no time, and the notice has its own.
void RoomLogLines::noticeReceived(const QString &text, const QDateTime &time)
{
    ChatViewEntry entry = ChatViewEntry::fromPlainText(text, ChatViewEntry::System);
    entry.time = time;
    dispatch(entry);
}

// The id lets a reader match this line to its "Doing Status ping" line when several pings overlap.
void RoomLogLines::selfPingFinished(const QString &id, StatusPingTask::Result result)
{
    appendSystemMessage(
        QStringLiteral("Done Status ping (id=%1) ").arg(id) + StatusPingTask::resultName(result), false);
}
