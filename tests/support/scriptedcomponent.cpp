/*
 * Hands the address, secret and component port of one slixmpp component to ScriptedProcess::run(),
 * which starts the runner and waits for the handshake.
 */
#include "scriptedcomponent.h"

#include "prosodyserver.h"

namespace KivoraTest {

// Keeps only a reference to the server, which must outlive this object.
ScriptedComponent::ScriptedComponent(const ProsodyServer &server, QObject *parent)
    : ScriptedProcess(QStringLiteral("ScriptedComponent"), QStringLiteral("component"), parent)
    , server(server)
{
}

bool ScriptedComponent::start(const QString &name, const QString &secret, const QString &script, int timeoutMs)
{
    // Host and port are read at each start, not at construction.
    const QJsonObject settings { { QStringLiteral("jid"), QString(name + QLatin1Char('.') + server.domain()) },
        { QStringLiteral("secret"), secret }, { QStringLiteral("host"), server.host() },
        { QStringLiteral("port"), int(server.componentPort()) } };
    return run(
        QStringLiteral(KIVORA_SCRIPTED_COMPONENT_RUNNER), settings, script, QStringLiteral("the handshake"), timeoutMs);
}

} // namespace KivoraTest
