/*
 * Takes one account through its multi-user chats: asking to join, following the server's answers,
 * tracking who is in each room and leaving again. A join that the client accepts puts a Room in
 * the registry, whose roomAdded signal wires that room up in followRoom(). Later joined(),
 * presence(), error() and left() look the room up there and pass the news on to the contact list,
 * the open window or the join dialog. A room leaves the registry only when no window shows it, so
 * a window can outlive the membership. Joins started by joinAutomatically() are remembered in
 * automaticJoins until an answer or the end of the session.
 */
#include "accountgroupchat.h"

#include "accountroster.h"
#include "accountstate.h"
#include "avatarfactory.h"
#include "capsmanager.h"
#include "client.h"
#include "conferencebookmark.h"
#include "contactpresence.h"
#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivoptions.h"
#include "message.h"
#include "mucinvite.h"
#include "room.h"
#include "roomsettings.h"
#include "userlistitem.h"
#include "vcardfactory.h"

#include <QtCore/QDateTime>

namespace {

// Stands in when no better status is known: no show value, no text, priority 0, and available. An
// occupant of an unknown room therefore reads as online in occupantStatus().
XMPP::Status defaultOccupantStatus()
{
    return XMPP::Status(QString(), QString(), 0, true);
}

QString roomJidOf(const QString &host, const QString &room)
{
    return room + QLatin1Char('@') + host;
}

} // namespace

AccountGroupChat::AccountGroupChat(
    AccountState &state, KivAccount *owner, AccountRoster &roster, ContactPresence &presence, QObject *parent)
    : QObject(parent)
    , state(state)
    , owner(owner)
    , roster(roster)
    , contactPresence(presence)
    , logSettings(state.contactList ? state.contactList->options() : KivOptions::instance())
{
    // Connected before any room can be added, so each Room gets its handlers and its session
    // through followRoom().
    connect(&registry, &Rooms::roomAdded, this, &AccountGroupChat::followRoom);
}

// Runs once for each room the registry adds. The handlers end when either the room or this object
// is destroyed, so the captured room pointer is not used after its room is gone.
void AccountGroupChat::followRoom(Room *room)
{
    // The room's entry in the contact list counts what its window has not shown the user.
    connect(room, &Room::unreadChanged, this,
        [this, room](int messages, int highlights) { showUnread(room, messages, highlights); });
    // Only the user's own message has a sound of its own; other requests from a room play the
    // group chat sound.
    connect(room, &Room::soundRequested, this, [this](Room::Sound sound) {
        emit soundWanted(sound == Room::OwnMessageSound ? SoundKind::OutgoingChat : SoundKind::GroupChatMessage);
    });
    connect(room, &Room::capsAnnounced, this, [this](const XMPP::Jid &jid, const XMPP::CapsSpec &caps) {
        if (XMPP::CapsManager *manager = state.client->capsManager())
            manager->updateCaps(jid, caps);
    });
    // A presence without a resource comes from the room itself, so its photo hash belongs to the
    // room; with a resource it belongs to one occupant.
    connect(room, &Room::avatarAnnounced, this, [this](const XMPP::Jid &jid, const XMPP::Status &status) {
        if (avatars)
            avatars->handlePresencePhotoHash(
                jid, status, jid.resource().isEmpty() ? VCardFactory::Room : VCardFactory::Occupant);
    });
    // The session is not kept here. joined() uses model->session() without a null check, so a room
    // needs its session before the server confirms the join.
    new RoomSession(room, state.client, this, &logSettings, room);
}

// Only the domain and node of the JID are used; the nick comes from its own parameter, not from a
// resource in the JID. History is requested as in an ordinary join.
bool AccountGroupChat::joinRoom(const XMPP::Jid &room, const QString &nick, const QString &password)
{
    return join(room.domain(), room.node(), nick, password, false);
}

void AccountGroupChat::leaveRoom(const XMPP::Jid &room)
{
    leave(room.domain(), room.node());
}

XMPP::Status AccountGroupChat::accountPresence() const
{
    return state.loginStatus;
}

