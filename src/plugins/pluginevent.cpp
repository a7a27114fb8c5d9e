#include "pluginevent.h"

PluginEvent::PluginEvent(int account, const XMPP::Jid &jid, const QString &description)
    : KivEvent(jid)
    , account_(account)
    , description_(description)
{
}

void PluginEvent::activate()
{
    emit activated(from().full(), account_);
}
