/*
 * Turns presence reports into changes of the roster entries they concern and asks, through
 * signals, for the sounds and popups that follow. entriesFor() resolves the address, each entry's
 * resource list is updated, and the results of all entries are gathered into at most one sound and
 * one popup. Leaving runs through dropResource(), also when simulateContactOffline() takes a
 * contact offline locally. Contacts coming online are announced only while notifyAllowed is set:
 * holdNotifications() clears it, and enableNotifyOnline(), the slot of the timer that
 * startQuietWindow() starts, sets it again.
 */
#include "contactpresence.h"

#include "accountroster.h"
#include "accountstate.h"
#include "capsmanager.h"
#include "client.h"
#include "kivcontact.h"
#include "presencesettings.h"
#include "systeminfo.h"

#include <QtCore/QDateTime>

// Keeps references to state and roster, so both must outlive this object. The quiet window lasts
// 15 seconds unless setOnlineNotifyWindow() changes it, and notifications start out off until a
// window has run out.
ContactPresence::ContactPresence(AccountState &state, AccountRoster &roster, KivAccount *owner, QObject *parent)
    : QObject(parent)
    , state(state)
    , roster(roster)
    , owner(owner)
{
    notifyOnlineTimer.setSingleShot(true);
    notifyOnlineTimer.setInterval(15000);
    connect(&notifyOnlineTimer, &QTimer::timeout, this, &ContactPresence::enableNotifyOnline);
}

QList<UserListItem *> ContactPresence::entriesFor(const XMPP::Jid &jid)
{
    // Compared without the resource, so presences of the account's other sessions land on the self
    // entry too.
    if (jid.compare(state.sessionJid, false))
        return { &roster.selfItem() };
    // A room occupant's presence concerns the chat with that occupant, never the room.
    return roster.contactsMatching(jid);
}

void ContactPresence::setClientSoftware(ContactResource &resource, const XMPP::Jid &jid, bool local) const
{
    XMPP::Client *client = state.client;
    if (local) {
        resource.setClient(client->clientName(), client->clientVersion(), SystemInfo::instance()->os());
        return;
    }
    const XMPP::CapsManager *caps = client->capsManager();
    // Without a capabilities manager, or while it has no name for the address, all three fields
    // are emptied, which also wipes what an earlier presence had set.
    const QString name = caps ? caps->clientName(jid) : QString();
    if (name.isEmpty())
        resource.setClient(QString(), QString(), QString());
    else
        resource.setClient(name, caps->clientVersion(jid), caps->osVersion(jid));
}

bool ContactPresence::isLocalResource(const UserListItem *item, const QString &name) const
{
    // The name alone is not enough: a contact may use the same resource name as this session.
    return item->isSelf() && name == state.client->resource();
}

void ContactPresence::resourceAvailable(const XMPP::Jid &jid, const XMPP::Resource &resource)
{
    if (jid.node().isEmpty())
        popupBlocks.block(jid);
    // Both flags collect over all matching entries and are acted on after the loop, so a contact
    // with several entries is announced once.
    bool playSound = false;
    bool doPopup = false;
    using PopupType = AccountEventKinds::PopupType;
    PopupType kind = PopupType::PopupOnline;
    for (UserListItem *item : entriesFor(jid)) {
        const bool local = isLocalResource(item, resource.name());
        ContactResourceList &resources = item->userResourceList();
        auto it = resources.find(resource.name());
        bool animate = false;
        if (it == resources.end()) {
            kind = PopupType::PopupOnline;
            ContactResource added(resource);
            setClientSoftware(added, jid, local);
            resources.append(added);
            // A contact the user put in the hidden group never draws attention.
            if (notifyAllowed && !local) {
                animate = true;
                if (!item->isHidden())
                    playSound = doPopup = true;
            }
        } else {
            // A popup already wanted keeps its kind. If the first entry gains the resource and the
            // second already had it, the popup still says online, not status change.
            if (!doPopup)
                kind = PopupType::PopupStatusChange;
            it->setResource(resource);
            if (!local && !item->isHidden())
                doPopup = true;
        }
        // What an earlier presence's signature proved says nothing about this one: unverified
        // until its own check answers.
        resources.find(resource.name())->setPGPVerifyStatus(-1);
        // An available presence ends an earlier error, so its text is cleared.
        item->setPresenceError(QString());
        roster.notifyContactUpdate(*item, resource.name(), true);
        if (animate && state.presenceSettings().animatesStatusChanges()) {
            if (KivContact *contact = roster.contactFor(*item))
                contact->startAnim();
        }
        // Emitted after the verify status was reset to -1; the other way round, the reset would
        // wipe the result of a slot that answers at once.
        if (!resource.status().xsigned().isEmpty())
            emit presenceSignatureToVerify(item, resource);
    }
    // Capabilities already known from an earlier presence name the client at once; new
    // ones arrive through capsChanged().
    if (resource.status().caps().isValid() && state.client->capsManager()
        && state.client->capsManager()->hasCapsSpec(jid)) {
        for (UserListItem *item : entriesFor(jid)) {
            auto known = item->userResourceList().find(jid.resource());
            if (known == item->userResourceList().end())
                continue;
            setClientSoftware(*known, jid, isLocalResource(item, jid.resource()));
            roster.notifyContactUpdate(*item, jid.resource(), false);
        }
    }
    if (playSound)
        emit onlineSoundWanted();
    const bool popupWanted = kind == PopupType::PopupOnline ? state.presenceSettings().announcesOnline()
                                                            : state.presenceSettings().announcesOtherChanges();
    // Leaving here also skips the count below, so presences whose popups are switched off do not
    // prolong the quiet window.
    if (!popupWanted)
        return;
    // Status changes count here as well as new resources; enableNotifyOnline() reads the total
    // when the window ends.
    if (!notifyAllowed)
        ++quietStartCount;
    else if (doPopup && !popupBlocks.isBlocked(jid, kind == PopupType::PopupOnline) && !state.statusSuppressesPopups())
        emit popupRequested(kind, jid);
}

