/*
 * Handles an account's group chats from the join request to the last occupant's removal.
 * openJoinDialog() or join() asks the client to enter a room, and joined(), presence(), left() and
 * error() then carry the outcome to the room's window, the join dialog and the contact presence.
 * Occupants sit in a list with an index from full JID to list position, and the two must change
 * together. The room entries in the roster are kept apart from this, by addEntry() and leave().
 */
#include "accountgroupchat.h"

#include "accountroster.h"
#include "accountstate.h"
#include "accountwindows.h"
#include "client.h"
#include "conferencebookmark.h"
#include "contactpresence.h"
#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "jidutil.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivoptions.h"
#include "message.h"
#include "mucinvite.h"

#include <QtCore/QDateTime>

namespace {

// Yields -1 for an option without a value, the same number the no-history join passes for stanzas
// and seconds.
int contextOption(const char *key)
{
    return KivOptions::instance()->getOption(QLatin1String(key), -1).toInt();
}

// Available, with no text and priority 0; also what occupantStatus() answers for a JID it does not
// know.
XMPP::Status defaultOccupantStatus()
{
    return XMPP::Status(QString(), QString(), 0, true);
}

QString roomJidOf(const QString &host, const QString &room)
{
    return room + QLatin1Char('@') + host;
}

bool hiddenOnAutoJoin()
{
    return KivOptions::instance()->getOption(QStringLiteral("options.ui.muc.hide-on-autojoin"), false).toBool();
}

} // namespace

AccountGroupChat::AccountGroupChat(
    AccountState &state, AccountRoster &roster, ContactPresence &presence, QObject *parent)
    : QObject(parent)
    , state(state)
    , roster(roster)
    , contactPresence(presence)
{
}

bool AccountGroupChat::join(
    const QString &host, const QString &room, const QString &nick, const QString &password, bool noHistory)
{
    // A limit of 0 characters asks the room for no history at all. This path also sends the plain
    // default status instead of the account's own.
    XMPP::Client *client = state.client;
    if (noHistory)
        return client->groupChatJoin(host, room, nick, password, 0, -1, -1, QDateTime(), defaultOccupantStatus());

    // A window still open for the room asks only for what came after its last message.
    QDateTime since;
    if (GroupChatWindow *window = roomWindow(XMPP::Jid(roomJidOf(host, room))))
        since = window->lastMessageTime();
    XMPP::Status status = state.account->status();
    // Only the local copy loses its signature; the account's status keeps it.
    status.setXSigned(QString());
    return client->groupChatJoin(host, room, nick, password, contextOption("options.muc.context.maxchars"),
        contextOption("options.muc.context.maxstanzas"), contextOption("options.muc.context.seconds"), since, status);
}

void AccountGroupChat::addEntry(const QString &roomJid)
{
    if (roomJid.isEmpty())
        return;
    // Cut to the bare JID, so "room@host/nick" and "room@host" lead to one entry and one line in
    // rooms.
    const XMPP::Jid room(XMPP::Jid(roomJid).bare());
    // The room's entry is made anew, as a room, whatever stood there before.
    if (UserListItem *item = roster.find(room)) {
        if (KivContact *contact = roster.findContact(room)) {
            roster.dropContact(contact);
            emit state.account->removeContact(room);
        }
        roster.remove(item);
    }
    if (!rooms.contains(room.full()))
        rooms.append(room.full());
    roster.addNonRosterItem(room);
}

void AccountGroupChat::leave(const QString &host, const QString &room)
{
    const XMPP::Jid jid(roomJidOf(host, room));
    // Matches what addEntry() stored, since both use the bare form. The occupants stay until
    // left() runs.
    rooms.removeAll(jid.bare());
    state.client->groupChatLeave(
        host, room, KivOptions::instance()->getOption(QStringLiteral("options.muc.leave-status-message")).toString());

    UserListItem *item = roster.find(jid);
    // The entry found must equal the room JID with the resource compared too; otherwise it is left
    // in the roster.
    if (!item || !item->jid().compare(jid, true))
        return;
    if (KivContact *contact = roster.findContact(jid)) {
        roster.dropContact(contact);
        emit state.account->removeContact(jid);
    }
    roster.remove(item);
}

