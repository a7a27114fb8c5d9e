#pragma once

#include "jid.h"
#include "room.h"
#include "status.h"
#include "statuspingtask.h"

#include <QtCore/QObject>
#include <QtCore/QString>

class MUCManager;
class RoomLogSettings;
class RoomSelfPing;

namespace XMPP {
class Client;
}

// What the session does in one room beside what the room tells: the password it joins
// with, joining again after a lost connection or when the user asks, being put out by the
// room, the nick asked for, the status the room sees, the self-ping and the room's
// administration. The account makes one for each room; the room's window drives it.
class RoomSession : public QObject {
    Q_OBJECT

public:
    // What the session needs of the account.
    class Host {
    public:
        virtual ~Host() = default;
        // Joins the room again with the nick and password, asking for what came after the
        // last message shown; false when the session holds the room already.
        virtual bool joinRoom(const XMPP::Jid &room, const QString &nick, const QString &password) = 0;
        virtual void leaveRoom(const XMPP::Jid &room) = 0;
        // The account's presence, which the room is told.
        virtual XMPP::Status accountPresence() const = 0;
    };

    // Where the session stands in the room as the user sees it: out by the room's doing
    // (ForcedLeave) is joined again only when the user asks.
    enum State { Joining, Joined, Disconnected, ForcedLeave };
    Q_ENUM(State)

    // The session belongs to the room and goes with it. Without settings a room we made
    // takes its default configuration.
    RoomSession(Room *room, XMPP::Client *client, Host *host, const RoomLogSettings *settings = nullptr,
        QObject *parent = nullptr);

    Room *room() const { return room_; }
    // The room's administration.
    MUCManager *manager() const { return manager_; }
    RoomSelfPing *selfPing() const { return selfPing_; }

    State state() const;
    bool isForcedOut() const { return state() == ForcedLeave; }
    // The password the room was joined with, for joining it again and inviting.
    QString password() const { return password_; }
    void setPassword(const QString &password) { password_ = password; }

    // The connection went: the room counts as left.
    void markDisconnected();
    // Joins again after a disconnection; nothing in any other state.
    void reconnect();
    // Joins again whatever put us out.
    void rejoin();
    // Joins again after the room put us out; nothing in any other state.
    void rejoinIfForcedOut();
    // The room put us out: it is left, and stays so until the user joins again.
    void forceOut();
    // Asks the room for another nick, which stays ours unless the room refuses it.
    void changeNick(const QString &nick);
    // The account's activity changed: out with it, back in with it, or the room learns
    // the account's new status.
    void followAccount(bool loggedIn);
    // Asks the room whether it still counts us in; the id of the ping, empty when the
    // session cannot send one.
    QString pingSelf();

signals:
    // A join of the room again, on its way; refused because the session holds the room.
    void rejoining();
    void rejoinRefused();
    // In the room again after it was left or refused; a first join tells nothing.
    void reconnected();
    // The room refused a join, one asked for again (whileRejoining) or not.
    void joinFailed(bool whileRejoining, const QString &text);
    void selfPingStarted(const QString &id);
    void selfPingFinished(const QString &id, StatusPingTask::Result result);
    // A room we made wants its configuration from the user.
    void configurationWanted();

private:
    void joinStateChanged(Room::JoinState state);
    void joinAgain();
    void roomCreated();

    Room *room_;
    XMPP::Client *client;
    Host *host;
    const RoomLogSettings *settings;
    MUCManager *manager_;
    RoomSelfPing *selfPing_;
    QString password_;
    bool forcedOut = false;
    // A join asked for again, whose end is told.
    bool rejoiningNow = false;
    // The user was told the room was left or refused: being in again is told too.
    bool toldOut = false;
};
