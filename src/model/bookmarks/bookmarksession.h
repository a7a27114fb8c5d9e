#pragma once

#include <QtCore/QStringList>

namespace XMPP {
class Client;
}

// What the bookmark manager needs of its account: the session that reaches the server,
// whether the account is available, and the two settings that keep this computer's part
// of the auto-join modes. The account implements it and outlives its manager.
class BookmarkSession {
public:
    virtual ~BookmarkSession() = default;

    virtual XMPP::Client *client() const = 0;
    virtual bool isAvailable() const = 0;
    // "muc-bookmarks": rooms joined on their own here only, each the room JID with the
    // bookmark's nick as resource (the bare room JID without a nick).
    virtual QStringList localAutoJoinRooms() const = 0;
    // "muc-bookmarks-ignore": bare room JIDs not joined on their own here.
    virtual QStringList localIgnoredRooms() const = 0;
    // Replaces both settings.
    virtual void setLocalRooms(const QStringList &autoJoinRooms, const QStringList &ignoredRooms) = 0;
};
