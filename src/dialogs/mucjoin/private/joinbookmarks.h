#pragma once

#include "conferencebookmark.h"

#include <QtCore/QList>

class KivAccount;

namespace XMPP {
class Jid;
}

// The account's conference bookmarks as the join dialog uses them: listed as favourites,
// added and removed from the list's menu.
class JoinBookmarks {
public:
    explicit JoinBookmarks(KivAccount *account);

    bool isAvailable() const;
    QList<ConferenceBookmark> conferences() const;
    void addConference(const ConferenceBookmark &bookmark);
    void removeConference(const XMPP::Jid &room);

private:
    KivAccount *account;
};
