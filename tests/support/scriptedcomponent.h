#pragma once

#include "scriptedprocess.h"

#include <QtCore/QString>

namespace KivoraTest {

class ProsodyServer;

// A slixmpp external component of the private prosody, run by scriptedcomponent.py and
// steered like a ScriptedPeer in JSON lines. It serves "<name>.<domain>" and may answer
// as any address there: a registration or directory service, say.
//
//     server.addExternalComponent("forms", "secret");   // before server.start()
//     ScriptedComponent forms(server);
//     QVERIFY(forms.start("forms", "secret", R"(
//     xmpp.register_plugin("xep_0077")
//     )"));
//
// When a wait fails, the component's own log goes to the test's output.
class ScriptedComponent : public ScriptedProcess {
    Q_OBJECT
public:
    explicit ScriptedComponent(const ProsodyServer &server, QObject *parent = nullptr);

    // Runs the script (Python text, or the path of a file whose name ends in ".py"), then
    // connects as the component "<name>.<domain>" with the secret; true once the server
    // accepted it, false with the component's log written out when it did not get there.
    // jid() is then the component's domain.
    [[nodiscard]] bool start(
        const QString &name, const QString &secret, const QString &script = QString(), int timeoutMs = 15000);

private:
    const ProsodyServer &server;
};

} // namespace KivoraTest
