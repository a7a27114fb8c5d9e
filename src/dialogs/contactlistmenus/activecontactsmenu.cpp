#include "activecontactsmenu.h"

#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"

#include <QtGui/QCursor>

ActiveContactAction::ActiveContactAction(const QIcon &icon, const QString &text, QMenu *parent)
    : QAction(icon, text, parent)
{
    connect(this, &QAction::triggered, this, &ActiveContactAction::actionActivated);
}

void ActiveContactAction::setAccount(KivAccount *account)
{
    account_ = account;
}

KivAccount *ActiveContactAction::account() const
{
    return account_;
}

void ActiveContactAction::actionActivated()
{
    if (account_)
        account_->actionDefault(XMPP::Jid(jid_));
}

ActiveContactsMenu::ActiveContactsMenu(KivContactList *contactList, QWidget *parent)
    : QMenu(parent)
    , contactList_(contactList)
{
    KivContactList *list = contactList;
    if (!list)
        return;
    for (KivAccount *account : list->accounts()) {
        if (!account->enabled())
            continue;
        for (KivContact *contact : account->activeContacts()) {
            const KivIcon *status = KivIconset::instance()->statusIconFor(contact->jid(), contact->status());
            // A copy of the icon: the entry keeps the status it had when the menu was built.
            auto *action = new ActiveContactAction(status ? status->icon() : QIcon(), contact->name(), this);
            action->setAccount(account);
            action->setJid(contact->jid().full());
            addAction(action);
        }
    }
}

ActiveContactsMenu *ActiveContactsMenu::popUpAtCursor(KivContactList *contactList, QWidget *parent)
{
    auto *menu = new ActiveContactsMenu(contactList, parent);
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    // Not exec(): a nested event loop could outlive the window or the accounts. The chosen
    // entry runs before the deferred delete.
    connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
    menu->popup(QCursor::pos());
    return menu;
}
