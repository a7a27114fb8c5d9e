#pragma once

#include "contactlistitemmenu.h"

// The context menu of a group: authorization, a directed status and one message to all
// its contacts, renaming, hiding and removing it; for the group of joined rooms, hiding,
// showing and leaving all room windows.
class ContactListGroupMenu : public ContactListItemMenu {
    Q_OBJECT

public:
    ContactListGroupMenu(ContactListItem *groupItem, ContactListModel *model);
    ~ContactListGroupMenu() override;

signals:
    void removeSelection();

public:
    class Private;

private:
    Private *d;
};
