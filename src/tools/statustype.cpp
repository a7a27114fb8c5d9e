/*
 * Reduces a presence to one status number.
 */
#include "statustype.h"

#include "status.h"

int statusTypeOf(const XMPP::Status &status)
{
    // Availability is tested first, so an unavailable presence is offline even if its show text is
    // "away".
    if (!status.isAvailable())
        return XMPP::Status::Offline;
    if (status.isInvisible())
        return XMPP::Status::Invisible;
    const QString show = status.show();
    if (show == QLatin1String("away"))
        return XMPP::Status::Away;
    if (show == QLatin1String("xa"))
        return XMPP::Status::XA;
    if (show == QLatin1String("dnd"))
        return XMPP::Status::DND;
    if (show == QLatin1String("chat"))
        return XMPP::Status::FreeForChat;
    // An empty show text and an unknown one such as "busy" both end here.
    return XMPP::Status::Online;
}
