/*
 * Hands out discovery monitors for one client, which is the manager's QObject parent and which
 * monitors reach through client().
 */
#include "stundiscomanager.h"

#include "client.h"
#include "stundiscomonitor.h"

namespace XMPP {

StunDiscoManager::StunDiscoManager(Client *client)
    : QObject(client)
    , m_client(client)
{
}

StunDiscoManager::~StunDiscoManager() = default;

Client *StunDiscoManager::client() const
{
    return m_client;
}

AbstractStunDisco *StunDiscoManager::createMonitor()
{
    return new StunDiscoMonitor(this);
}

} // namespace XMPP
