/*
 * Holds one contact-list entry: a stored roster item, the status derived from it, and alert and
 * animation state, which the getters turn into what a row shows. New data comes in through
 * update(), the one place that replaces the stored item; it recomputes the status and then signals
 * the change. User actions go the other way: they are passed to the account with the entry's JID
 * and do not alter the item themselves. An entry can exist without an account, in which case those
 * actions do nothing. Two single-shot timers end the delayed status change and the animation.
 */
#include "kivcontact.h"

#include "accountenvironment.h"
#include "alertable.h"
#include "avatarfactory.h"
#include "contactblocking.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "vcardfactory.h"

#include <QtCore/QTimer>
#include <QtGui/QIcon>

namespace {

// groups() converts from the roster form to the display form and setGroups() converts back. Both
// delimiters are equal here, so splitting "A::B" and joining it again gives "A::B"; if they ever
// differ, both directions must still mirror each other.
const QString rosterGroupDelimiter = QStringLiteral("::");
const QString displayGroupDelimiter = QStringLiteral("::");

// One record shared by every offline contact: a status record is large, and a big
// roster would otherwise make two of them per contact.
const XMPP::Status &offlineStatus()
{
    // Built at the first call and kept until the program exits, so the returned reference stays
    // valid for every contact.
    static const XMPP::Status offline(XMPP::Status::Offline, QString(), 0);
    return offline;
}

} // namespace

class KivContact::Private : public Alertable {
public:
    explicit Private(KivContact *owner, KivAccount *account, bool self)
        : contact(owner)
        , account(account)
        , self(self)
    {
    }

    ~Private() override
    {
        // The timers have no parent, so they are deleted here. A timer that has already fired was
        // handed to deleteLater() and its pointer cleared, which keeps it from being deleted
        // twice.
        delete statusTimer;
        delete animationTimer;
    }

    KivContact *contact;
    // May be null, so test it before use. It is not owned here.
    KivAccount *account;
    QTimer *statusTimer = nullptr;
    QTimer *animationTimer = nullptr;
    UserListItem item;
    // Backing storage for the reference that name() returns.
    QString nameCache;
    XMPP::Status status = offlineStatus();
    // The status as of the last time the delay ran out. It trails status while statusTimer is
    // running, and isOnline() reads both.
    XMPP::Status previousStatus = offlineStatus();
    bool animating = false;
    bool alwaysVisible = false;
    // The icon of the first queued event, which the entry alerts with.
    const KivIcon *eventIcon = nullptr;
    // Set for the user's own entry, which cannot be edited or added and whose visibility is not
    // reported to the account.
    bool self;
    // Both delays are in milliseconds and are read when a timer starts, so a new value leaves a
    // running timer as it is.
    int statusDelay = 5000;
    int animationTime = 5000;

    // The contact's address at one of its resources; an empty one gives the bare JID.
    XMPP::Jid at(const QString &resource) const
    {
        const XMPP::Jid bare(item.jid().bare());
        return resource.isEmpty() ? bare : bare.withResource(resource);
    }
};

// Without an explicit owner the account becomes the QObject parent and deletes the contact with
// itself.
KivContact::KivContact(const UserListItem &item, KivAccount *account, bool self, QObject *owner)
    : QObject(owner ? owner : account)
    , d(new Private(this, account, self))
{
    if (account && account->avatarFactory())
        connect(account->avatarFactory(), &AvatarFactory::avatarChanged, this, &KivContact::avatarChanged);
    if (VCardFactory *cards = account ? account->vcardFactory() : nullptr) {
        // The resource is compared only when the card belongs to a room occupant. For other cards
        // the bare JID decides, so a card reported for any resource refreshes the entry.
        connect(cards, &VCardFactory::vcardChanged, this, [this](const XMPP::Jid &jid, VCardFactory::Flags flags) {
            if (d->item.jid().compare(jid, flags.testFlag(VCardFactory::Occupant)))
                emit updated();
        });
    }
    if (ContactBlocking *blocking = account ? account->contactBlocking() : nullptr) {
        // The row shows whether the contact is blocked.
        blocking->onBlockedChanged(this, [this](const QStringList &jids) {
            if (jids.contains(d->item.jid().bare()))
                emit updated();
        });
    }
    // The first item takes the same path as later ones, so the status is derived and the delay
    // started here too. Nobody outside can be connected yet, so the signals sent during this call
    // reach no outside listener.
    update(item);
}

KivContact::~KivContact()
{
    // Must come before d is deleted: directly connected slots may still call the getters, and
    // these read d.
    emit destroyed(this);
    delete d;
}

KivAccount *KivContact::account() const
{
    return d->account;
}

