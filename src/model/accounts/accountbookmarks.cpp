/*
 * Feeds the join queue with bookmarked rooms: all of them when the bookmarks become available, or
 * those of one domain when its transport comes online. roomsToJoin() filters for both paths. The
 * object also gives BookmarkManager the client, the availability and the room lists kept in the
 * account settings. createManager() must run before joinBookmarkedRooms(), which uses the manager
 * without a check.
 */
#include "accountbookmarks.h"

#include "accountgroupchat.h"
#include "accountroster.h"
#include "accountstate.h"
#include "bookmarkmanager.h"
#include "conferencebookmark.h"
#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "jidutil.h"
#include "roomsettings.h"
#include "userlistitem.h"

AccountBookmarks::AccountBookmarks(
    AccountState &state, AccountRoster &roster, AccountGroupChat &groupChat, QObject *parent)
    : QObject(parent)
    , state(state)
    , roster(roster)
    , groupChat(groupChat)
    , joinQueue(state, groupChat)
{
}

AccountBookmarks::~AccountBookmarks() = default;

void AccountBookmarks::createManager()
{
    bookmarkManager = std::make_unique<BookmarkManager>(this);
    connect(bookmarkManager.get(), &BookmarkManager::availabilityChanged, this, &AccountBookmarks::joinBookmarkedRooms);
}

void AccountBookmarks::activityChanged()
{
    // Joins still queued belong to the session that has ended.
    if (!state.isAvailable())
        joinQueue.clear();
    if (bookmarkManager)
        bookmarkManager->accountStateChanged();
}

XMPP::Client *AccountBookmarks::client() const
{
    return state.client;
}

bool AccountBookmarks::isAvailable() const
{
    return state.isAvailable();
}

QStringList AccountBookmarks::localAutoJoinRooms() const
{
    return state.settings.mucBookmarks;
}

QStringList AccountBookmarks::localIgnoredRooms() const
{
    return state.settings.mucBookmarksIgnore;
}

void AccountBookmarks::setLocalRooms(const QStringList &autoJoinRooms, const QStringList &ignoredRooms)
{
    if (state.settings.mucBookmarks == autoJoinRooms && state.settings.mucBookmarksIgnore == ignoredRooms)
        return;
    state.settings.mucBookmarks = autoJoinRooms;
    state.settings.mucBookmarksIgnore = ignoredRooms;
    // The accounts file follows.
    emit updatedAccount();
}

void AccountBookmarks::joinBookmarkedRooms()
{
    if (!bookmarkManager->isAvailable() || !state.roomSettings().joinsBookmarks())
        return;
    joinQueue.add(roomsToJoin());
}

// An empty domain selects rooms on every server; otherwise rooms of other domains are passed over.
QList<ConferenceBookmark> AccountBookmarks::roomsToJoin(const QString &domain) const
{
    QList<ConferenceBookmark> rooms;
    for (const ConferenceBookmark &bookmark : bookmarkManager->conferences()) {
        const XMPP::Jid room(bookmark.jid().bare());
        if (!bookmark.autoJoinsHere() || (!domain.isEmpty() && room.domain() != domain))
            continue;
        if (groupChat.joinedRooms().contains(room.full()) || groupChat.roomWindow(room))
            continue;
        // Only the run over all domains checks the service: with a domain given, its transport has
        // just come online.
        if (domain.isEmpty() && serviceOffline(room))
            continue;
        rooms.append(bookmark);
    }
    return rooms;
}

void AccountBookmarks::contactAvailable(const XMPP::Jid &jid)
{
    if (!jid.node().isEmpty())
        return;
    // Only coming online counts: a transport's later status changes must not bring back
    // rooms the user has left since.
    bool cameOnline = false;
    // The roster must still hold the old status here: an unavailable item is what shows that the
    // transport is only now arriving.
    for (const UserListItem *item : roster.contactsMatching(XMPP::Jid(jid.bare()))) {
        if (item->isTransport() && !item->isAvailable())
            cameOnline = true;
    }
    if (!cameOnline)
        return;
    // Once the presence has made the transport available.
    QMetaObject::invokeMethod(
        this, [this, domain = jid.domain()] { joinTransportRooms(domain); }, Qt::QueuedConnection);
}

void AccountBookmarks::joinTransportRooms(const QString &domain)
{
    // Checked at run time, because the account may have changed while the call was queued.
    if (!bookmarkManager || !bookmarkManager->isAvailable() || !state.roomSettings().joinsBookmarks())
        return;
    joinQueue.add(roomsToJoin(domain));
}

// A service missing from the roster does not count as offline, so rooms on ordinary conference
// servers are joined.
bool AccountBookmarks::serviceOffline(const XMPP::Jid &room) const
{
    const QList<UserListItem *> service = roster.contactsMatching(XMPP::Jid(room.domain()));
    return !service.isEmpty() && service.first()->isTransport() && !service.first()->isAvailable();
}
