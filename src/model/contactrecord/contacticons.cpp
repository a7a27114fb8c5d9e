/*
 * Picks one status type for a contact by a fixed order of checks and has the iconset turn it, with
 * the contact's address, into an icon.
 */
#include "contacticons.h"

#include "kiviconset.h"
#include "statustype.h"
#include "userlistitem.h"

namespace {

int itemStatusType(const UserListItem *item)
{
    // cend() means no online resource, and it must be tested before the iterator is read.
    const auto resource = item->priorityResource();
    if (resource == item->userResourceList().cend())
        return XMPP::Status::Offline;
    return statusTypeOf(resource->status());
}

} // namespace

const KivIcon *statusIconForItem(const UserListItem *item)
{
    if (!item)
        return nullptr;
    int type;
    const int subscription = item->subscription().type();
    // The first match wins: without a presence error, a transport with a pending request shows its
    // status, not StatusAsk.
    if (!item->presenceError().isEmpty())
        type = StatusPresenceError;
    else if (item->isTransport())
        type = itemStatusType(item);
    else if (item->ask() == QLatin1String("subscribe") && !item->isAvailable())
        type = StatusAsk;
    else if ((subscription == XMPP::Subscription::None || subscription == XMPP::Subscription::From)
        && !item->isAvailable() && !item->isPrivate())
        type = StatusNoAuth;
    else
        type = itemStatusType(item);
    return KivIconset::instance()->statusIcon(item->jid(), type);
}
