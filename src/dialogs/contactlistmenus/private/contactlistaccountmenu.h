#pragma once

#include "contactlistitemmenu.h"

// The context menu of an account: status, personal events, avatar, group chats, contacts,
// service discovery, messages, privacy lists, the XML console, settings and administration.
class ContactListAccountMenu : public ContactListItemMenu {
    Q_OBJECT

public:
    // The plug-ins, when given, fill its Plugins submenu.
    ContactListAccountMenu(KivAccount *account, ContactListModel *model, PluginManager *plugins = nullptr);
    ~ContactListAccountMenu() override;

public:
    class Private;

private:
    Private *d;
};
