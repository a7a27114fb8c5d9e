#pragma once

class KivIcon;
class UserListItem;

// The status icon of a contact record, through the iconsets' address rules: a presence
// error, a pending subscription request or a missing authorisation show before the
// contact's status. Null for a null record.
const KivIcon *statusIconForItem(const UserListItem *item);
