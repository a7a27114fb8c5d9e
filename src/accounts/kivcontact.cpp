/*
 * Keeps one contact's copied item and its visibility flag, and announces changes through
 * updated().
 */
#include "kivcontact.h"

KivContact::KivContact(const UserListItem &item, KivAccount *account, bool isSelf)
    : account_(account)
    , item_(item)
    , self(isSelf)
{
}

bool KivContact::matchesJid(const XMPP::Jid &jid) const
{
    return item_.jid().compare(jid, true);
}

void KivContact::takeItem(const UserListItem &item)
{
    item_ = item;
    emit updated();
}

void KivContact::setAlwaysVisible(bool visible)
{
    // Setting the same value again emits nothing, unlike takeItem().
    if (alwaysVisible == visible)
        return;
    alwaysVisible = visible;
    emit updated();
}
