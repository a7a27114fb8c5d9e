/*
 * Gives the join dialog access to an account's conference bookmarks without checks of its own:
 * with no account, no bookmark manager or a manager that isn't available, reading yields an empty
 * list and changes are dropped silently.
 */
#include "joinbookmarks.h"

#include "bookmarkmanager.h"
#include "jid.h"
#include "kivaccount.h"

JoinBookmarks::JoinBookmarks(KivAccount *account)
    : account(account)
{
}

bool JoinBookmarks::isAvailable() const
{
    return account && account->bookmarkManager() && account->bookmarkManager()->isAvailable();
}

QList<ConferenceBookmark> JoinBookmarks::conferences() const
{
    return isAvailable() ? account->bookmarkManager()->conferences() : QList<ConferenceBookmark>();
}

void JoinBookmarks::addConference(const ConferenceBookmark &bookmark)
{
    if (isAvailable())
        account->bookmarkManager()->addConference(bookmark);
}

void JoinBookmarks::removeConference(const XMPP::Jid &room)
{
    if (isAvailable())
        account->bookmarkManager()->removeConference(room);
}
