/*
 * Connects an account's popup requests to the popup manager. Requests for event types wait for the
 * next turn of the event loop and the others go on at once. Both paths end in show(), which
 * gathers the contact, the resource and a queued event before it calls the manager.
 */
#include "accountpopups.h"

#include "eventqueue.h"
#include "kivaccount.h"
#include "popupmanager.h"
#include "userlistitem.h"

#include <QtCore/QTimer>

namespace {

bool isEventPopup(int type)
{
    switch (type) {
    case PopupManager::PopupMessage:
    case PopupManager::PopupChat:
    case PopupManager::PopupHeadline:
    case PopupManager::PopupFile:
    case PopupManager::PopupCall:
        return true;
    default:
        return false;
    }
}

void show(KivAccount *account, PopupManager *manager, int type, const XMPP::Jid &jid)
{
    UserListItem *item = account->firstContactMatching(jid);
    XMPP::Resource resource(jid.resource());
    if (item) {
        const ContactResourceList &resources = item->userResourceList();
        // Without a resource in the JID, the entry chosen by priority() is used. If nothing
        // matches, the Resource built from the JID's own resource name stays.
        auto it = jid.resource().isEmpty() ? resources.priority() : resources.find(jid.resource());
        if (it != resources.end())
            resource = *it;
    }
    KivEvent::Ptr event;
    if (isEventPopup(type) && account->eventQueue()) {
        const auto queued = account->eventQueue()->eventsFor(jid, false);
        // With several events waiting, the last in the list is used; with none, event stays null
        // and the popup is still requested.
        if (!queued.isEmpty())
            event = queued.last().second;
    }
    // The account has applied its own suppression test already.
    manager->showPopupForEvent(account, type, jid, resource, item, event, false);
}

} // namespace

void routeAccountPopups(KivAccount *account, PopupManager *manager)
{
    QObject::connect(account, &KivAccount::popupRequested, account, [account, manager](int type, const XMPP::Jid &jid) {
        // The manager is captured as a bare pointer, so it has to outlive the account.
        if (!isEventPopup(type)) {
            show(account, manager, type, jid);
            return;
        }
        // An event's popup is asked for just before the event is queued.
        QTimer::singleShot(0, account, [account, manager, type, jid] { show(account, manager, type, jid); });
    });
}