// Returns whether the client accepted the request, not whether the room let the user in; that
// answer comes later through joined() or error(). With noHistory the account's own status is not
// sent either, but the default one.
bool AccountGroupChat::join(
    const QString &host, const QString &room, const QString &nick, const QString &password, bool noHistory)
{
    XMPP::Client *client = state.client;
    const XMPP::Jid roomJid(roomJidOf(host, room));
    // Registers the room only once the client has accepted the request, so a refused call leaves
    // no Room behind. The nick is set again after add() so that the model holds the one just asked
    // for.
    auto noteJoining = [&](bool started) {
        if (started) {
            Room *model = registry.add(roomJid, nick);
            model->setOwnNick(nick);
            model->setJoining();
        }
        return started;
    };
    if (noHistory)
        return noteJoining(
            client->groupChatJoin(host, room, nick, password, 0, -1, -1, QDateTime(), defaultOccupantStatus()));

    // A window still open for the room asks only for what came after its last message.
    QDateTime since;
    // Both conditions are needed: a Room without a window has nothing on screen to continue from,
    // so since stays null and only the configured limits apply.
    if (const Room *shown = roomWindow(roomJid) ? registry.find(roomJid) : nullptr)
        since = shown->lastMessageTime();
    // Works on a copy, so that clearing the signature leaves the account's login status as it was.
    XMPP::Status status = state.loginStatus;
    status.setXSigned(QString());
    return noteJoining(client->groupChatJoin(host, room, nick, password, state.roomSettings().contextMaxChars(),
        state.roomSettings().contextMaxStanzas(), state.roomSettings().contextSeconds(), since, status));
}

void AccountGroupChat::addEntry(const QString &roomJid)
{
    if (roomJid.isEmpty())
        return;
    const XMPP::Jid room(XMPP::Jid(roomJid).bare());
    // The room's entry is made anew, as a room, whatever stood there before.
    if (UserListItem *item = roster.find(room)) {
        // The contact goes before its list item, and removeContact is emitted in between, while
        // the item is still in the roster.
        if (KivContact *contact = roster.findContact(room)) {
            roster.dropContact(contact);
            emit removeContact(room);
        }
        roster.remove(item);
    }
    // Joining again must not list the room twice, though leave() would remove duplicates too.
    if (!roomJids.contains(room.full()))
        roomJids.append(room.full());
    roster.addNonRosterItem(room);
}

// Ends the user's part at once, without waiting for the server. The Room stays in the registry,
// marked as left; left() is what removes it.
void AccountGroupChat::leave(const QString &host, const QString &room)
{
    const XMPP::Jid jid(roomJidOf(host, room));
    roomJids.removeAll(jid.bare());
    state.client->groupChatLeave(host, room, state.roomSettings().leaveStatusMessage());
    if (Room *model = registry.find(jid))
        model->setLeft();

    UserListItem *item = roster.find(jid);
    if (!item || !item->jid().compare(jid, true))
        return;
    if (KivContact *contact = roster.findContact(jid)) {
        roster.dropContact(contact);
        emit removeContact(jid);
    }
    roster.remove(item);
}

// The resource of the JID is the occupant's nick, which is the key to the presences the room has
// seen.
XMPP::Status AccountGroupChat::occupantStatus(const XMPP::Jid &jid) const
{
    const Room *room = registry.roomOfOccupant(jid);
    return room ? room->seenPresence(jid.resource()) : defaultOccupantStatus();
}

// Has three outcomes: a JID that belongs to no known room comes back unchanged, an occupant whose
// address is known gives that address, and one whose address is hidden gives an empty JID. Callers
// must check for the empty one.
XMPP::Jid AccountGroupChat::realJid(const XMPP::Jid &jid) const
{
    const Room *room = registry.roomOfOccupant(jid);
    if (!room)
        return jid;
    // A room that hides its occupants' addresses gives none.
    const XMPP::Status status = room->seenPresence(jid.resource());
    return status.hasMUCItem() ? status.mucItem().jid() : XMPP::Jid();
}

// Accepts a room or an occupant JID, since the resource is dropped before the search. Whether this
// returns null decides in several methods if a room is kept, shown or removed.
GroupChatWindow *AccountGroupChat::roomWindow(const XMPP::Jid &jid) const
{
    return state.findWindow<GroupChatWindow>(owner, XMPP::Jid(jid.bare()), true);
}