void ContactPresence::resourceUnavailable(const XMPP::Jid &jid, const XMPP::Resource &resource)
{
    if (jid.node().isEmpty())
        popupBlocks.block(jid);
    bool playSound = false;
    bool doPopup = false;
    for (UserListItem *item : entriesFor(jid))
        dropResource(item, resource, &playSound, &doPopup);
    if (playSound)
        emit offlineSoundWanted();
    if (doPopup && state.presenceSettings().announcesOffline() && !popupBlocks.isBlocked(jid, false)
        && !state.statusSuppressesPopups())
        emit popupRequested(AccountEventKinds::PopupType::PopupOffline, jid);
}

// Sets the two flags but never clears them, so a caller can pass the same pair for several
// entries. It must not be given a reference into the entry's live resource list, since the erase
// below would destroy the resource while it is still in use.
void ContactPresence::dropResource(UserListItem *item, const XMPP::Resource &resource, bool *playSound, bool *doPopup)
{
    const bool local = isLocalResource(item, resource.name());
    ContactResourceList &resources = item->userResourceList();
    auto it = resources.find(resource.name());
    // What the contact said when it left, and when it was last seen, stay for the tips and windows.
    item->setLastUnavailableStatus(resource.status());
    // The resource was not listed, so nothing is announced. The presence's own time stamp, if
    // valid, tells when the contact was last there, which the current time would not.
    if (it == resources.end()) {
        if (!item->isAvailable() && resource.status().timeStamp().isValid())
            item->setLastAvailable(resource.status().timeStamp());
    } else {
        // Erased before the checks below, which ask about the resources that remain.
        resources.erase(it);
        if (!item->isAvailable())
            item->setLastAvailable(QDateTime::currentDateTime());
        // A contact is announced as gone with its last resource: of two, the first leaves silently
        // and the second is heard. For the self entry each other session counts, even while more
        // remain. A disconnect, this session's own resource and hidden contacts stay silent.
        if ((resources.isEmpty() || item->isSelf()) && !state.disconnecting && !local && !item->isHidden()) {
            *playSound = true;
            *doPopup = true;
        }
    }
    item->setPresenceError(QString());
    roster.notifyContactUpdate(*item, resource.name(), true);
}

void ContactPresence::presenceError(const XMPP::Jid &jid, int code, const QString &text)
{
    Q_UNUSED(code)
    // Not an error of the account: the contact is shown offline with the reason.
    for (UserListItem *item : entriesFor(jid)) {
        simulateContactOffline(item);
        // Set after simulateContactOffline(), which clears the error text.
        item->setPresenceError(text);
        roster.notifyContactUpdate(*item, jid.resource(), false);
    }
}

