/*
 * Lists the joined rooms of all accounts in the contact's contact list and turns a chosen entry
 * into inviteToGroupchat. updateMenu stores that contact list, which actionActivated later
 * searches for the account whose id the entry carries.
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
    if (isVisible() || !contact || !contact->account())
        return;
    contactList_ = contact->account()->contactList();
    clear();
    for (KivAccount *account : contactList_->accounts()) {
        for (const QString &room : account->joinedRooms()) {
            QAction *action = addAction(room);
            action->setProperty("groupChat", room);
            action->setProperty("account", account->id());
            connect(action, &QAction::triggered, this, &InviteToGroupChatMenu::actionActivated);
        }
    }
}

void InviteToGroupChatMenu::actionActivated()
{
    auto *action = qobject_cast<QAction *>(sender());
    if (!action || !contactList_)
        return;
    // Stays null when no account has the stored id any more, so receivers of the signal must
    // accept a null account.
    KivAccount *found = nullptr;
    for (KivAccount *account : contactList_->accounts()) {
        if (account->userAccount().id == action->property("account").toString())
            found = account;
    }
    emit inviteToGroupchat(found, action->property("groupChat").toString());
}
