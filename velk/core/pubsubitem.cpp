/*
 * Stores an item's id and payload; the QDomElement copy shares its node with the caller's.
 */
#include "pubsubitem.h"

namespace XMPP {

PubSubItem::PubSubItem(const QString &id, const QDomElement &payload)
    : id_(id)
    , payload_(payload)
{
}

} // namespace XMPP
