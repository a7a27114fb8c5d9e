/*
 * Keeps an account's contacts in two layers: the UserListItem records and the KivContact entries
 * made from them, each in a list with an index by bare JID. A change goes into the record first;
 * notifyContactUpdate() then hands it to the matching entry and emits the signals. The own contact
 * stands apart from both lists. A roster fetch is bracketed by beginRosterFetch() and
 * endRosterFetch(), which removes the contacts the server no longer named in between. The roster
 * and key bindings to save are rebuilt from the records on demand, once cacheStale is set.
 */
#include "accountroster.h"

#include "eventicon.h"
#include "eventqueue.h"

#include "accountbookmarks.h"
#include "accountgroupchat.h"
#include "accountstate.h"
#include "bookmarkmanager.h"
#include "eventqueue.h"
#include "kivcontact.h"
#include "rooms.h"
#include "rosteritem.h"

#include <algorithm>

AccountRoster::AccountRoster(AccountState &state, KivAccount *owner, QObject *parent)
    : QObject(parent)
    , state(state)
    , owner(owner)
{
    // Each start() restarts the wait, so a burst gives one timeout: changes at 0, 200 and 400 ms
    // fire once, at 900 ms.
    onlineCountTimer.setSingleShot(true);
    onlineCountTimer.setInterval(500);
}

AccountRoster::~AccountRoster()
{
    clear();
}

void AccountRoster::setRooms(AccountGroupChat *rooms, const AccountBookmarks *roomBookmarks)
{
    // Either pointer may be null: isJoinedRoom() then answers false, and a room is named without
    // its bookmark.
    groupChat = rooms;
    bookmarks = roomBookmarks;
}

bool AccountRoster::isJoinedRoom(const QString &jid) const
{
    return groupChat && groupChat->joinedRooms().contains(jid);
}

void AccountRoster::createSelfContact()
{
    // Null until this runs and again after clear(), hence the null checks elsewhere. It is not in
    // entries, so loops over those leave it out.
    selfEntry = new KivContact(self, owner, true);
}

void AccountRoster::load(const UserAccount &account)
{
    // Saved items take the same path as items from the server, which makes both record and entry.
    // The key bindings come second because find() needs the records; a binding without one is
    // passed over.
    for (const XMPP::RosterItem &item : account.roster)
        rosterItemUpdated(item);
    for (const auto &binding : account.pgpKeyBindings) {
        if (UserListItem *item = find(XMPP::Jid(binding.first))) {
            item->setPublicKeyID(binding.second);
            // The contact was made from the item before it had its key.
            if (KivContact *contact = contactFor(*item))
                contact->update(*item);
        }
    }
    // The keys were set without notifyContactUpdate(), which would have marked the cache.
    cacheStale = true;
}

void AccountRoster::loadAlwaysVisible()
{
    // Needs the contacts loaded first: JIDs without an entry are dropped from the setting, so with
    // no entries at all it would end up empty. Saved a, b and c with entries for a and c leaves a
    // and c.
    const QStringList alwaysVisible = state.settings.alwaysVisibleContacts;
    QStringList kept;
    for (KivContact *contact : std::as_const(entries)) {
        if (alwaysVisible.contains(contact->jid().bare())) {
            contact->setAlwaysVisible(true);
            kept.append(contact->jid().bare());
        }
    }
    state.settings.alwaysVisibleContacts = kept;
}

bool AccountRoster::storeAlwaysVisible(const KivContact &contact)
{
    QStringList &list = state.settings.alwaysVisibleContacts;
    const QString bare = contact.jid().bare();
    // Flag and list already agree: false tells the caller that the settings did not change.
    if (contact.isAlwaysVisible() == list.contains(bare))
        return false;
    if (contact.isAlwaysVisible())
        list.append(bare);
    else
        list.removeAll(bare);
    return true;
}

void AccountRoster::clear()
{
    // The indexes hold the same pointers as the lists, so both must be emptied together, or a
    // lookup would return a deleted object. No removal signals are emitted here.
    qDeleteAll(entries);
    entries.clear();
    entriesByBare.clear();
    delete selfEntry;
    selfEntry = nullptr;
    qDeleteAll(items);
    items.clear();
    itemsByBare.clear();
    cacheStale = true;
}

