#include "rooms.h"

#include "room.h"

Rooms::Rooms(const RoomLogSettings *settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
}

Room *Rooms::find(const XMPP::Jid &jid) const
{
    for (Room *room : rooms) {
        if (room->jid().compare(jid, false))
            return room;
    }
    return nullptr;
}

Room *Rooms::roomOfOccupant(const XMPP::Jid &jid) const
{
    if (!jid.isValid() || jid.resource().isEmpty())
        return nullptr;
    Room *room = find(jid);
    return room && room->hasSeen(jid.resource()) ? room : nullptr;
}

Room *Rooms::add(const XMPP::Jid &jid, const QString &nick)
{
    if (Room *room = find(jid))
        return room;
    auto *room = new Room(jid, nick, settings, this);
    rooms.append(room);
    emit roomAdded(room);
    return room;
}

void Rooms::remove(const XMPP::Jid &jid)
{
    Room *room = find(jid);
    if (!room)
        return;
    rooms.removeOne(room);
    emit roomRemoved(room);
    room->deleteLater();
}
