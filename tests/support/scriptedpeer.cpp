/*
 * Logs one slixmpp client in through ScriptedProcess::run(), with the account and the server's
 * address, client port and CA file as its settings.
 */
#include "scriptedpeer.h"

#include "prosodyserver.h"

namespace KivoraTest {

// The server is held by reference and must outlive the peer.
ScriptedPeer::ScriptedPeer(const ProsodyServer &server, QObject *parent)
    : ScriptedProcess(QStringLiteral("ScriptedPeer"), QStringLiteral("peer"), parent)
    , server(server)
{
}

bool ScriptedPeer::start(const QString &jid, const QString &password, const QString &script, int timeoutMs)
{
    // jid() later comes from the "ready" event, not from this value.
    const QJsonObject settings { { QStringLiteral("jid"), jid }, { QStringLiteral("password"), password },
        { QStringLiteral("host"), server.host() }, { QStringLiteral("port"), int(server.c2sPort()) },
        { QStringLiteral("ca"), server.caCertificateFile() } };
    return run(QStringLiteral(KIVORA_SCRIPTED_PEER_RUNNER), settings, script, QStringLiteral("the login"), timeoutMs);
}

} // namespace KivoraTest
