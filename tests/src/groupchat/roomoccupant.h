#pragma once

#include "prosodyserver.h"
#include "scriptedpeer.h"
#include "serverfixture.h"

#include <QtCore/QJsonObject>
#include <QtCore/QString>

#include <memory>

namespace RoomTest {

// A slixmpp client of its own fresh user, run by occupant.py: it joins, speaks and, as
// owner, administers the rooms the tests ask it to.
struct Occupant {
    std::unique_ptr<KivoraTest::ScriptedPeer> peer;
    // Empty when the client did not log in.
    QString jid;
};

inline Occupant startOccupant(KivoraTest::ServerFixture &fixture, const QString &prefix)
{
    Occupant o;
    const auto account = fixture.server()->account(fixture.freshUser(prefix));
    o.peer = std::make_unique<KivoraTest::ScriptedPeer>(*fixture.server());
    if (o.peer->start(account.jid() + QStringLiteral("/peer"), account.password,
            QStringLiteral(GROUPCHAT_TEST_DIR "/occupant.py")))
        o.jid = account.jid();
    return o;
}

// The owner makes the room, as "Alice", and its configuration is accepted; with nonAnonymous
// every occupant sees the others' real JIDs. False when either failed.
inline bool createRoom(Occupant &owner, const QString &room, bool nonAnonymous = true)
{
    const auto result = owner.peer->call(
        QStringLiteral("create"), { { "room", room }, { "nick", "Alice" }, { "nonAnonymous", nonAnonymous } }, 15000);
    return result && result->toObject().value("configured").toObject().value("ok").toBool();
}

} // namespace RoomTest
