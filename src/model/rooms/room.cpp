#include "room.h"

#include "mucdestroy.h"
#include "roomlogsettings.h"
#include "roomview.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QSet>

#include <algorithm>

Q_LOGGING_CATEGORY(lcRoom, "kivora.rooms.room")

Room::Room(const XMPP::Jid &jid, const QString &nick, const RoomLogSettings *settings, QObject *parent)
    : QObject(parent)
    , roomJid(jid.bare())
    , nick(nick)
    , previousNick(nick)
    , settings(settings)
    , shown(roomJid)
{
}

void Room::setOwnNick(const QString &nick)
{
    if (nick == this->nick)
        return;
    this->nick = nick;
    emit ownNickChanged(nick);
}

void Room::requestOwnNick(const QString &nick)
{
    previousNick = this->nick;
    setOwnNick(nick);
}

void Room::resetOwnNick(const QString &nick)
{
    previousNick = nick;
    setOwnNick(nick);
}

void Room::clearView(RoomView *view)
{
    if (view_ == view)
        view_ = nullptr;
}

bool Room::inSight() const
{
    return view_ && view_->showsRoomInSight();
}

void Room::setState(JoinState next)
{
    if (next == state)
        return;
    state = next;
    emit joinStateChanged(state);
}

void Room::setJoining()
{
    lastErrorCode = 0;
    lastErrorText.clear();
    setState(Joining);
}

void Room::setJoined()
{
    // Those listed from an earlier stay are not known to be in any more.
    if (state == Joining)
        clearOccupants();
    setState(Joined);
}

void Room::setLeft()
{
    setState(Left);
}

void Room::setJoinError(int code, const QString &text)
{
    lastErrorCode = code;
    lastErrorText = text;
    setState(Error);
    emit joinFailed(code, text);
}

void Room::clearOccupants()
{
    if (occupants.isEmpty())
        return;
    occupants.clear();
    emit occupantsCleared();
}

void Room::applyPresence(const QString &nick, const XMPP::Status &status)
{
    const QList<int> codes = status.mucStatusCodes();
    if (nick.isEmpty()) {
        // From then on the picture the room's information names counts no more.
        avatarInPresence = true;
        if (codes.contains(100))
            nonAnonymous = true;
        emit avatarAnnounced(roomJid, status);
        return;
    }
    seen.insert(nick, status);
    // A refused nick change or a failed join names no occupant who came or went.
    if (status.hasError()) {
        if (status.errorCode() == 409) {
            emit nickRefused();
            setOwnNick(previousNick);
        } else {
            emit presenceError(status.errorCode());
        }
        return;
    }

    const bool own = nick == this->nick;
    const XMPP::MUCItem item = status.mucItem();
    if (own)
        emit ownPresenceArrived(status);
    const auto listed = occupants.constFind(nick);
    if (status.isAvailable()) {
        if (codes.contains(201))
            emit created();
        if (listed != occupants.constEnd()) {
            const XMPP::Status previous = listed->status;
            const XMPP::MUCItem old = previous.mucItem();
            RoleChanges changes;
            // A presence without a role keeps the one there was.
            if (item.role() != old.role() && item.role() != XMPP::MUCItem::NoRole)
                changes |= RoleChanged;
            if (item.affiliation() != old.affiliation())
                changes |= AffiliationChanged;
            if (changes)
                emit occupantRoleChanged(nick, item, changes);
            if (status.status() != previous.status() || status.show() != previous.show()
                || status.priority() != previous.priority())
                emit occupantStatusChanged(nick, status, previous);
        } else {
            emit occupantJoined(nick, status);
        }
    } else {
        if (status.hasMUCDestroy()) {
            const XMPP::MUCDestroy destroy = status.mucDestroy();
            emit roomDestroyed(destroy.jid(), destroy.reason());
            emit forcedOut();
        }
        Departure departure;
        if (codes.contains(301))
            departure.removals |= Banned;
        if (codes.contains(333))
            departure.removals |= RemovedTechnical;
        else if (codes.contains(307))
            departure.removals |= Kicked;
        if (codes.contains(321))
            departure.removals |= RemovedByAffiliation;
        if (codes.contains(322))
            departure.removals |= RemovedMembersOnly;
        departure.actor = { item.actorNick(), item.actor() };
        departure.reason = item.reason();
        departure.status = status.status();
        departure.nickChanged = codes.contains(303);
        departure.newNick = item.nick();
        const XMPP::Status &known = listed != occupants.constEnd() ? listed->status : status;
        departure.realJid = known.hasMUCItem() ? known.mucItem().jid() : XMPP::Jid();
        // Told before the reason, as the session leaves the room first.
        if (own && departure.removals)
            emit forcedOut();
        emit occupantLeft(nick, departure);
    }

    if (status.caps().isValid()) {
        const bool real = nonAnonymous && !item.jid().isEmpty();
        emit capsAnnounced(real ? item.jid() : roomJid.withResource(nick), status.caps());
    }
    emit avatarAnnounced(roomJid.withResource(nick), status);
    updateOccupants(nick, status);
}

