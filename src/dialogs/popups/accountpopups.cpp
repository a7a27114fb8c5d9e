/*
 * Turns an account's popup requests and its rooms' messages into calls to the popup manager. A
 * request is filled in with the contact's entry, a resource and, for the kinds that go with an
 * event, the last one queued; a room message gets an entry and an event built on the spot.
 * Everything hangs on signal connections, so the routing is to be set up once per account: a
 * second call would ask the manager twice for the same popup.
 */
#include "accountpopups.h"

#include "eventqueue.h"
#include "kivaccount.h"
#include "popupmanager.h"
#include "popupsettings.h"
#include "room.h"
#include "rooms.h"
#include "userlistitem.h"

#include <QtCore/QTimer>

namespace {

bool isEventPopup(PopupManager::PopupType type)
{
    switch (type) {
    case PopupManager::PopupType::PopupMessage:
    case PopupManager::PopupType::PopupChat:
    case PopupManager::PopupType::PopupHeadline:
    case PopupManager::PopupType::PopupFile:
    case PopupManager::PopupType::PopupCall:
        return true;
    default:
        return false;
    }
}

void show(KivAccount *account, PopupManager *manager, PopupManager::PopupType type, const XMPP::Jid &jid)
{
    UserListItem *item = account->firstContactMatching(jid);
    XMPP::Resource resource(jid.resource());
    if (item) {
        const ContactResourceList &resources = item->userResourceList();
        // A JID without a resource takes the list's priority() entry. When nothing is found, the
        // resource built above stays, carrying only the name from the JID.
        auto it = jid.resource().isEmpty() ? resources.priority() : resources.find(jid.resource());
        if (it != resources.end())
            resource = *it;
    }
    KivEvent::Ptr event;
    if (isEventPopup(type) && account->eventQueue()) {
        // The last queued event is taken for the one being announced. With nothing queued the
        // popup is still requested, with a null event.
        const auto queued = account->eventQueue()->eventsFor(jid, false);
        if (!queued.isEmpty())
            event = queued.last().second;
    }
    // The account has applied its own suppression test already.
    manager->showPopupForEvent(account, type, jid, resource, item, event, false);
}

// The occupant's line: the occupant as a private entry, with no status of its own.
void showRoomMessage(KivAccount *account, PopupManager *manager, const Room *room, const XMPP::Message &message)
{
    const QString nick = message.from().resource();
    const XMPP::Jid sender = room->jid().withResource(nick);
    // This entry is a local, so the pointer handed to the manager is good only during the call.
    UserListItem occupant(sender);
    occupant.setName(nick);
    occupant.setPrivate(true);
    XMPP::Resource resource(nick);
    resource.setStatus(XMPP::Status(QString(), QString(), 0, true));
    const KivEvent::Ptr event(new MessageEvent(message, account));
    manager->showPopupForEvent(
        account, PopupManager::PopupType::PopupGroupChat, sender, resource, &occupant, event, true);
}

// The room is the connection's context, so the connection ends with it. The account and the
// manager are captured as plain pointers and must outlive the room.
void followRoom(KivAccount *account, PopupManager *manager, Room *room)
{
    QObject::connect(
        room, &Room::messageReceived, room, [account, manager, room](const XMPP::Message &message, bool inSight) {
            // The room's history is read, not announced, even where it names the user.
            if (inSight || message.spooled() || message.from().resource().isEmpty())
                return;
            if (room->lastMessageHighlighted() || manager->settings()->everyRoomMessage())
                showRoomMessage(account, manager, room, message);
        });
}

} // namespace

void routeAccountPopups(KivAccount *account, PopupManager *manager)
{
    QObject::connect(account, &KivAccount::popupRequested, account,
        [account, manager](PopupManager::PopupType type, const XMPP::Jid &jid) {
            // Kinds without an event are shown at once. The deferred call keeps its own copy of
            // the JID, as the signal's argument may be gone by then, and is dropped if the account
            // is destroyed first.
            if (!isEventPopup(type)) {
                show(account, manager, type, jid);
                return;
            }
            // An event's popup is asked for just before the event is queued.
            QTimer::singleShot(0, account, [account, manager, type, jid] { show(account, manager, type, jid); });
        });
    // Rooms already there are followed here, later ones through roomAdded; without the loop the
    // existing ones would stay silent.
    Rooms *rooms = account->rooms();
    for (Room *room : rooms->all())
        followRoom(account, manager, room);
    QObject::connect(
        rooms, &Rooms::roomAdded, account, [account, manager](Room *room) { followRoom(account, manager, room); });
}