// A JID that compares equal to another, with or without its resource, has the same bare
// JID; the lists keyed by it hold every candidate, and the comparison decides as before.
UserListItem *AccountRoster::find(const XMPP::Jid &jid) const
{
    for (UserListItem *item : itemsByBare.value(jid.bare())) {
        // The resource counts here: a search for ann/home does not find the entry ann.
        if (item->jid().compare(jid, true))
            return item;
    }
    return nullptr;
}

QList<UserListItem *> AccountRoster::findRelevant(const XMPP::Jid &jid) const
{
    QList<UserListItem *> found;
    for (UserListItem *item : itemsByBare.value(jid.bare())) {
        // Ignores resources altogether and applies neither the own-contact nor the room rules of
        // contactsMatching().
        if (item->jid().compare(jid, false))
            found.append(item);
    }
    return found;
}

QList<UserListItem *> AccountRoster::contactsMatching(const XMPP::Jid &jid)
{
    // Any resource of the own JID gives the own record alone, even if the roster lists that JID
    // too.
    if (self.jid().compare(jid, false))
        return { &self };
    // A room occupant is not the room, and a private chat is with one occupant only.
    const bool fromOccupant = !jid.resource().isEmpty() && isJoinedRoom(jid.bare());
    QList<UserListItem *> found;
    for (UserListItem *item : itemsByBare.value(jid.bare())) {
        if (!item->jid().compare(jid, false))
            continue;
        const QString resource = item->jid().resource();
        // With the room "tea" joined, a search for tea/ann skips the room's own entry and tea/bob
        // and keeps the private chat tea/ann. An ordinary contact stored without a resource
        // matches whichever resource is asked for.
        if (resource.isEmpty() ? fromOccupant : resource != jid.resource())
            continue;
        found.append(item);
    }
    return found;
}

UserListItem *AccountRoster::firstContactMatching(const XMPP::Jid &jid)
{
    const QList<UserListItem *> found = contactsMatching(jid);
    return found.isEmpty() ? nullptr : found.first();
}

UserListItem *AccountRoster::entryFor(const XMPP::Jid &jid)
{
    // The own record answers only when the resource is equal as well, unlike in
    // contactsMatching().
    return self.jid().compare(jid, true) ? &self : find(jid);
}

KivContact *AccountRoster::findContact(const XMPP::Jid &jid) const
{
    if (selfEntry && selfEntry->matchesJid(jid))
        return selfEntry;
    for (KivContact *contact : entriesByBare.value(jid.bare())) {
        if (contact->matchesJid(jid))
            return contact;
    }
    return nullptr;
}

KivContact *AccountRoster::contactFor(const UserListItem &item) const
{
    // The record's own flag decides, not its JID. The result is null if the own entry has not been
    // made.
    if (item.isSelf())
        return selfEntry;
    for (KivContact *contact : entriesByBare.value(item.jid().bare())) {
        if (contact->matchesJid(item.jid()))
            return contact;
    }
    return nullptr;
}

void AccountRoster::addEntry(KivContact *contact)
{
    entries.append(contact);
    entriesByBare[contact->jid().bare()].append(contact);
}

void AccountRoster::removeEntry(KivContact *contact)
{
    entries.removeOne(contact);
    // The key is read from the contact, so this must run before it is deleted and while its bare
    // JID is the one it was added under. Deleting is left to the caller.
    const auto it = entriesByBare.find(contact->jid().bare());
    if (it == entriesByBare.end())
        return;
    it->removeOne(contact);
    if (it->isEmpty())
        entriesByBare.erase(it);
}

QStringList AccountRoster::groupNames() const
{
    QStringList names;
    for (const KivContact *contact : entries) {
        for (const QString &group : contact->groups()) {
            if (!names.contains(group))
                names.append(group);
        }
    }
    // QString's own order goes by character code, so "Zoo" comes before "art".
    std::sort(names.begin(), names.end());
    return names;
}

QList<KivContact *> AccountRoster::activeContacts() const
{
    QList<KivContact *> active;
    for (KivContact *contact : entries) {
        if (contact->hasOpenChat())
            active.append(contact);
    }
    return active;
}

