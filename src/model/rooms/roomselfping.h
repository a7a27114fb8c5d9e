#pragma once

#include "statuspingtask.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>

#include <functional>

class QTimer;
class Room;

namespace XMPP {
class Client;
}

// Asks the room, now and then while the session counts us in or when the user wants,
// whether it still counts us as present, and tells the answers worth telling.
class RoomSelfPing : public QObject {
    Q_OBJECT

public:
    RoomSelfPing(Room *room, XMPP::Client *client, std::function<bool()> present, QObject *parent = nullptr);

    // How often the room is asked, and how long a ping waits for its answer.
    void setTiming(int intervalMsecs, int replyTimeoutMsecs);
    // A ping now; the id of its request, empty when the session cannot send one. A quiet
    // ping tells only a result other than LoggedIn.
    QString ping(bool quiet);

signals:
    // The answer to the ping of that id.
    void reported(const QString &id, StatusPingTask::Result result);

private:
    void finished(StatusPingTask::Result result, const QString &id);

    QPointer<Room> room;
    XMPP::Client *client;
    std::function<bool()> present;
    QTimer *timer;
    int replyTimeout = 600000;
    // The ids of the periodic pings, whose LoggedIn goes unshown.
    QSet<QString> quietPings;
};
