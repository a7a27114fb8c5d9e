#pragma once

#include "jid.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>

// One Jingle file on its way between the user and a peer, as the user follows it: from
// the moment the user sends it or accepts it until it ended one way or another.
struct TransferInfo {
    enum class Direction { Sending, Receiving };
    enum class State { Running, Done, Failed, Cancelled, Declined };

    // Unique among the transfers of one account.
    int id = -1;
    XMPP::Jid peer;
    Direction direction = Direction::Sending;
    // The name the file goes by here: the file sent, or the name it is saved under.
    QString fileName;
    // The file sent, or where the received one is written (the name it took once done).
    QString path;
    // -1 when the peer did not say.
    qint64 size = -1;
    qint64 bytes = 0;
    State state = State::Running;
    // Why it failed, for the user; empty otherwise.
    QString error;

    bool isRunning() const { return state == State::Running; }
};

Q_DECLARE_METATYPE(TransferInfo)
