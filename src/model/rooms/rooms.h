#pragma once

#include "jid.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class Room;
class RoomLogSettings;

// The rooms of one account, one per room it joins, by bare JID; it owns them.
class Rooms : public QObject {
    Q_OBJECT

public:
    // The rooms read their highlight and sound options from the settings, when given.
    explicit Rooms(const RoomLogSettings *settings = nullptr, QObject *parent = nullptr);

    // The room of that JID (its resource aside); null when the account has none.
    Room *find(const XMPP::Jid &jid) const;
    // The room of that JID, made with the nick when the account has none yet.
    Room *add(const XMPP::Jid &jid, const QString &nick);
    // The room where the full JID's nick was seen since the room was last left; null
    // for a bare JID or a nick never seen there.
    Room *roomOfOccupant(const XMPP::Jid &jid) const;
    bool isOccupant(const XMPP::Jid &jid) const { return roomOfOccupant(jid) != nullptr; }
    void remove(const XMPP::Jid &jid);
    QList<Room *> all() const { return rooms; }

signals:
    void roomAdded(Room *room);
    // The room is still there during the emission and deleted later.
    void roomRemoved(Room *room);

private:
    const RoomLogSettings *settings;
    QList<Room *> rooms;
};