void ContactPresence::capsChanged(const XMPP::Jid &jid)
{
    // Capabilities can still arrive when the session is over; they are ignored then.
    if (!state.active || !state.loggedIn)
        return;
    for (UserListItem *item : entriesFor(jid)) {
        auto it = item->userResourceList().find(jid.resource());
        if (it == item->userResourceList().end())
            continue;
        setClientSoftware(*it, jid, isLocalResource(item, jid.resource()));
        roster.notifyContactUpdate(*item, QString(), false);
    }
}

void ContactPresence::simulateContactOffline(UserListItem *item)
{
    // A copy, because dropResource() erases from the live list while this loop runs.
    const ContactResourceList resources = item->userResourceList();
    item->setPresenceError(QString());
    for (const XMPP::Resource &resource : resources) {
        // A room's presence is not an occupant's: it leaves quietly.
        if (item->isConference()) {
            bool quiet = false;
            dropResource(item, resource, &quiet, &quiet);
            continue;
        }
        // An entry without a resource of its own gets the leaving one added, so resource "home" is
        // reported as the contact's address with "/home". An entry that already names a resource
        // keeps its address.
        const XMPP::Jid jid
            = item->jid().resource().isEmpty() ? item->jid().withResource(resource.name()) : item->jid();
        resourceUnavailable(jid, resource);
    }
    roster.notifyContactUpdate(*item, QString(), false);
}

void ContactPresence::subscription(const XMPP::Jid &jid, const QString &type, const QString &nick)
{
    // The contact took back our subscription: none of its presences reach us any more.
    if (type == QLatin1String("unsubscribed")) {
        if (UserListItem *item = roster.find(jid))
            simulateContactOffline(item);
    }
    auto *event = new AuthEvent(jid, type, owner);
    event->setTimeStamp(QDateTime::currentDateTime());
    event->setNick(nick);
    emit authorizationEvent(KivEvent::Ptr(event));
}

// The resources are dropped entry by entry between the two bulk signals. Notifications stay held
// afterwards until a new quiet window has passed.
void ContactPresence::setAllContactsOffline()
{
    emit beginBulkContactUpdate();
    // Holds back only the announcing of contacts that come online; leaving is muted by
    // state.disconnecting in dropResource().
    holdNotifications();
    const QList<UserListItem *> items = roster.userList();
    for (UserListItem *item : items) {
        // Already offline with nothing to clear: telling everyone again would only cost
        // a pass over a large roster at each login.
        if (item->userResourceList().isEmpty() && item->presenceError().isEmpty())
            continue;
        simulateContactOffline(item);
    }
    UserListItem &self = roster.selfItem();
    const ContactResourceList own = self.userResourceList();
    for (const XMPP::Resource &resource : own) {
        self.setPresenceError(QString());
        // Built on the session's address, so entriesFor() leads back to the self entry.
        resourceUnavailable(state.sessionJid.withResource(resource.name()), resource);
    }
    emit endBulkContactUpdate();
}

void ContactPresence::holdNotifications()
{
    notifyAllowed = false;
    notifyOnlineTimer.stop();
}

// Does not clear notifyAllowed itself: the window is quiet only if holdNotifications() came
// before. Starting again while the timer runs begins the full interval anew.
void ContactPresence::startQuietWindow()
{
    quietStartCount = 0;
    notifyOnlineTimer.start();
}

void ContactPresence::enableNotifyOnline()
{
    // Zero or one counted presence in the window ends the quiet start. With two or more the count
    // returns to 0 and another full window follows, as often as needed.
    if (quietStartCount < 2) {
        notifyAllowed = true;
        return;
    }
    // Contacts are still pouring in: another quiet window.
    startQuietWindow();
}

bool ContactPresence::hasOccupantEntry(const XMPP::Jid &jid) const
{
    // The self entry must match with its resource, since occupants of one room differ only in that
    // part.
    return jid.compare(roster.selfItem().jid(), true) || roster.find(jid);
}

void ContactPresence::takeOccupantOffline(const XMPP::Jid &jid)
{
    UserListItem *item = roster.entryFor(jid);
    if (item)
        simulateContactOffline(item);
}

void ContactPresence::occupantPresence(const XMPP::Jid &jid, const XMPP::Status &status)
{
    // Carries the status for the available case only; leaving passes on just the resource name.
    XMPP::Resource resource(jid.resource(), status);
    if (status.isAvailable())
        resourceAvailable(jid, resource);
    else
        resourceUnavailable(jid, XMPP::Resource(jid.resource()));
}
