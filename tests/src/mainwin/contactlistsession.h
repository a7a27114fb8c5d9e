#pragma once

#include "kivcon.h"
#include "kivcontactlist.h"

// The least of a profile session: it only hands out a contact list, and passes its
// account count on to the controller as the real session does.
class ContactListSession : public KivCon::Session {
public:
    ContactListSession(KivCon *controller, KivContactList *list)
        : list_(list)
    {
        QObject::connect(list, &KivContactList::accountCountChanged, controller, &KivCon::accountCountChanged);
    }

    bool init() override { return true; }
    KivAccount *createAccount(const UserAccount &) override { return nullptr; }
    KivContactList *contactList() const override { return list_; }
    QWidget *mainWindow() const override { return nullptr; }
    void saveAccounts() override { }
    void setAccountsOrder(const QList<KivAccount *> &) override { }
    void checkAccountsEmpty() override { }
    void accountChanged(QObject *, bool) override { }

private:
    KivContactList *list_;
};
