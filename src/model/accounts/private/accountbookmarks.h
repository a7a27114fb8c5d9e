#pragma once

#include "autojoinqueue.h"
#include "bookmarksession.h"
#include "jid.h"

#include <QtCore/QObject>

#include <memory>

class AccountGroupChat;
class AccountRoster;
class AccountState;
class BookmarkManager;
class ConferenceBookmark;

// The account's bookmarks: it owns the bookmark manager, gives it the session and this
// computer's auto-join settings, and joins the bookmarked rooms once the storage is read.
class AccountBookmarks : public QObject, public BookmarkSession {
    Q_OBJECT

public:
    AccountBookmarks(
        AccountState &state, AccountRoster &roster, AccountGroupChat &groupChat, QObject *parent = nullptr);
    ~AccountBookmarks() override;

    // Once the session object exists; the manager follows the account's activity.
    void createManager();
    BookmarkManager *manager() const { return bookmarkManager.get(); }
    // The rooms on their way in, a few at a time.
    AutoJoinQueue &autoJoins() { return joinQueue; }

    XMPP::Client *client() const override;
    bool isAvailable() const override;
    QStringList localAutoJoinRooms() const override;
    QStringList localIgnoredRooms() const override;
    void setLocalRooms(const QStringList &autoJoinRooms, const QStringList &ignoredRooms) override;

signals:
    // The settings of this computer's rooms changed; the accounts file follows.
    void updatedAccount();

public slots:
    // The account went on or off line, or changed how it stands; the manager follows.
    void activityChanged();
    // Joins the rooms marked to join here, when the storage has just become available.
    void joinBookmarkedRooms();
    // Available presence of a contact, before the roster takes it: a transport that comes
    // online brings the rooms on its domain marked to join here.
    void contactAvailable(const XMPP::Jid &jid);

private:
    bool serviceOffline(const XMPP::Jid &room) const;
    // The bookmarks marked to join here, of the domain when one is given, whose rooms
    // have no window yet.
    QList<ConferenceBookmark> roomsToJoin(const QString &domain = QString()) const;
    void joinTransportRooms(const QString &domain);

    AccountState &state;
    AccountRoster &roster;
    AccountGroupChat &groupChat;
    std::unique_ptr<BookmarkManager> bookmarkManager;
    AutoJoinQueue joinQueue;
};