XMPP::Jid KivContact::jid() const
{
    return d->item.jid();
}

// Falls back to the full JID when the item has no name. The reference points to a buffer that is
// rewritten on each call and dies with the contact, so copy the string to keep it.
const QString &KivContact::name() const
{
    d->nameCache = d->item.name().isEmpty() ? d->item.jid().full() : d->item.name();
    return d->nameCache;
}

XMPP::Status KivContact::status() const
{
    return d->status;
}

QString KivContact::statusMessage() const
{
    // The end iterator means that no resource is connected; the message left with the last
    // unavailable status is used then.
    const auto resource = d->item.priorityResource();
    if (resource == d->item.userResourceList().cend())
        return d->item.lastUnavailableStatus().status();
    return resource->status().status();
}

const ContactResourceList &KivContact::userResourceList() const
{
    return d->item.userResourceList();
}

const UserListItem &KivContact::userListItem() const
{
    return d->item;
}

// Returns the groups to show the entry under. An entry with an account but no roster group, or one
// outside the roster, gets a single empty name rather than an empty list; without an account the
// list is empty.
QStringList KivContact::groups() const
{
    if (!d->account)
        return {};
    const QStringList rosterGroups = d->item.groups();
    if (!d->item.inList() || rosterGroups.isEmpty())
        return { QString() };
    QStringList shown;
    for (const QString &group : rosterGroups) {
        const QString display = group.split(rosterGroupDelimiter).join(displayGroupDelimiter);
        // Different roster names could give the same display name, and the entry must not appear
        // twice in one group.
        if (!shown.contains(display))
            shown.append(display);
    }
    return shown;
}

// Asks the item directly, because groups() answers with one empty name for an ungrouped entry and
// so is not empty.
bool KivContact::noGroups() const
{
    return d->item.groups().isEmpty();
}

bool KivContact::inList() const
{
    return d->item.inList();
}

bool KivContact::isAgent() const
{
    return d->item.isTransport();
}

bool KivContact::isConference() const
{
    return d->item.isConference();
}

bool KivContact::isPrivate() const
{
    return d->item.isPrivate();
}

bool KivContact::isHidden() const
{
    return d->item.isHidden();
}

bool KivContact::isSelf() const
{
    return d->self;
}

bool KivContact::isOnline() const
{
    // Entries outside the roster and room occupants count as online whatever their status says.
    if (!d->item.inList() || d->item.isPrivate())
        return true;
    // A contact that goes offline stays online here until updateStatus() copies the new status,
    // 5000 ms later by default. One that came online and left again within that delay drops at
    // once, since previousStatus was still offline.
    return d->status.type() != XMPP::Status::Offline || d->previousStatus.type() != XMPP::Status::Offline;
}

bool KivContact::isAlwaysVisible() const
{
    return d->alwaysVisible;
}

bool KivContact::isAnimated() const
{
    return d->animating;
}

bool KivContact::alerting() const
{
    return d->alerting();
}

QIcon KivContact::alertPicture() const
{
    return d->alerting() ? d->alertFrame() : QIcon();
}

QIcon KivContact::picture() const
{
    if (!d->account || !d->account->avatarFactory())
        return QIcon();
    const QPixmap avatar = d->account->avatarFactory()->getAvatar(d->item.jid().bare());
    return avatar.isNull() ? QIcon() : QIcon(avatar);
}

bool KivContact::matchesJid(const XMPP::Jid &jid) const
{
    return d->item.jid().compare(jid, true);
}

// For a room occupant, gives the address behind the nick if the room disclosed a valid one;
// otherwise the entry's own JID.
XMPP::Jid KivContact::realJid() const
{
    if (d->item.isPrivate() && d->status.hasMUCItem() && d->status.mucItem().jid().isValid())
        return d->status.mucItem().jid();
    return d->item.jid();
}

bool KivContact::askingForAuth() const
{
    // The roster carries this value while the user's own subscription request is still unanswered.
    return d->item.ask() == QLatin1String("subscribe");
}

bool KivContact::authorizesToSeeStatus() const
{
    // "To" and "Both" are the states in which the user receives the contact's presence; "From"
    // alone is the opposite direction.
    const int type = d->item.subscription().type();
    return type == XMPP::Subscription::Both || type == XMPP::Subscription::To;
}

bool KivContact::isBlocked() const
{
    return d->account && d->account->contactBlocking() && d->account->contactBlocking()->isBlocked(d->item.jid());
}

bool KivContact::hasOpenChat() const
{
    if (!d->account || d->item.isConference())
        return false;
    // An occupant's nick is its resource, so only there does the resource tell chats apart.
    return d->account->findChatDialog(d->item.jid(), d->item.isPrivate()) != nullptr;
}

