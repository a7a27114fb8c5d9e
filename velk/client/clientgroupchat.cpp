// The session's book of group-chat rooms being joined, joined or left.
#include "client.h"
#include "client_p.h"

#include "jt_presence.h"

namespace XMPP {

// Without a nick this gives the bare room address, enough to find an entry, since the lookups here
// compare with false and so ignore the resource.
static Jid roomJid(const QString &host, const QString &room, const QString &nick = QString())
{
    QString s = room + QLatin1Char('@') + host;
    if (!nick.isEmpty())
        s += QLatin1Char('/') + nick;
    return Jid(s);
}

void Client::sendPresence(const Jid &to, const Status &status)
{
    auto *task = new JT_Presence(d->root);
    task->pres(to, status);
    task->go(true);
}

// False, with nothing sent, while the room is being joined or is joined. True only means that the
// request went out: the outcome arrives through handleGroupChatPresence().
bool Client::groupChatJoin(const QString &host, const QString &room, const QString &nick, const QString &password,
    int maxchars, int maxstanzas, int seconds, const QDateTime &since, const Status &_s)
{
    const Jid jid = roomJid(host, room, nick);
    QStringList goodbyesDue;
    for (auto it = d->groupChatList.begin(); it != d->groupChatList.end();) {
        if (it->j.compare(jid, false)) {
            if (it->status != GroupChat::Closing)
                return false;
            // The closing stay still has its goodbye to come, so its nick joins the debts it had
            // itself. Leaving as "ann" and rejoining as "bob" gives [ann]; leaving again at once
            // and rejoining as "cid" gives [ann, bob].
            goodbyesDue = it->goodbyesDue;
            goodbyesDue.append(it->j.resource());
            it = d->groupChatList.erase(it);
        } else {
            ++it;
        }
    }

    emit debugText(QStringLiteral("Client: Joined: [%1]\n").arg(jid.full()));
    GroupChat chat;
    chat.j = jid;
    chat.status = GroupChat::Connecting;
    chat.password = password;
    chat.goodbyesDue = goodbyesDue;
    d->groupChatList.append(chat);

    Status s = _s;
    s.setMUC();
    s.setMUCHistory(maxchars, maxstanzas, seconds, since);
    if (!password.isEmpty())
        s.setMUCPassword(password);
    sendPresence(jid, s);
    return true;
}

void Client::groupChatChangeNick(const QString &host, const QString &room, const QString &nick, const Status &_s)
{
    const Jid jid = roomJid(host, room, nick);
    for (GroupChat &chat : d->groupChatList) {
        if (chat.j.compare(jid, false)) {
            // The new nick is recorded before the room answers, so from here on the room's
            // presences are matched against it.
            chat.j = jid;
            Status s = _s;
            s.setIsAvailable(true);
            sendPresence(jid, s);
            break;
        }
    }
}

void Client::groupChatSetStatus(const QString &host, const QString &room, const Status &_s)
{
    const Jid jid = roomJid(host, room);
    for (const GroupChat &chat : std::as_const(d->groupChatList)) {
        if (chat.j.compare(jid, false)) {
            Status s = _s;
            // An unavailable presence would mean leaving the room, so the caller's status is
            // forced to available.
            s.setIsAvailable(true);
            // Goes to chat.j, which carries the current nick; jid has none and serves only for the
            // search.
            sendPresence(chat.j, s);
            break;
        }
    }
}

void Client::groupChatLeave(const QString &host, const QString &room, const QString &statusText)
{
    const Jid jid = roomJid(host, room);
    for (GroupChat &chat : d->groupChatList) {
        if (!chat.j.compare(jid, false))
            continue;
        // The entry stays until the room's goodbye arrives, which lets handleGroupChatPresence()
        // report groupChatLeft and lets a quick rejoin know that a goodbye is still due.
        chat.status = GroupChat::Closing;
        emit debugText(QStringLiteral("Client: Leaving: [%1]\n").arg(chat.j.full()));
        Status s(QString(), statusText, 0, false);
        sendPresence(chat.j, s);
    }
}

void Client::groupChatLeaveAll(const QString &statusText)
{
    // Without a running session no presence could go out, so the entries keep their state.
    if (!hasStream() || !d->active)
        return;
    for (GroupChat &chat : d->groupChatList) {
        chat.status = GroupChat::Closing;
        Status s(QString(), statusText, 0, false);
        sendPresence(chat.j, s);
    }
}

// Answers in every state, also while joining or closing; empty for a room not in the list.
QString Client::groupChatNick(const QString &host, const QString &room) const
{
    const Jid jid = roomJid(host, room);
    for (const GroupChat &chat : std::as_const(d->groupChatList)) {
        if (chat.j.compare(jid, false))
            return chat.j.resource();
    }
    return QString();
}

// Empty both for an unknown room and for one joined without a password.
QString Client::groupChatPassword(const QString &host, const QString &room) const
{
    const Jid jid = roomJid(host, room);
    for (const GroupChat &chat : std::as_const(d->groupChatList)) {
        if (chat.j.compare(jid, false))
            return chat.password;
    }
    return QString();
}

// Our own occupant going: by its nick or the room's mark of the own presence, and not
// a nick change (whose goodbye to the old nick carries that mark too) or a refusal.
static bool isOwnDeparture(const Client::GroupChat &chat, const Jid &jid, const Status &s)
{
    if (jid.resource().isEmpty() || s.isAvailable() || s.hasError())
        return false;
    const QList<int> codes = s.mucStatusCodes();
    // After a change from "ann" to "bob" the room sends an unavailable presence for "ann" that may
    // carry 303 and 110 together; without this test the 110 below would end a stay that goes on.
    if (codes.contains(303))
        return false;
    // Code 110 also catches an own presence under a nick other than the recorded one.
    return jid.resource() == chat.j.resource() || codes.contains(110);
}

// The end of an earlier stay: its goodbye, or the refusal of its join.
static bool isGoodbyeDue(const Client::GroupChat &chat, const Jid &jid, const Status &s)
{
    if (jid.resource().isEmpty() || s.isAvailable())
        return false;
    const QList<int> codes = s.mucStatusCodes();
    return chat.goodbyesDue.contains(jid.resource()) || (codes.contains(110) && !codes.contains(303));
}

// True when the presence belongs to a listed room and is dealt with here, even if nothing is
// emitted for it; false when no room matches.
bool Client::handleGroupChatPresence(const Jid &jid, const Status &s)
{
    int index = -1;
    for (int i = 0; i < d->groupChatList.size(); ++i) {
        if (d->groupChatList.at(i).j.compare(jid, false)) {
            index = i;
            break;
        }
    }
    if (index < 0)
        return false;

    // A copy, because the branches below remove the entry and still need its address for the
    // signals. They change the list before emitting, so a slot that joins or leaves rooms finds it
    // up to date.
    const GroupChat chat = d->groupChatList.at(index);
    // A presence from the bare room address counts as ours too, as it names no other occupant.
    const bool us = chat.j.resource() == jid.resource() || jid.resource().isEmpty();
    emit debugText(QStringLiteral("for groupchat i=[%1] pres=[%2], [us=%3].\n")
                       .arg(chat.j.full(), jid.full(), QString::number(us ? 1 : 0)));

    // The room answers in order: up to the goodbye to a stay left just before this join,
    // what it sends is still about that stay.
    if (!chat.goodbyesDue.isEmpty()) {
        // Each goodbye settles the oldest debt: [ann, bob] becomes [bob], and only after the next
        // one do presences reach the switch.
        if (isGoodbyeDue(chat, jid, s))
            d->groupChatList[index].goodbyesDue.removeFirst();
        // Other occupants' presences are dropped here as well, and so is the goodbye that settles
        // the last debt; no groupChatLeft is emitted for the earlier stay.
        return true;
    }

    switch (chat.status) {
    case GroupChat::Connecting:
        if (us && s.hasError()) {
            // With the entry gone, groupChatJoin() accepts the room again, for instance with
            // another nick or password.
            d->groupChatList.removeAt(index);
            emit groupChatError(chat.j, s.errorCode(), s.errorString());
        } else if (!s.hasError()) {
            // The first presence without an error confirms the join, whichever occupant it is
            // about, so groupChatJoined comes before any groupChatPresence of the new stay.
            d->groupChatList[index].status = GroupChat::Connected;
            emit groupChatJoined(chat.j);
            emit groupChatPresence(jid, s);
        } else {
            emit groupChatPresence(jid, s);
        }
        break;
    case GroupChat::Connected:
        if (isOwnDeparture(chat, jid, s)) {
            // Kicked, banned, removed or the room destroyed: the session is out of the room,
            // so nothing needs leaving and a join is a new one. The presence still tells why.
            d->groupChatList.removeAt(index);
            emit groupChatPresence(jid, s);
            emit groupChatLeft(chat.j);
        } else {
            emit groupChatPresence(jid, s);
        }
        break;
    case GroupChat::Closing:
        // While closing, everything but our own goodbye is swallowed, so listeners hear no more of
        // the occupants.
        if (us && !s.isAvailable()) {
            d->groupChatList.removeAt(index);
            emit groupChatLeft(chat.j);
        }
        break;
    }
    return true;
}

} // namespace XMPP
