#pragma once

#include "scriptedprocess.h"

#include <QtCore/QString>

namespace KivoraTest {

class ProsodyServer;

// A slixmpp client logged in to the private prosody, run by scriptedpeer.py and steered
// by the test in JSON lines: the test sends commands, the peer sends events ("ready",
// "reply", "failed", "error" and whatever the test's script emits). The script is
// Python that registers commands and event handlers; scriptedpeer.py tells what it may
// use.
//
//     ScriptedPeer peer(server);
//     QVERIFY(peer.start(bob.jid() + "/peer", bob.password, R"(
//     @peer.command("ping")
//     def ping(args):
//         peer.emit("pinged", args)
//     )"));
//     peer.send("ping", { { "n", 1 } });
//     QVERIFY(peer.waitForEvent("pinged"));
//
// When a wait fails, the peer's own log goes to the test's output.
class ScriptedPeer : public ScriptedProcess {
    Q_OBJECT
public:
    explicit ScriptedPeer(const ProsodyServer &server, QObject *parent = nullptr);

    // Runs the script (Python text, or the path of a file whose name ends in ".py"), then
    // logs in as jid; true once the session is up, false with the peer's log written out
    // when it did not get there. jid() is then the session's full JID.
    [[nodiscard]] bool start(
        const QString &jid, const QString &password, const QString &script = QString(), int timeoutMs = 15000);

private:
    const ProsodyServer &server;
};

} // namespace KivoraTest