// Without windows there is no dialog to fill in, so the join either starts directly or, when
// connectImmediately is false, nothing happens at all.
void AccountGroupChat::openJoinDialog(const ConferenceBookmark &bookmark, bool connectImmediately, bool custom)
{
    const QString nick
        = bookmark.nick().isEmpty() ? nickOrJid(roster.selfItem().name(), state.jid().node()) : bookmark.nick();
    if (!state.openWindows()) {
        // A program without windows joins all the same.
        const XMPP::Jid room(bookmark.jid().bare());
        if (connectImmediately)
            join(room.domain(), room.node(), nick, bookmark.password(), false);
        return;
    }
    JoinWindowRequest request;
    request.preset = true;
    request.room = bookmark.jid();
    request.nick = nick;
    request.password = bookmark.password();
    // A dialog the user asked for is always shown. For an automatic one with hiddenOnAutoJoin set,
    // custom is false and show becomes false, so the join runs without a visible dialog.
    request.show = custom || !state.roomSettings().hiddenOnAutoJoin();
    request.join = connectImmediately;
    request.reason = custom ? GroupChatJoinWindow::UserJoin : GroupChatJoinWindow::AutoJoin;
    emit joinWindowWanted(request);
}

// Joins without a dialog and reports the outcome through automaticJoinEnded. When it returns false
// the join never started, and no such signal follows from this call.
bool AccountGroupChat::joinAutomatically(const ConferenceBookmark &bookmark)
{
    const XMPP::Jid room(bookmark.jid().bare());
    const QString nick
        = bookmark.nick().isEmpty() ? nickOrJid(roster.selfItem().name(), state.jid().node()) : bookmark.nick();
    if (!join(room.domain(), room.node(), nick, bookmark.password(), false))
        return false;
    // Keyed by the bare JID, the same form joined() and error() use to look it up.
    automaticJoins.insert(room.full());
    return true;
}

// Only prepares a dialog for the user: it is always shown and does not connect by itself. The
// bookmark has no nick, so the account's own name or node is filled in.
void AccountGroupChat::openJoinDialog(const XMPP::Jid &room, const QString &password)
{
    openJoinDialog(ConferenceBookmark(QString(), room, ConferenceBookmark::Never, QString(), password), false, true);
}

// The message is addressed to the room, which passes the invitation on to the contact named inside
// it. It is handed out through invitationReady rather than sent here.
void AccountGroupChat::invite(const XMPP::Jid &contact, const QString &room)
{
    const XMPP::Jid roomJid(room);
    XMPP::Message message(roomJid);
    message.addMUCInvite(XMPP::MUCInvite(contact, QString()));
    const QString password = state.client->groupChatPassword(roomJid.domain(), roomJid.node());
    if (!password.isEmpty())
        message.setMUCPassword(password);
    message.setTimeStamp(QDateTime::currentDateTime());
    emit invitationReady(message);
}

// Handles the server's confirmation. The resource of jid is the nick the user has in the room,
// which may replace the one set in join(). What follows depends on who is waiting: an open window,
// an automatic join, or a join dialog, checked in that order.
void AccountGroupChat::joined(const XMPP::Jid &jid)
{
    const QString password = state.client->groupChatPassword(jid.domain(), jid.node());
    Room *model = registry.add(jid, jid.resource());
    model->setOwnNick(jid.resource());
    model->session()->setPassword(password);
    model->setJoined();
    const XMPP::Jid bare(jid.bare());
    // Taken out before the branches, so that a later manual join of the same room is not reported
    // as automatic.
    const bool automatic = automaticJoins.remove(bare.full());
    if (roomWindow(jid)) {
        addEntry(jid.bare());
        if (automatic)
            emit automaticJoinEnded(bare, true, QString());
        return;
    }
    if (automatic) {
        // The program makes the room's window, shown unless automatic joins keep it hidden.
        emit roomWindowWanted(jid, !state.roomSettings().hiddenOnAutoJoin());
        emit automaticJoinEnded(bare, true, QString());
        return;
    }
    GroupChatJoinWindow *dialog = state.findWindow<GroupChatJoinWindow>(owner, jid, true);
    if (!dialog)
        return;
    // Read before finishJoin(), so that nothing is asked of the dialog once it has finished.
    const GroupChatJoinWindow::JoinReason reason = dialog->joinReason();
    dialog->finishJoin();
    // The program makes the room's window, shown unless an automatic join keeps it hidden.
    emit roomWindowWanted(jid, reason != GroupChatJoinWindow::AutoJoin || !state.roomSettings().hiddenOnAutoJoin());
}