void AccountRoster::notifyContactUpdate(const UserListItem &item, const QString &resource, bool fromPresence)
{
    // Presence leaves the cache valid, so frequent status changes do not force a rebuild.
    if (!fromPresence)
        cacheStale = true;
    bool moodChange = false;
    bool activityChange = false;
    if (KivContact *contact = contactFor(item)) {
        showFirstEvent(contact, item);
        if (item.isSelf()) {
            // Compared before takeItem() hands the entry the new values; afterwards no difference
            // would be left to see. The signals wait until the entry is up to date.
            const UserListItem &before = contact->userListItem();
            moodChange = before.mood().type() != item.mood().type() || before.mood().text() != item.mood().text();
            activityChange = before.activity().type() != item.activity().type()
                || before.activity().specificType() != item.activity().specificType();
        }
        contact->takeItem(item);
        onlineCountTimer.start();
    }
    if (moodChange)
        emit moodChanged();
    if (activityChange)
        emit activityChanged();
    emit updateContact(item);
    XMPP::Jid jid = item.jid();
    // For the contact ann and resource "home" the signals name ann/home; without a resource they
    // name the record's JID.
    if (!resource.isEmpty())
        jid = jid.withResource(resource);
    emit updateContact(jid);
    emit updateContact(jid, fromPresence);
}

void AccountRoster::showFirstEvent(KivContact *contact, const UserListItem &item) const
{
    // A room occupant's resource is its nick; a contact's events come from any resource.
    const KivEvent::Ptr first = state.eventQueue ? state.eventQueue->peek(item.jid(), item.isPrivate()) : nullptr;
    // An empty queue clears the icon, after which refreshEventIcons() passes this entry over until
    // an icon is set again.
    contact->setEventIcon(first ? eventIcon(first) : nullptr);
}

void AccountRoster::refreshEventIcons()
{
    // Events leave the queue from many places (windows, popups, the controller): the
    // entries follow the queue itself. A new event reaches its entry when it is queued,
    // so only entries that show one can change here; the queue is not searched for the
    // others, however many contacts the account has.
    for (KivContact *contact : std::as_const(entries)) {
        if (contact->eventIcon())
            showFirstEvent(contact, contact->userListItem());
    }
    if (selfEntry && selfEntry->eventIcon())
        showFirstEvent(selfEntry, selfEntry->userListItem());
}

void AccountRoster::refreshContactEntry(const UserListItem &item)
{
    // The own record must not fall through to the last branch, which would list it as an ordinary
    // contact; without an own entry it is simply ignored.
    if (item.isSelf()) {
        if (selfEntry)
            selfEntry->takeItem(item);
    } else if (KivContact *known = contactFor(item)) {
        known->takeItem(item);
    } else {
        auto *contact = new KivContact(item, owner, false, &entriesOwner);
        addEntry(contact);
        emit addedContact(contact);
    }
    onlineCountTimer.start();
}

void AccountRoster::append(UserListItem *item)
{
    // The roster owns the record from here on: remove() and clear() delete it.
    items.append(item);
    itemsByBare[item->jid().bare()].append(item);
    cacheStale = true;
}

void AccountRoster::remove(UserListItem *item)
{
    onlineCountTimer.start();
    if (items.removeAll(item) > 0) {
        const auto it = itemsByBare.find(item->jid().bare());
        if (it != itemsByBare.end()) {
            it->removeAll(item);
            if (it->isEmpty())
                itemsByBare.erase(it);
        }
    }
    // Deleted even if it was not listed. The index above needs its JID, so this comes last, and
    // callers must not touch the pointer again.
    delete item;
    cacheStale = true;
}

UserListItem *AccountRoster::addNonRosterItem(const XMPP::Jid &jid, const QString &nick)
{
    auto *item = new UserListItem(jid);
    item->setInList(false);
    item->setAvatarFactory(avatars);
    item->setName(nick);
    // The full JID is looked up, so an occupant, whose JID carries a nick, is not taken for the
    // room itself.
    const bool room = isJoinedRoom(jid.full());
    item->setConference(room);
    // An occupant is shown under its nick, whatever name was passed in, and its record is marked
    // private.
    if (groupChat && groupChat->roomModels()->isOccupant(jid)) {
        item->setName(jid.resource());
        item->setPrivate(true);
        item->userResourceList().append(
            ContactResource(XMPP::Resource(jid.resource(), groupChat->occupantStatus(jid))));
    }
    if (room) {
        QString name = jid.node();
        if (const BookmarkManager *manager = bookmarks ? bookmarks->manager() : nullptr) {
            const QString bookmarked = manager->conferenceName(jid);
            if (!bookmarked.isEmpty())
                name = bookmarked;
        }
        // The bookmark's name wins; without one the room is called by the part of its JID before
        // the @.
        item->setName(name);
        item->setInList(true);
        item->userResourceList().append(ContactResource(XMPP::Resource(QStringLiteral("Muc"), state.loginStatus)));
    }
    append(item);
    // No contact entry is made here: unless one exists already, only the updateContact signals go
    // out.
    notifyContactUpdate(*item, QString(), false);
    return item;
}