// Gives -1 for a JID that is not indexed. A position holds only until the list next loses an
// entry.
qsizetype AccountGroupChat::occupantPosition(const XMPP::Jid &jid) const
{
    // Only valid JIDs are indexed, by their full form; no other JID matches one.
    return jid.isValid() ? occupantIndex.value(jid.full(), -1) : -1;
}

// Needed after any removal, because later entries move up: erasing position 1 of 4 turns 2 and 3
// into 1 and 2. Appending moves nothing, so presence() just inserts one key.
void AccountGroupChat::reindexOccupants()
{
    occupantIndex.clear();
    for (qsizetype i = 0; i < occupants.size(); ++i) {
        if (occupants.at(i).jid.isValid())
            occupantIndex.insert(occupants.at(i).jid.full(), i);
    }
}

XMPP::Status AccountGroupChat::occupantStatus(const XMPP::Jid &jid) const
{
    const qsizetype at = occupantPosition(jid);
    return at < 0 ? defaultOccupantStatus() : occupants.at(at).status;
}

// For a valid JID this holds from its first stored presence until left() or clearOccupants(),
// whatever status came in between.
bool AccountGroupChat::isOccupant(const XMPP::Jid &jid) const
{
    return occupantPosition(jid) >= 0;
}

// Has three outcomes: a JID that is no known occupant comes back unchanged, an occupant with a MUC
// item gives the address in it, and one without gives an empty JID. Callers must allow for the
// empty one.
XMPP::Jid AccountGroupChat::realJid(const XMPP::Jid &jid) const
{
    const qsizetype at = occupantPosition(jid);
    if (at < 0)
        return jid;
    // A room that hides its occupants' addresses gives none.
    const XMPP::Status &status = occupants.at(at).status;
    return status.hasMUCItem() ? status.mucItem().jid() : XMPP::Jid();
}

// Drops the resource first, so an occupant's JID finds the window of its room; null when none is
// open.
GroupChatWindow *AccountGroupChat::roomWindow(const XMPP::Jid &jid) const
{
    return state.account->findDialog<GroupChatWindow>(XMPP::Jid(jid.bare()), true);
}

void AccountGroupChat::openJoinDialog(const ConferenceBookmark &bookmark, bool connectImmediately, bool custom)
{
    AccountWindows *windows = state.windows();
    GroupChatJoinWindow *dialog = windows ? windows->createJoinWindow(state.account) : nullptr;
    const QString nick
        = bookmark.nick().isEmpty() ? nickOrJid(state.account->nick(), state.account->jid().node()) : bookmark.nick();
    if (!dialog) {
        // A program without the dialog joins all the same.
        const XMPP::Jid room(bookmark.jid().bare());
        if (connectImmediately)
            join(room.domain(), room.node(), nick, bookmark.password(), false);
        return;
    }
    if (custom || !hiddenOnAutoJoin())
        dialog->widget()->show();
    // The fields must be filled before doJoin() below, which starts the join from this dialog.
    dialog->presetRoom(bookmark.jid());
    dialog->presetNick(nick);
    dialog->presetPassword(bookmark.password());
    // The reason given here is read back in joined(), where it decides whether the new window is
    // brought up.
    if (connectImmediately)
        dialog->doJoin(custom ? GroupChatJoinWindow::UserJoin : GroupChatJoinWindow::AutoJoin);
}

