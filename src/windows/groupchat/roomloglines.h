#pragma once

#include "chatviewentry.h"
#include "room.h"
#include "statuspingtask.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QString>

#include <functional>

class ChatView;
class RoomLogSettings;
class TimelinePresenter;

// The lines of a room's log for what the room and its session tell: the messages and the
// room's own lines, subjects, who came, changed or went and why, the join's progress and
// the self-pings' answers. The room decides what happened; this words it as the log
// options ask and hands each line to the window.
class RoomLogLines : public QObject {
    Q_OBJECT

public:
    // Shows an entry the way the window shows its new lines (read marker, flashing).
    using Dispatch = std::function<void(const ChatViewEntry &entry)>;

    // The texts of one of the room's reasons to remove an occupant: the box's title, the
    // line for us and for others, each without and with the actor.
    struct RemovalTexts {
        QString title;
        QString own;
        QString ownByActor;
        QString others;
        QString othersByActor;
    };
    static RemovalTexts removalTexts(Room::LeaveReason reason);
    // The reasons in the order they are told.
    static const QList<Room::LeaveReason> &removalOrder();

    RoomLogLines(Room *room, ChatView *log, TimelinePresenter *presenter, const RoomLogSettings *settings,
        Dispatch dispatch, QObject *parent = nullptr);

    // The presence flood after a join: joins, roles and status changes go unsaid until it
    // ends, after the duration.
    void startConnecting();
    void stopConnecting() { connecting = false; }
    void setConnectingDuration(int msecs);
    bool isConnecting() const { return connecting; }

    void appendSystemMessage(const QString &text, bool alert);
    void appendMessage(const RoomMessage &message);

signals:
    // An occupant's message was shown, with its body.
    void messageShown(const QString &body);

private:
    void followSession();
    void joinStateChanged(Room::JoinState state);
    void occupantJoined(const QString &nick, const XMPP::Status &status);
    void occupantRoleChanged(const QString &nick, const XMPP::MUCItem &item, Room::RoleChanges changes);
    void occupantStatusChanged(const QString &nick, const XMPP::Status &status, const XMPP::Status &previous);
    void occupantLeft(const QString &nick, const Room::Departure &departure);
    // The line of one of the room's reasons to remove the occupant.
    void reportRemoval(const QString &nick, Room::LeaveReason reason, const Room::Departure &departure);
    void roomDestroyed(const XMPP::Jid &venue, const QString &reason);
    void subjectSet(const QString &subject, const QString &nick, const QString &roomWords, const QDateTime &time);
    void noticeReceived(const QString &text, const QDateTime &time);
    void selfPingFinished(const QString &id, StatusPingTask::Result result);

    QPointer<Room> room;
    ChatView *log;
    TimelinePresenter *presenter;
    const RoomLogSettings *settings;
    Dispatch dispatch;
    bool connecting = false;
    int connectingDuration = 5000;
    // Whether the last message shown was encrypted; a change is told in a line.
    bool lastWasEncrypted = false;
};
