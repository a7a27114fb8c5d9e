/*
 * Ties a command's listing in the registry to its lifetime: construction adds it, destruction
 * removes it.
 */
#include "ahcommandserver.h"

#include "ahcommand.h"
#include "client.h"
#include "commandserverregistry.h"
#include "jid.h"

namespace XMPP {

AHCommandServer::AHCommandServer(CommandServerRegistry *registry)
    : registry_(registry)
{
    if (registry_)
        registry_->addServer(this);
}

AHCommandServer::~AHCommandServer()
{
    if (registry_)
        registry_->removeServer(this);
}

CommandServerRegistry *AHCommandServer::registry() const
{
    return registry_;
}

bool AHCommandServer::isAllowed(const Jid &requester) const
{
    return registry_ && requester.compare(registry_->client()->jid(), false);
}

void AHCommandServer::cancel(const AHCommand &) { }

} // namespace XMPP
