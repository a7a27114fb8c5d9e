/*
 * Keeps the list of offered command servers in order of registration and answers which of them a
 * requester may use, leaving each decision to the server's own isAllowed().
 */
#include "commandserverregistry.h"

#include "ahcommandserver.h"
#include "client.h"
#include "jid.h"
#include "jt_ahcserver.h"

namespace XMPP {

CommandServerRegistry::CommandServerRegistry(Client *client)
    : QObject(client->rootTask())
    , client_(client)
    , task_(new JT_AHCServer(client->rootTask(), this))
{
}

CommandServerRegistry::~CommandServerRegistry()
{
    // The task is a child of the root task and may have been deleted before this object; the
    // guarded pointer is null then, and deleting null does nothing.
    delete task_.data();
}

void CommandServerRegistry::addServer(AHCommandServer *server)
{
    servers_.append(server);
}

void CommandServerRegistry::removeServer(AHCommandServer *server)
{
    servers_.removeAll(server);
}

AHCommandServer *CommandServerRegistry::findServer(const QString &node) const
{
    for (AHCommandServer *server : servers_) {
        if (server->node() == node)
            return server;
    }
    return nullptr;
}

// An unknown node is refused just like a forbidden one.
bool CommandServerRegistry::allows(const QString &node, const Jid &requester) const
{
    const AHCommandServer *server = findServer(node);
    return server && server->isAllowed(requester);
}

QList<AHCommandServer *> CommandServerRegistry::serversFor(const Jid &requester) const
{
    QList<AHCommandServer *> allowed;
    for (AHCommandServer *server : servers_) {
        if (server->isAllowed(requester))
            allowed.append(server);
    }
    return allowed;
}

} // namespace XMPP
