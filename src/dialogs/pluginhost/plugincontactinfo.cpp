// What a plug-in may ask of contacts and rooms, and the mood, activity and tune it may
// show for a contact in this client.

#include "plugincontactinfo.h"

#include "activity.h"
#include "capsmanager.h"
#include "client.h"
#include "groupchatwindow.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "mood.h"
#include "pluginmanager.h"
#include "rooms.h"
#include "userlistitem.h"

#include <QtXml/QDomElement>

namespace {

// Folds a missing account and a missing contact into one null, so that callers need a single test.
KivContact *contactOf(KivAccount *account, const QString &jid)
{
    return account ? account->findContact(XMPP::Jid(jid)) : nullptr;
}

// Room questions are answered from the room's window: without one, ownRoomNick and roomNicks come
// back empty even for a valid account.
GroupChatWindow *roomWindowOf(KivAccount *account, const QString &jid)
{
    return account ? account->findGroupChatDialog(XMPP::Jid(jid)) : nullptr;
}

} // namespace

PluginContactInfo::PluginContactInfo(PluginManager *manager)
    : manager_(manager)
{
}

KivAccount *PluginContactInfo::validAccount(int account) const
{
    // Looked up anew for each call and not stored, as ids are all a plug-in holds on to.
    return manager_->accountAt(account);
}

// Only what this client shows changes; nothing goes out.

bool PluginContactInfo::publishActivity(int account, const QString &jid, QDomElement activity)
{
    KivAccount *a = validAccount(account);
    // Uses find, which yields a general list item, where the questions further down go through
    // findContact to a KivContact.
    UserListItem *item = a ? a->find(XMPP::Jid(jid)) : nullptr;
    if (!item)
        return false;
    item->setActivity(activity.isNull() ? Activity() : Activity(activity));
    return true;
}

bool PluginContactInfo::publishMood(int account, const QString &jid, QDomElement mood)
{
    KivAccount *a = validAccount(account);
    UserListItem *item = a ? a->find(XMPP::Jid(jid)) : nullptr;
    if (!item)
        return false;
    item->setMood(mood.isNull() ? Mood() : Mood(mood));
    return true;
}

bool PluginContactInfo::publishTune(int account, const QString &jid, const QString &tune)
{
    KivAccount *a = validAccount(account);
    UserListItem *item = a ? a->find(XMPP::Jid(jid)) : nullptr;
    if (!item)
        return false;
    // The text is set as given; an empty tune is not treated apart here.
    item->setTune(tune);
    return true;
}

bool PluginContactInfo::isOwnContact(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    // An unknown contact and a known one that is not the own entry both give false; the questions
    // below answer in the same way.
    return contact && contact->isSelf();
}

bool PluginContactInfo::isTransport(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    return contact && contact->isAgent();
}

bool PluginContactInfo::isInRoster(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    // Finding an entry is not enough, since a contact can be known to the account without being in
    // its list.
    return contact && contact->inList();
}

bool PluginContactInfo::isRoomOccupant(int account, const QString &jid)
{
    KivAccount *a = validAccount(account);
    // The resource is the occupant's nick. A JID without one names the room itself, so it is
    // turned down before any lookup.
    const XMPP::Jid occupant(jid);
    if (!a || occupant.resource().isEmpty())
        return false;
    // Under a joined room's address every full JID is one of its occupants, whether or not
    // a chat with them was opened; one who left keeps the entry of their private chat.
    if (a->joinedRooms().contains(occupant.bare()) || a->rooms()->isOccupant(occupant))
        return true;
    // Reached when neither the joined rooms nor the room list vouches for the JID; only the entry
    // of a private chat can still make it an occupant.
    KivContact *contact = contactOf(a, jid);
    return contact && contact->isPrivate();
}

bool PluginContactInfo::isRoom(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    return contact && contact->isConference();
}

QString PluginContactInfo::contactName(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    // Empty text can mean an unknown account, an unknown contact or a contact without a name;
    // isInRoster or a similar call has to tell them apart.
    return contact ? contact->name() : QString();
}

QString PluginContactInfo::contactStatus(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    // Unlike PluginAccountInfo::accountStatus, which falls back to a default status, an unknown
    // contact gives empty text here.
    return contact ? contact->status().typeString() : QString();
}

QString PluginContactInfo::contactStatusText(int account, const QString &jid)
{
    KivContact *contact = contactOf(validAccount(account), jid);
    return contact ? contact->statusMessage() : QString();
}

QStringList PluginContactInfo::contactResources(int account, const QString &jid)
{
    KivAccount *a = validAccount(account);
    // Takes the first matching entry only; resources are not gathered from several entries for the
    // same JID.
    const UserListItem *item = a ? a->firstContactMatching(XMPP::Jid(jid)) : nullptr;
    QStringList names;
    if (item) {
        for (const XMPP::Resource &resource : item->userResourceList())
            names.append(resource.name());
    }
    // Empty both for an unknown contact and for one with no resources.
    return names;
}

QString PluginContactInfo::occupantJid(int account, const QString &jid)
{
    // Unlike the other lookups this one never fails visibly: with no account, or no real JID known
    // for the occupant, the argument is returned unchanged. With a real JID the full form is
    // returned, resource included.
    KivAccount *a = validAccount(account);
    if (!a)
        return jid;
    const XMPP::Jid real = a->realJid(XMPP::Jid(jid));
    return real.isNull() ? jid : real.full();
}

QString PluginContactInfo::ownRoomNick(int account, const QString &jid)
{
    GroupChatWindow *room = roomWindowOf(validAccount(account), jid);
    return room ? room->ownNick() : QString();
}

QStringList PluginContactInfo::roomNicks(int account, const QString &jid)
{
    GroupChatWindow *room = roomWindowOf(validAccount(account), jid);
    // The list comes from the open window at the time of the call, so a plug-in has to ask again
    // after people join or leave.
    return room ? room->occupantNicks() : QStringList();
}

bool PluginContactInfo::contactSupports(int account, const QString &jid, const QStringList &features)
{
    KivAccount *a = validAccount(account);
    // The client and its capabilities manager may both be absent, and the order of the tests keeps
    // a null one from being followed. False therefore also covers support that cannot be
    // determined.
    if (!a || !a->client() || !a->client()->capsManager())
        return false;
    // One match is enough: asked for two features of which the contact has only the second, this
    // gives true. To require both, ask for them one at a time.
    return a->client()->capsManager()->features(XMPP::Jid(jid)).testAny(features);
}
