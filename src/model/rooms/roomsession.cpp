#include "roomsession.h"

#include "client.h"
#include "mucmanager.h"
#include "roomlogsettings.h"
#include "roomselfping.h"

RoomSession::RoomSession(Room *room, XMPP::Client *client, Host *host, const RoomLogSettings *settings, QObject *parent)
    : QObject(parent ? parent : room)
    , room_(room)
    , client(client)
    , host(host)
    , settings(settings)
    , manager_(new MUCManager(client, room->jid(), this))
    , selfPing_(new RoomSelfPing(
          room, client, [room] { return room->isPresent(); }, this))
{
    room->session_ = this;
    connect(room, &Room::joinStateChanged, this, &RoomSession::joinStateChanged);
    connect(room, &Room::joinFailed, this, [this](int, const QString &text) {
        const bool joining = rejoiningNow;
        rejoiningNow = false;
        toldOut = true;
        emit joinFailed(joining, text);
    });
    connect(room, &Room::forcedOut, this, &RoomSession::forceOut);
    connect(room, &Room::created, this, &RoomSession::roomCreated);
    connect(selfPing_, &RoomSelfPing::reported, this, &RoomSession::selfPingFinished);
}

RoomSession::State RoomSession::state() const
{
    switch (room_->joinState()) {
    case Room::Joining:
        return Joining;
    case Room::Joined:
        return Joined;
    case Room::Left:
    case Room::Error:
        break;
    }
    return forcedOut ? ForcedLeave : Disconnected;
}

void RoomSession::joinStateChanged(Room::JoinState state)
{
    switch (state) {
    case Room::Joining:
        forcedOut = false;
        break;
    case Room::Joined:
        forcedOut = false;
        if (rejoiningNow || toldOut) {
            rejoiningNow = false;
            toldOut = false;
            emit reconnected();
        }
        break;
    case Room::Left:
        rejoiningNow = false;
        toldOut = true;
        break;
    case Room::Error:
        break;
    }
}

void RoomSession::markDisconnected()
{
    if (room_->isPresent())
        room_->setLeft();
}

void RoomSession::joinAgain()
{
    rejoiningNow = true;
    emit rejoining();
    if (!host || !host->joinRoom(room_->jid(), room_->ownNick(), password_)) {
        emit rejoinRefused();
        rejoiningNow = false;
    }
}

void RoomSession::reconnect()
{
    if (state() == Disconnected)
        joinAgain();
}

void RoomSession::rejoin()
{
    forcedOut = false;
    joinAgain();
}

void RoomSession::rejoinIfForcedOut()
{
    if (state() == ForcedLeave)
        rejoin();
}

void RoomSession::forceOut()
{
    if (!room_->isPresent())
        return;
    markDisconnected();
    forcedOut = true;
    if (host)
        host->leaveRoom(room_->jid());
}

void RoomSession::changeNick(const QString &nick)
{
    room_->requestOwnNick(nick);
    if (client)
        client->groupChatChangeNick(
            room_->jid().domain(), room_->jid().node(), nick, host ? host->accountPresence() : XMPP::Status());
}

void RoomSession::followAccount(bool loggedIn)
{
    if (!loggedIn) {
        markDisconnected();
    } else if (state() == Disconnected) {
        reconnect();
    } else if (state() == Joined && client && host) {
        XMPP::Status status = host->accountPresence();
        status.setXSigned(QString());
        client->groupChatSetStatus(room_->jid().domain(), room_->jid().node(), status);
    }
}

QString RoomSession::pingSelf()
{
    const QString id = selfPing_->ping(false);
    if (!id.isEmpty())
        emit selfPingStarted(id);
    return id;
}

void RoomSession::roomCreated()
{
    // A new room stays locked until it has a configuration.
    if (!settings || settings->acceptsDefaultConfiguration())
        manager_->setDefaultConfiguration();
    else if (settings->configuresNewRooms())
        emit configurationWanted();
}