void Room::updateOccupants(const QString &nick, const XMPP::Status &status)
{
    const auto listed = occupants.find(nick);
    if (status.isAvailable()) {
        if (listed == occupants.end()) {
            occupants.insert(nick, { nick, status });
            emit occupantAdded(nick);
        } else {
            const XMPP::Status previous = listed->status;
            listed->status = status;
            emit occupantChanged(nick, previous);
        }
        return;
    }
    if (listed == occupants.end())
        return;
    const QString newNick = status.mucItem().nick();
    if (status.mucStatusCodes().contains(303) && !newNick.isEmpty() && newNick != nick
        && !occupants.contains(newNick)) {
        // The occupant stays as it was, under its new nick, until its presence there comes.
        Occupant renamed = *listed;
        renamed.nick = newNick;
        XMPP::MUCItem item = renamed.status.mucItem();
        item.setNick(newNick);
        renamed.status.setMUCItem(item);
        occupants.erase(listed);
        occupants.insert(newNick, renamed);
        emit occupantRenamed(nick, newNick);
        return;
    }
    const XMPP::Status last = listed->status;
    occupants.erase(listed);
    emit occupantRemoved(nick, last);
    // Kicked, banned or the room destroyed: we are out.
    if (nick == this->nick)
        setLeft();
}

const Room::Occupant *Room::occupant(const QString &nick) const
{
    const auto found = occupants.constFind(nick);
    return found == occupants.constEnd() ? nullptr : &*found;
}