void AccountRoster::dropContact(KivContact *contact)
{
    // Only the entry goes; the record stays in items, unlike in removeItem().
    removeEntry(contact);
    // The contact list and its models let go of the entry before it is gone.
    emit removedContact(contact);
    delete contact;
}

void AccountRoster::rosterItemUpdated(const XMPP::RosterItem &rosterItem)
{
    // Still on the server: a cached contact must outlive the end of the roster fetch.
    staleItems.remove(rosterItem.jid().bare());
    UserListItem *item = find(rosterItem.jid());
    if (!item) {
        item = new UserListItem(rosterItem.jid());
        append(item);
    }
    item->setName(rosterItem.name());
    item->setGroups(rosterItem.groups());
    item->setSubscription(rosterItem.subscription());
    item->setAsk(rosterItem.ask());
    // A record first made outside the roster becomes a roster contact here and keeps its key.
    item->setInList(true);

    // The entry is built from the record, so the fields above must be filled in first.
    if (!contactFor(*item)) {
        auto *contact = new KivContact(*item, owner, false, &entriesOwner);
        addEntry(contact);
        emit addedContact(contact);
    }
    notifyContactUpdate(*item, QString(), false);
}

void AccountRoster::rosterItemRemoved(const XMPP::RosterItem &rosterItem)
{
    UserListItem *item = find(rosterItem.jid());
    if (!item)
        return;
    // Unread events outlive the contact's place in the roster: its entry stays, outside
    // the roster, for the user to read them.
    if (state.eventQueue->count(item->jid(), true) > 0) {
        // leftRoster goes out once: a repeated removal finds the flag already off. The update
        // below marks the cache, so the saved roster loses the contact too.
        if (item->inList()) {
            item->setInList(false);
            emit leftRoster(item);
        }
        notifyContactUpdate(*item, QString(), false);
        return;
    }
    removeItem(item);
}

void AccountRoster::removeItem(UserListItem *item)
{
    // The entry is looked up through the record, so it has to go before the record does.
    if (KivContact *contact = contactFor(*item)) {
        removeEntry(contact);
        emit removedContact(contact);
        delete contact;
    }
    // Copied because remove() deletes the record that holds it.
    const XMPP::Jid jid = item->jid();
    remove(item);
    emit removeContact(jid);
}

void AccountRoster::beginRosterFetch()
{
    for (UserListItem *item : std::as_const(items)) {
        // Records kept outside the roster, for instance for their unread events, are not up for
        // removal.
        if (item->inList())
            staleItems.insert(item->jid().bare());
    }
}

void AccountRoster::endRosterFetch(bool success)
{
    if (success) {
        // With a, b and c cached and the server naming a and c, only b is left here. The loop runs
        // over a copy, so slots reached through removeItem()'s signals cannot disturb it.
        const QSet<QString> stale = staleItems;
        staleItems.clear();
        // Gone from the server while the account was away: their events go with them.
        for (const QString &bare : stale) {
            if (UserListItem *item = find(XMPP::Jid(bare))) {
                // removeItem() does not look at the queue, so the events have to be cleared
                // separately.
                state.eventQueue->clear(item->jid());
                removeItem(item);
            }
        }
    }
    // A failed roster request keeps the cached contacts and still lets the session
    // show its presence.
    staleItems.clear();
}

const XMPP::Roster &AccountRoster::rosterCache() const
{
    // The reference returned is to the member itself, whose contents a later call may replace; a
    // caller that needs a lasting snapshot must copy it.
    rebuildCache();
    return cachedRoster;
}

const KeyDataList &AccountRoster::keyBindings() const
{
    rebuildCache();
    return cachedBindings;
}

void AccountRoster::rebuildCache() const
{
    // One pass fills both caches, so either getter refreshes the two. Code that changes a saved
    // field must set cacheStale, or the old data is returned.
    if (!cacheStale)
        return;
    cacheStale = false;
    cachedRoster.clear();
    cachedBindings.clear();
    for (const UserListItem *item : items) {
        // A joined room's entry lives with the session only.
        if (item->inList() && !item->isConference())
            cachedRoster.append(*item);
        // Keys are kept for records outside the roster as well, under the full JID that load()
        // looks up.
        if (!item->publicKeyID().isEmpty())
            cachedBindings.set(item->jid().full(), item->publicKeyID());
    }
}
