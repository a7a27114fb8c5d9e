/*
 * When triggered, looks up the default account afresh and reports it with the command id; without
 * a controller, contact list or default account the trigger passes without a signal.
 */
#include "maction.h"

#include "kivcon.h"
#include "kivcontactlist.h"

MAction::MAction(const QIcon &icon, const QString &text, int id, KivCon *controller, QObject *parent)
    : IconAction(text, text, QKeySequence(), parent, QString())
    , id_(id)
    , controller_(controller)
{
    setIcon(icon);
    connect(this, &QAction::triggered, this, &MAction::fire);
}

void MAction::fire()
{
    KivContactList *contacts = controller_ ? controller_->contactList() : nullptr;
    KivAccount *account = contacts ? contacts->defaultAccount() : nullptr;
    if (account)
        emit activated(account, id_);
}
