#include "liverosteritem.h"

namespace XMPP {

LiveRosterItem::LiveRosterItem(const Jid &jid)
    : RosterItem(jid)
{
}

LiveRosterItem::LiveRosterItem(const RosterItem &item)
{
    setRosterItem(item);
}

LiveRosterItem::~LiveRosterItem() = default;

void LiveRosterItem::setRosterItem(const RosterItem &item)
{
    setJid(item.jid());
    setName(item.name());
    setGroups(item.groups());
    setSubscription(item.subscription());
    setAsk(item.ask());
    setIsPush(item.isPush());
}

} // namespace XMPP
