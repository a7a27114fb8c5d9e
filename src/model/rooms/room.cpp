#include "room.h"

#include <algorithm>

Room::Room(const XMPP::Jid &jid, const QString &nick, QObject *parent)
    : QObject(parent)
    , roomJid(jid.bare())
    , nick(nick)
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

void Room::applyOccupantPresence(const QString &nick, const XMPP::Status &status)
{
    if (nick.isEmpty())
        return;
    emit presenceArrived(nick, status);
    seen.insert(nick, status);
    // A refused nick change or a failed join names no occupant who came or went.
    if (status.hasError())
        return;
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
