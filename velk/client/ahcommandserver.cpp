#include "ahcommandserver.h"

#include "ahcommand.h"
#include "commandserverregistry.h"
#include "jid.h"

namespace XMPP {

AHCommandServer::AHCommandServer(CommandServerRegistry *registry)
    : registry_(registry)
{
    if (registry_)
        registry_->registerServer(this);
}

AHCommandServer::~AHCommandServer()
{
    if (registry_)
        registry_->unregisterServer(this);
}

CommandServerRegistry *AHCommandServer::registry() const
{
    return registry_;
}

bool AHCommandServer::isAllowed(const Jid &) const
{
    return true;
}

void AHCommandServer::cancel(const AHCommand &) { }

} // namespace XMPP