bool KivContact::isEditable() const
{
    return !d->self && d->account && d->account->isAvailable() && d->item.inList();
}

bool KivContact::groupsEditable() const
{
    return isEditable() && !d->item.isPrivate() && !d->item.isTransport() && !d->item.isConference();
}

// An entry outside the roster can be renamed or removed even while the account is unavailable; a
// roster entry needs the account available.
bool KivContact::isRenamable() const
{
    return !d->item.inList() || (d->account && d->account->isAvailable());
}

bool KivContact::isRemovable() const
{
    return isRenamable();
}

bool KivContact::addAvailable() const
{
    if (d->self || d->item.inList())
        return false;
    if (KivOptions::instance()->getOption(QStringLiteral("options.ui.contactlist.lockdown-roster"), false).toBool())
        return false;
    if (!d->item.isPrivate())
        return true;
    if (!d->status.hasMUCItem() || !d->status.mucItem().jid().isValid() || !d->account)
        return false;
    // An occupant can be added only if its real address is known. If that address already has an
    // entry, the entry decides, so someone already in the roster is refused; with no entry, adding
    // is allowed.
    const KivContact *real = d->account->findContact(XMPP::Jid(d->status.mucItem().jid().bare()));
    return real ? real->addAvailable() : true;
}

QString KivContact::generalGroupName()
{
    return tr("General");
}

QString KivContact::hiddenGroupName()
{
    return tr("Hidden");
}

QString KivContact::notInListGroupName()
{
    return tr("Not in list");
}

// Takes over a new item. The status changes at once, but previousStatus follows only after the
// delay, or immediately when the account does not allow online notices. Listeners are told last,
// when the getters already give the new values.
void KivContact::update(const UserListItem &item)
{
    // Read before the item is replaced, otherwise the comparison would always find the groups
    // equal.
    const QStringList oldGroups = d->item.groups();
    const QStringList newGroups = item.groups();
    const bool groupsDiffer = oldGroups != newGroups;

    d->item = item;
    const auto resource = item.priorityResource();
    d->status = resource == item.userResourceList().cend() ? offlineStatus() : resource->status();

    if (!d->account || d->account->notifyOnlineAllowed()) {
        if (!d->statusTimer) {
            d->statusTimer = new QTimer;
            d->statusTimer->setSingleShot(true);
            connect(d->statusTimer, &QTimer::timeout, this, &KivContact::updateStatus);
        }
        // Starting a running timer begins the delay anew: with 5000 ms, updates at 0 and 3000 ms
        // lead to one updateStatus() at 8000 ms.
        d->statusTimer->start(d->statusDelay);
    } else {
        d->previousStatus = d->status;
    }

    emit updated();
    if (groupsDiffer)
        emit groupsChanged();
}

// Leaves eventIcon untouched, so a later setEventIcon() with the icon it already holds does not
// bring that alert back.
void KivContact::setAlert(const KivIcon *icon)
{
    d->setAlert(icon);
    emit alert();
}

void KivContact::setEventIcon(const KivIcon *icon)
{
    // Every update of the entry passes here: only a change restarts the alert.
    if (icon == d->eventIcon)
        return;
    d->eventIcon = icon;
    setAlert(icon);
}

const KivIcon *KivContact::eventIcon() const
{
    return d->eventIcon;
}

void KivContact::setAlwaysVisible(bool visible)
{
    // Set before the account is called, so that isAlwaysVisible() already gives the new value
    // there.
    d->alwaysVisible = visible;
    if (d->account && !d->self)
        d->account->updateAlwaysVisibleContact(this);
    emit updated();
}

// Asks the account for the change; groups() shows it once update() delivers an item that carries
// it.
void KivContact::setGroups(const QStringList &groups)
{
    if (!d->account)
        return;
    QStringList rosterGroups;
    for (const QString &group : groups)
        rosterGroups.append(group.split(displayGroupDelimiter).join(rosterGroupDelimiter));
    // One empty name is how groups() reports an ungrouped entry, so it is turned back into an
    // empty list instead of a group with no name.
    if (rosterGroups == QStringList { QString() })
        rosterGroups.clear();
    d->account->actionGroupsSet(d->item.jid(), rosterGroups);
}

void KivContact::setName(const QString &name)
{
    if (d->account)
        d->account->actionRename(d->item.jid(), name);
}

void KivContact::startAnim()
{
    if (!d->animationTimer) {
        d->animationTimer = new QTimer;
        d->animationTimer->setSingleShot(true);
        connect(d->animationTimer, &QTimer::timeout, this, &KivContact::stopAnim);
    }
    d->animating = true;
    // A call during a running animation extends it by the full time. anim() is sent here and again
    // from stopAnim(), so listeners should read isAnimated() to tell start from end.
    d->animationTimer->start(d->animationTime);
    emit anim();
}

