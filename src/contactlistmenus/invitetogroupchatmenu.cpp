/*
 * Prepares a menu for inviting a contact to a groupchat and turns a triggered entry, through its
 * account and groupChat properties, into the inviteToGroupchat signal.
 */
#include "invitetogroupchatmenu.h"

#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"

InviteToGroupChatMenu::InviteToGroupChatMenu(QWidget *parent)
    : QMenu(parent)
{
}

void InviteToGroupChatMenu::updateMenu(KivContact *contact)
{
    // An open menu is left as it is, so entries do not vanish while the user is choosing.
    if (isVisible() || !contact || !contact->account())
        return;
    contactList_ = contact->account()->contactList();
    clear();
    // The accounts keep no list of joined rooms yet; the menu stays empty until they do.
}

void InviteToGroupChatMenu::actionActivated()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !contactList_)
        return;
    // Stays null when no account has the entry's id; the signal then carries a null account.
    KivAccount *found = nullptr;
    for (KivAccount *account : contactList_->accounts()) {
        if (account->userAccount().id == action->property("account").toString())
            found = account;
    }
    emit inviteToGroupchat(found, action->property("groupChat").toString());
}
