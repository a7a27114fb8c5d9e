#include "joinbookmarks.h"

#include "jid.h"
#include "kivaccount.h"

// The account keeps no bookmark storage yet: none are listed, none can be added.
JoinBookmarks::JoinBookmarks(KivAccount *account)
    : account(account)
{
}

bool JoinBookmarks::isAvailable() const
{
    return false;
}

QList<ConferenceBookmark> JoinBookmarks::conferences() const
{
    return {};
}

void JoinBookmarks::addConference(const ConferenceBookmark &bookmark)
{
    Q_UNUSED(bookmark)
}

void JoinBookmarks::removeConference(const XMPP::Jid &room)
{
    Q_UNUSED(room)
}
