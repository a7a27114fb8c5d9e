#include "roomselfping.h"

#include "client.h"
#include "room.h"

#include <QtCore/QTimer>

RoomSelfPing::RoomSelfPing(Room *room, XMPP::Client *client, std::function<bool()> present, QObject *parent)
    : QObject(parent)
    , room(room)
    , client(client)
    , present(std::move(present))
    , timer(new QTimer(this))
{
    timer->setInterval(600000);
    connect(timer, &QTimer::timeout, this, [this] {
        if (this->present())
            ping(true);
    });
    timer->start();
}

void RoomSelfPing::setTiming(int intervalMsecs, int replyTimeoutMsecs)
{
    replyTimeout = replyTimeoutMsecs;
    timer->setInterval(intervalMsecs);
    if (timer->isActive())
        timer->start();
}

QString RoomSelfPing::ping(bool quiet)
{
    if (!room || !client || !client->rootTask())
        return QString();
    auto *task = new StatusPingTask(room->jid().withResource(room->ownNick()), client->rootTask());
    task->setReplyTimeout(replyTimeout);
    connect(task, &StatusPingTask::result, this, &RoomSelfPing::finished);
    task->go(true);
    if (quiet)
        quietPings.insert(task->id());
    return task->id();
}

void RoomSelfPing::finished(StatusPingTask::Result result, const QString &id)
{
    if (quietPings.remove(id) && result == StatusPingTask::LoggedIn)
        return;
    emit reported(id, result);
}