void AccountGroupChat::invite(const XMPP::Jid &contact, const QString &room)
{
    const XMPP::Jid roomJid(room);
    // The message is addressed to the room and names the contact inside the invite; the room
    // passes it on.
    XMPP::Message message(roomJid);
    message.addMUCInvite(XMPP::MUCInvite(contact, QString()));
    const QString password = state.client->groupChatPassword(roomJid.domain(), roomJid.node());
    if (!password.isEmpty())
        message.setMUCPassword(password);
    message.setTimeStamp(QDateTime::currentDateTime());
    state.account->dj_sendMessage(message, true);
}

void AccountGroupChat::joined(const XMPP::Jid &jid)
{
    const QString password = state.client->groupChatPassword(jid.domain(), jid.node());
    // An open window means the room was joined again, so it is reused and no dialog is looked for.
    if (GroupChatWindow *window = roomWindow(jid)) {
        window->setRejoinPassword(password);
        window->setJoined();
        return;
    }
    GroupChatJoinWindow *dialog = state.account->findDialog<GroupChatJoinWindow>(jid, true);
    if (!dialog)
        return;
    // Read before finishJoin(), so the choice below does not depend on the dialog's state after
    // it.
    const GroupChatJoinWindow::JoinReason reason = dialog->joinReason();
    dialog->finishJoin();
    AccountWindows *windows = state.windows();
    GroupChatWindow *window = windows ? windows->createGroupChatWindow(state.account, jid) : nullptr;
    if (!window)
        return;
    window->setRejoinPassword(password);
    // An automatic join with the hide option set still creates the window but does not ask for it
    // to be shown.
    if (reason != GroupChatJoinWindow::AutoJoin || !hiddenOnAutoJoin())
        emit state.account->roomWindowWanted(XMPP::Jid(jid.bare()));
}

void AccountGroupChat::left(const XMPP::Jid &jid)
{
    const qsizetype before = occupants.size();
    // Every occupant of the left room goes, not only those with an entry: the others would
    // still count as occupants of a room the user is no longer in.
    for (auto it = occupants.begin(); it != occupants.end();) {
        if (it->jid.compare(jid, false)) {
            if (contactPresence.hasOccupantEntry(it->jid))
                contactPresence.takeOccupantOffline(it->jid);
            // The entry goes after the calls that use its JID, and erase() returns the next one to
            // look at. The index is stale from here until it is rebuilt below.
            it = occupants.erase(it);
        } else {
            ++it;
        }
    }
    if (occupants.size() != before)
        reindexOccupants();
}

void AccountGroupChat::presence(const XMPP::Jid &jid, const XMPP::Status &status)
{
    GroupChatWindow *window = roomWindow(jid);
    if (!window)
        return;
    // Without a resource the presence comes from the room itself, not from an occupant.
    if (jid.resource().isEmpty()) {
        window->handleRoomPresence(status);
        return;
    }
    const qsizetype at = occupantPosition(jid);
    if (at >= 0) {
        occupants[at].status = status;
    } else {
        // Inserted before the append, when the size is still the new entry's position: with 3
        // occupants stored, the fourth gets 3.
        if (jid.isValid())
            occupantIndex.insert(jid.full(), occupants.size());
        occupants.append({ jid, status });
    }
    // The list is already up to date here, so a handler that asks occupantStatus() gets the new
    // status.
    window->handleOccupantPresence(jid.resource(), status);
    contactPresence.occupantPresence(jid, status);
}

void AccountGroupChat::error(const XMPP::Jid &jid, int code, const QString &text)
{
    // An open window takes the error before a join dialog does; with neither, it is dropped.
    if (GroupChatWindow *window = roomWindow(jid))
        window->showJoinError(code, text);
    else if (GroupChatJoinWindow *dialog = state.account->findDialog<GroupChatJoinWindow>(jid, true))
        dialog->showJoinError(code, text);
}

// Empties list and index together, but unlike left() takes no one offline in the contact presence.
void AccountGroupChat::clearOccupants()
{
    occupants.clear();
    occupantIndex.clear();
}
