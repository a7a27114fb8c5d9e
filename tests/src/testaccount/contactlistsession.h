#pragma once

#include "kivcontactlist.h"
#include "stubsession.h"

// The least of a profile session: it only hands out a contact list, and passes its
// account count on to the controller as the real session does.
class ContactListSession : public StubSession {
public:
    ContactListSession(KivCon *controller, KivContactList *list)
        : list_(list)
    {
        QObject::connect(list, &KivContactList::accountCountChanged, controller, &KivCon::accountCountChanged);
    }

    KivContactList *contactList() const override { return list_; }

private:
    KivContactList *list_;
};
