#pragma once

#include "keydatalist.h"
#include "roster.h"
#include "userlistitem.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSet>
#include <QtCore/QTimer>

class AccountBookmarks;
class AccountGroupChat;
class AccountState;
class AvatarFactory;
class KivAccount;
class KivContact;
class UserAccount;

namespace XMPP {
class RosterItem;
}

// The account's user list (roster contacts, correspondents outside the roster, rooms)
// and the contact entries the contact list shows for it, kept up to date from the
// server's roster and its pushes.
class AccountRoster : public QObject {
    Q_OBJECT

public:
    // The owner is passed on to the contact entries, which name the account; never called.
    AccountRoster(AccountState &state, KivAccount *owner, QObject *parent = nullptr);
    ~AccountRoster() override;

    // The rooms tell room entries and occupants apart; they are built after the roster,
    // so the account hands them in once they are. Until then no entry is a room's.
    void setRooms(AccountGroupChat *groupChat, const AccountBookmarks *bookmarks);
    // The entries made outside the roster show their avatars through it.
    void setAvatarFactory(AvatarFactory *factory) { avatars = factory; }

    // The entry for the account's own JID; its contact comes with createSelfContact().
    UserListItem &selfItem() { return self; }
    const UserListItem &selfItem() const { return self; }
    void createSelfContact();
    KivContact *selfContact() const { return selfEntry; }
    // Takes the roster the settings cached and the OpenPGP keys bound to contacts.
    void load(const UserAccount &account);
    // Marks the contacts the settings keep always visible; names no contact has leave
    // the list.
    void loadAlwaysVisible();
    // Puts the contact's bare JID in the settings' always-visible list or takes it out,
    // as the contact is marked; returns whether the list changed.
    bool storeAlwaysVisible(const KivContact &contact);
    // Deletes the contacts and the user list.
    void clear();

    const QList<UserListItem *> &userList() const { return items; }
    // What the settings record keeps of the roster: the items in the roster and the
    // OpenPGP keys bound to contacts. Rebuilt once after a change, shared otherwise.
    const XMPP::Roster &rosterCache() const;
    const KeyDataList &keyBindings() const;
    const QList<KivContact *> &contacts() const { return entries; }
    // Resources compared.
    UserListItem *find(const XMPP::Jid &jid) const;
    // Resources not compared.
    QList<UserListItem *> findRelevant(const XMPP::Jid &jid) const;
    // The self entry for the account's JID, else the entries of the same bare JID.
    QList<UserListItem *> contactsMatching(const XMPP::Jid &jid);
    // The first of contactsMatching(), or null.
    UserListItem *firstContactMatching(const XMPP::Jid &jid);
    // The self entry when the JID is its own (resource compared), else find().
    UserListItem *entryFor(const XMPP::Jid &jid);
    KivContact *findContact(const XMPP::Jid &jid) const;
    KivContact *contactFor(const UserListItem &item) const;
    // Each entry alerts with the icon of its first queued event, or not at all.
    void refreshEventIcons();
    QStringList groupNames() const;
    QList<KivContact *> activeContacts() const;

    // Hands a changed entry to its contact and tells everyone who shows it.
    void notifyContactUpdate(const UserListItem &item, const QString &resource, bool fromPresence);
    void refreshContactEntry(const UserListItem &item);
    void append(UserListItem *item);
    void remove(UserListItem *item);
    // An entry for a correspondent outside the roster.
    // An entry for an address outside the roster: a room's own entry (named after its
    // bookmark) while the account is in it, a room occupant's private entry, or a plain
    // correspondent named nick.
    UserListItem *addNonRosterItem(const XMPP::Jid &jid, const QString &nick = QString());
    // The online counts follow the contacts' changes a moment later.
    void restartOnlineCount() { onlineCountTimer.start(); }
    // Deletes the contact entry of a room the account left.
    void dropContact(KivContact *contact);

    void rosterItemUpdated(const XMPP::RosterItem &rosterItem);
    // A contact that has unread events stays as an entry outside the roster until they
    // are read; any other goes.
    void rosterItemRemoved(const XMPP::RosterItem &rosterItem);
    // A new session fetches the roster: the cached contacts stay until the answer shows
    // which of them the server still has.
    void beginRosterFetch();
    void endRosterFetch(bool success);

signals:
    // A contact left the roster but its entry stays: none of its presence comes any more.
    void leftRoster(UserListItem *item);
    // The account tells these as its own: a change of the own mood or activity, an entry
    // changed (by item, by JID, by JID with whether a presence changed it), added or gone.
    void moodChanged();
    void activityChanged();
    void updateContact(const UserListItem &item);
    void updateContact(const XMPP::Jid &jid);
    void updateContact(const XMPP::Jid &jid, bool fromPresence);
    void addedContact(KivContact *contact);
    void removedContact(KivContact *contact);
    void removeContact(const XMPP::Jid &jid);

private:
    // Deletes the entry and its contact.
    void removeItem(UserListItem *item);
    void showFirstEvent(KivContact *contact, const UserListItem &item) const;
    void rebuildCache() const;
    void addEntry(KivContact *contact);
    void removeEntry(KivContact *contact);
    bool isJoinedRoom(const QString &jid) const;

    AccountState &state;
    KivAccount *const owner;
    AccountGroupChat *groupChat = nullptr;
    const AccountBookmarks *bookmarks = nullptr;
    AvatarFactory *avatars = nullptr;
    UserListItem self;
    KivContact *selfEntry = nullptr;
    QList<UserListItem *> items;
    QList<KivContact *> entries;
    // The entries' parent, holding them alone and in the same order: deleted in that
    // order, each is its first child, which leaves the list at no cost. Among the
    // account's other children each would move all those after it.
    QObject entriesOwner;
    // The same entries by bare JID, each list in the order of the one above: a large
    // roster is looked up once per item and per presence.
    QHash<QString, QList<UserListItem *>> itemsByBare;
    QHash<QString, QList<KivContact *>> entriesByBare;
    // Bare JIDs of cached contacts the server's roster has not named yet.
    QSet<QString> staleItems;
    QTimer onlineCountTimer;
    mutable XMPP::Roster cachedRoster;
    mutable KeyDataList cachedBindings;
    // Every change an entry goes through ends in notifyContactUpdate() or changes the
    // list; presence alone leaves the cache as it is.
    mutable bool cacheStale = true;
};