QStringList Room::occupantNicks() const
{
    QStringList nicks = occupants.keys();
    std::sort(nicks.begin(), nicks.end(),
        [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return nicks;
}

bool Room::hasRealJid(const XMPP::Jid &jid) const
{
    for (const Occupant &occupant : occupants) {
        const XMPP::Jid real = occupant.status.mucItem().jid();
        if (!real.isEmpty() && real.compare(jid, false))
            return true;
    }
    return false;
}

RoomTimeline::Sender Room::senderOf(const QString &nick) const
{
    const Occupant *sender = occupant(nick);
    return { nick, sender ? sender->status.mucItem().jid().bare() : QString() };
}

void Room::receive(const XMPP::Message &message)
{
    const XMPP::Message m = message.displayMessage();
    const QString nick = m.from().resource();
    setLastMessageHighlighted(false);

    // A later code wins.
    for (int code : m.mucStatusCodes()) {
        if (code == 100 || code == 172)
            nonAnonymous = true;
        else if (code == 173 || code == 174)
            nonAnonymous = false;
        if (code == 104)
            emit configurationChanged();
    }

    // A subject in none of the user's languages is no new subject; the message goes on as
    // any other, which shows nothing without a body.
    const QMap<QString, QString> subjectMap = m.subjectMap();
    if (subjectMap.isEmpty() || !m.isPureSubject()) {
        receiveLine(m);
        return;
    }
    subjectsByLanguage.clear();
    for (auto it = subjectMap.cbegin(); it != subjectMap.cend(); ++it)
        subjectsByLanguage.insert(LanguageManager::fromString(it.key()), it.value());
    const QList<LanguageManager::LangId> best = LanguageManager::bestMatches(
        QSet<LanguageManager::LangId>(subjectsByLanguage.keyBegin(), subjectsByLanguage.keyEnd()), true);
    if (best.isEmpty()) {
        receiveLine(m);
        return;
    }
    const QString topic = subjectsByLanguage.value(best.first());
    if (topic == currentSubject)
        return;
    setSubject(topic);
    QString roomWords;
    if (nick.isEmpty()) {
        const int at = int(m.body().indexOf(topic));
        if (at >= 1)
            roomWords = m.body().left(at).remove(QStringLiteral(": "));
    }
    noteMessageTime(m.timeStamp());
    emit subjectSet(topic, nick, roomWords, m.timeStamp());
}

void Room::receiveLine(const XMPP::Message &m)
{
    const QString nick = m.from().resource();
    const XMPP::Reactions reactions = m.reactions();
    if (!reactions.targetId.isEmpty()) {
        emit reactionsReceived(nick, reactions);
        return;
    }
    const QString retracted = m.retraction();
    if (!retracted.isEmpty()) {
        // The room itself moderates; anyone else may take back only what they sent.
        const QString shownId
            = nick.isEmpty() ? shown.shownByStanzaId(retracted) : shown.shownMessageOf(retracted, senderOf(nick));
        if (!shownId.isEmpty())
            emit messageRetracted(shownId);
        else
            qCWarning(lcRoom) << "dropped a retraction of" << retracted << "by" << m.from().full()
                              << "who did not send it";
        return;
    }
    const QString body = m.body();
    if (body.isEmpty())
        return;
    const bool ownMessage = nick == this->nick;
    const bool highlighting = usesHighlighting();
    const bool named = highlights(nick, body, highlighting && settings ? settings->highlightWords() : QStringList());
    if (!this->nick.isEmpty() && body.startsWith(this->nick))
        referrer = nick;
    setLastMessageHighlighted(named);
    const bool sight = inSight();
    if (ownMessage) {
        if (!m.spooled())
            emit soundRequested(OwnMessageSound);
    } else {
        // The room's history is read, not heard, even where it names the user.
        const bool everyMessage = settings && settings->soundsEveryMessage();
        if (!m.spooled() && (named || (everyMessage && !nick.isEmpty())))
            emit soundRequested(MessageSound);
        emit messageReceived(m, sight);
    }
    if (nick.isEmpty()) {
        emit noticeReceived(body, m.timeStamp());
        return;
    }
    const RoomMessage line = recordMessage(m, named && highlighting);
    emit messageAdded(line);
    if (!sight && !line.own)
        addUnread(line.alert);
}

RoomMessage Room::recordMessage(const XMPP::Message &message, bool alert)
{
    RoomMessage line;
    line.message = message.displayMessage();
    const QString nick = line.message.from().resource();
    const RoomTimeline::Sender sender = senderOf(nick);
    line.id = shown.record(line.message, sender);
    line.alert = alert;
    line.own = nick == this->nick;
    line.replaces = line.message.replaceId();
    if (!line.replaces.isEmpty()) {
        // A correction replaces the sender's own message; one of someone else's id is new.
        const QString corrected = shown.shownMessageOf(line.replaces, sender);
        if (!corrected.isEmpty())
            line.replaces = corrected;
        else if (shown.isShown(line.replaces))
            line.replaces.clear();
    }
    noteMessageTime(line.message.timeStamp());
    return line;
}

bool Room::usesHighlighting() const
{
    return !settings || settings->usesHighlighting();
}

void Room::setSubject(const QString &subject)
{
    if (subject == currentSubject)
        return;
    currentSubject = subject;
    emit subjectChanged(subject);
}

bool Room::highlights(const QString &nick, const QString &body, const QStringList &words) const
{
    // What the user wrote is never an alert to the user, whatever it names.
    if (nick == this->nick)
        return false;
    if (!this->nick.isEmpty() && body.contains(this->nick))
        return true;
    return std::any_of(words.cbegin(), words.cend(),
        [&body](const QString &word) { return !word.isEmpty() && body.contains(word, Qt::CaseInsensitive); });
}

void Room::addUnread(bool highlighted)
{
    ++unreadMessages;
    if (highlighted)
        ++unreadHighlightCount;
    emit unreadChanged(unreadMessages, unreadHighlightCount);
}

void Room::markRead()
{
    if (unreadMessages == 0 && unreadHighlightCount == 0)
        return;
    unreadMessages = 0;
    unreadHighlightCount = 0;
    emit unreadChanged(0, 0);
    emit messagesRead();
}

void Room::setLastMessageHighlighted(bool highlighted)
{
    lastHighlighted = highlighted;
    if (highlighted)
        emit this->highlighted();
}

void Room::noteMessageTime(const QDateTime &time)
{
    if (!newestMessage.isValid() || time > newestMessage)
        newestMessage = time;
}