// Cleans up after the membership has ended. The occupants must be taken offline before
// forgetSeen(), because seenNicks() is the list that is walked.
void AccountGroupChat::left(const XMPP::Jid &jid)
{
    Room *room = registry.find(jid);
    if (!room)
        return;
    // Every occupant of the left room goes, not only those with an entry: the others would
    // still count as occupants of a room the user is no longer in.
    const XMPP::Jid bare(jid.bare());
    for (const QString &nick : room->seenNicks()) {
        const XMPP::Jid occupant = bare.withResource(nick);
        if (contactPresence.hasOccupantEntry(occupant))
            contactPresence.takeOccupantOffline(occupant);
    }
    room->forgetSeen();
    room->setLeft();
    // A window still showing the room keeps it, to join again; it lets it go when it closes.
    if (!roomWindow(jid))
        registry.remove(jid);
}

void AccountGroupChat::presence(const XMPP::Jid &jid, const XMPP::Status &status)
{
    // Only a room the account is joining or in takes presences: one that comes after the
    // room was left, or for a room never joined, would make a room that nothing removes.
    Room *room = registry.find(jid);
    if (!room || !room->isPresent())
        return;
    // Recorded before the window check, so occupantStatus() and realJid() can answer for rooms
    // that have no window. A presence of the room itself, with no resource, goes no further than
    // this.
    room->applyPresence(jid.resource(), status);
    if (jid.resource().isEmpty() || !roomWindow(jid))
        return;
    // An error under the user's own nick, such as a refused nick change, must not appear as the
    // user's status in the room, but contactPresence still receives it.
    if (!status.hasError() && jid.resource() == room->ownNick())
        showOwnPresence(jid, status);
    contactPresence.occupantPresence(jid, status);
}

// Shows the user's own status on the room's entry, as a resource with the fixed name "Muc".
void AccountGroupChat::showOwnPresence(const XMPP::Jid &jid, const XMPP::Status &status)
{
    UserListItem *item = roster.find(XMPP::Jid(jid.bare()));
    if (!item)
        return;
    ContactResource resource;
    resource.setName(QStringLiteral("Muc"));
    resource.setStatus(status);
    // The room's own resource leads; the occupants' resources behind it stay.
    ContactResourceList &resources = item->userResourceList();
    // The old one is erased before the new one is prepended, so repeated presences do not pile up:
    // [Muc, anna, bob] becomes [anna, bob] and then [Muc, anna, bob] with the new status.
    const auto own = resources.find(resource.name());
    if (own != resources.end())
        resources.erase(own);
    resources.prepend(resource);
    roster.refreshContactEntry(*item);
}

// A room without an entry in the contact list is skipped, and the counts are not kept here for
// later.
void AccountGroupChat::showUnread(const Room *room, int messages, int highlights)
{
    if (UserListItem *item = roster.find(room->jid())) {
        item->setUnreadCounts(messages, highlights);
        roster.refreshContactEntry(*item);
    }
}

// The Room records the error first, because an open window takes it from there. The dialog is told
// directly, and only when no window exists, so the user does not see the error twice.
void AccountGroupChat::error(const XMPP::Jid &jid, int code, const QString &text)
{
    if (Room *room = registry.find(jid))
        room->setJoinError(code, text);
    const XMPP::Jid bare(jid.bare());
    if (automaticJoins.remove(bare.full()))
        emit automaticJoinEnded(bare, false, text);
    // The room's window tells it from the room; else the dialog that joins it.
    if (roomWindow(jid))
        return;
    if (GroupChatJoinWindow *dialog = state.findWindow<GroupChatJoinWindow>(owner, jid, true))
        dialog->showJoinError(code, text);
}

// Pending automatic joins are dropped without an automaticJoinEnded signal. Rooms with an open
// window stay registered, which lets the next join() ask for history from their last message on.
void AccountGroupChat::sessionClosed()
{
    automaticJoins.clear();
    for (Room *room : registry.all()) {
        room->setLeft();
        if (!roomWindow(room->jid()))
            registry.remove(room->jid());
    }
}

// Unlike sessionClosed(), this forgets the occupants seen and keeps every room in the registry,
// whether or not a window shows it.
void AccountGroupChat::clearOccupants()
{
    for (Room *room : registry.all()) {
        room->forgetSeen();
        room->setLeft();
    }
}
