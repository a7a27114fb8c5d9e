#include "liverosteritem.h"

namespace XMPP {

namespace {

// Until a contact goes offline its last unavailable status is the same empty one; shared,
// a large roster does not make a status record for every item.
const Status &noStatusYet()
{
    static const Status status;
    return status;
}

} // namespace

LiveRosterItem::LiveRosterItem(const Jid &jid)
    : RosterItem(jid)
    , v_lastUnavailableStatus(noStatusYet())
{
}

LiveRosterItem::LiveRosterItem(const RosterItem &item)
    : v_lastUnavailableStatus(noStatusYet())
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