void KivContact::activate()
{
    if (d->account)
        d->account->actionDefault(d->item.jid());
}

QMenu *KivContact::contextMenu(ContactListModel *model)
{
    AccountEnvironment *environment = d->account ? d->account->environment() : nullptr;
    return environment ? environment->createContactMenu(this, model) : nullptr;
}

void KivContact::setStatusDelay(int ms)
{
    d->statusDelay = ms;
}

void KivContact::setAnimationTime(int ms)
{
    d->animationTime = ms;
}

void KivContact::stopAnim()
{
    // Deleted later: this runs from the timer's own signal.
    if (d->animationTimer)
        d->animationTimer->deleteLater();
    // Cleared at once, so the next startAnim() builds a new timer instead of starting one that is
    // about to be deleted.
    d->animationTimer = nullptr;
    d->animating = false;
    emit anim();
}

// Ends the delay begun in update(). From here on a contact that left no longer counts as online,
// and updated() lets the list react to that.
void KivContact::updateStatus()
{
    if (d->statusTimer)
        d->statusTimer->deleteLater();
    d->statusTimer = nullptr;
    d->previousStatus = d->status;
    emit updated();
}

void KivContact::avatarChanged(const XMPP::Jid &jid)
{
    // An occupant's picture is its own, not the room's.
    if (d->item.jid().compare(jid, d->item.isPrivate()))
        emit updated();
}

void KivContact::receiveIncomingEvent()
{
    if (d->account)
        d->account->actionRecvEvent(d->item.jid());
}

void KivContact::sendMessage()
{
    if (d->account)
        d->account->actionSendMessage(d->item.jid());
}

void KivContact::sendMessageTo(const QString &resource)
{
    // Any resource in the stored JID is replaced by the given one, while sendMessage() uses the
    // stored JID unchanged.
    if (d->account)
        d->account->actionSendMessage(d->at(resource));
}

void KivContact::openChat()
{
    if (d->account)
        d->account->actionOpenChat(d->item.jid());
}

void KivContact::openChatTo(const QString &resource)
{
    if (d->account)
        d->account->actionOpenChatSpecific(d->at(resource));
}

void KivContact::openActiveChat(const QString &resource)
{
    openChatTo(resource);
}

void KivContact::openWhiteboard()
{
    if (d->account)
        d->account->actionOpenWhiteboard(d->item.jid());
}

void KivContact::openWhiteboardFromFile()
{
    if (d->account)
        d->account->actionOpenWhiteboard(d->item.jid(), true);
}

void KivContact::openWhiteboardTo(const QString &resource)
{
    if (d->account)
        d->account->actionOpenWhiteboardSpecific(d->at(resource), XMPP::Jid(), false);
}

void KivContact::executeCommand(const QString &resource)
{
    if (d->account)
        d->account->actionExecuteCommandSpecific(d->at(resource), QString());
}

void KivContact::sendFile(const QStringList &paths)
{
    if (d->account)
        d->account->sendFiles(d->item.jid(), paths);
}

void KivContact::inviteToGroupchat(const QString &groupChat)
{
    if (d->account)
        d->account->actionInvite(d->item.jid(), groupChat);
}

void KivContact::userInfo()
{
    if (d->account)
        d->account->actionInfo(d->item.jid(), true);
}

void KivContact::history()
{
    if (d->account)
        d->account->actionHistory(d->item.jid());
}

void KivContact::rerequestAuthorizationFrom()
{
    if (d->account)
        d->account->dj_authReq(d->item.jid());
}

void KivContact::removeAuthorizationFrom()
{
    qWarning("KivContact::removeAuthorizationFrom()");
}

// Only passes the request on; this object is not deleted here.
void KivContact::remove()
{
    if (d->account)
        d->account->actionRemove(d->item.jid());
}

void KivContact::clearCustomPicture()
{
    if (d->account && d->account->avatarFactory())
        d->account->avatarFactory()->removeCustomAvatar(d->item.jid());
}

// Flips the current state without asking. Without an account isBlocked() is false, and the helper
// then does nothing.
void KivContact::toggleBlockedStateConfirmation()
{
    blockContactConfirmationHelper(!isBlocked());
}

void KivContact::blockContactConfirmation(const QString &, bool confirmed)
{
    // A refusal leaves the state as it was; it does not unblock.
    if (confirmed)
        blockContactConfirmationHelper(true);
}

void KivContact::blockContactConfirmationHelper(bool block)
{
    if (d->account && d->account->contactBlocking())
        d->account->contactBlocking()->setBlocked(d->item.jid(), block);
}
