/*
 * Represents one row of the roster tree, be it the root, an account, a group or a contact, and
 * answers the model's questions about it. Names, status and most other values are read from the
 * account or contact at the time of asking. What sorting and flags need often is cached instead:
 * setAccount() keeps the account's id, and contactChanged() must run after a contact changes to
 * renew its name, status weight and flags. Group counts are recomputed from the children on
 * demand. Lookups by qualified name start at the root and pass through the account row to the
 * group.
 */
#include "contactlistitem.h"

#include "avatarfactory.h"
#include "contactlistmodel.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "textformat.h"
#include "useraccount.h"
#include "userlistitem.h"

#include <QtCore/QCoreApplication>
#include <QtGui/QIcon>

namespace {

// Gives null when there is no account or it has no contact list.
const ContactTipSettings *tipSettingsOf(const KivAccount *account)
{
    KivContactList *contactList = account ? account->contactList() : nullptr;
    return contactList ? contactList->tipSettings() : nullptr;
}

// These names are translated for display, so they differ between languages; stateName() supplies
// the fixed ones.
QString specialGroupName(ContactListItem::SpecialGroupType type)
{
    switch (type) {
    case ContactListItem::General:
        return KivContact::generalGroupName();
    case ContactListItem::PrivateMessages:
        return QCoreApplication::translate("ContactListItem", "Private messages");
    case ContactListItem::Conferences:
        return QCoreApplication::translate("ContactListItem", "Conferences");
    case ContactListItem::NotInList:
        return KivContact::notInListGroupName();
    case ContactListItem::Transports:
        return QCoreApplication::translate("ContactListItem", "Agents/Transports");
    case ContactListItem::None:
        break;
    }
    return QString();
}

QString counters(int online, int total)
{
    return QStringLiteral(" (%1/%2)").arg(online).arg(total);
}

} // namespace

ContactListItem::ContactListItem(ContactListModel *model, Type type, SpecialGroupType specialGroupType)
    : model_(model)
    , type_(type)
    , specialGroupType_(specialGroupType)
    , shouldBeVisible_(type != GroupType)
{
    // The static variable's initializer runs once, with the first item, however many are created.
    // Registration lets these types travel by name in queued signals.
    static const int registered = [] {
        qRegisterMetaType<ContactListItem::Type>("ContactListItem::Type");
        qRegisterMetaType<ContactListItem *>("ContactListItem *");
        return 0;
    }();
    Q_UNUSED(registered)
    if (type == GroupType)
        name_ = specialGroupName(specialGroupType);
}

ContactListItem::~ContactListItem() = default;

QString ContactListItem::accountId(const KivAccount *account)
{
    return account ? account->userAccount().id : QString();
}

// Starts with the item itself and climbs. Below a root without account rows the result is null,
// which groupRank() and setSiblingOrder() take to mean that a group spans accounts.
KivAccount *ContactListItem::account() const
{
    for (const ContactListItem *item = this; item; item = item->parentItem()) {
        if (item->isAccount())
            return item->account_;
    }
    return nullptr;
}

// The id is stored beside the pointer so that building or finding qualified names doesn't ask the
// account each time. It stays as read here until the next call.
void ContactListItem::setAccount(KivAccount *account)
{
    account_ = account;
    accountId_ = accountId(account);
}

QString ContactListItem::ownAccountId() const
{
    for (const ContactListItem *item = this; item; item = item->parentItem()) {
        if (item->isAccount())
            return item->accountId_;
    }
    return QString();
}

KivContact *ContactListItem::contact() const
{
    return contact_.data();
}

void ContactListItem::setContact(KivContact *contact)
{
    contact_ = contact;
    contactChanged();
}

// Renews the values that sorting, editing and dragging rely on. With no contact the flags turn
// false, but the last name, address and weight stay, so the row can still be compared with others.
void ContactListItem::contactChanged()
{
    contactEditable_ = contact_ && contact_->account() && contact_->inList();
    contactDraggable_ = contact_ && !contact_->isSelf();
    if (contact_) {
        contactName_ = contact_->name();
        contactJid_ = contact_->jid().full();
        contactStatusWeight_ = statusWeight(contact_->status().type());
    }
}

QString ContactListItem::name() const
{
    switch (type_) {
    case AccountType:
        return account_ ? account_->name() : QString();
    case GroupType:
        return name_;
    case ContactType:
        return contact_ ? contact_->name() : QString();
    case RootType:
        break;
    }
    return QString();
}

// A group's name changes in this row alone, while a contact's is passed on to the contact.
// Accounts and the root ignore the call.
void ContactListItem::setName(const QString &name)
{
    if (isGroup())
        name_ = name;
    else if (isContact() && contact_)
        contact_->setName(name);
}

// A group called "Work" in account "a1" gives "a1::Work"; without an account row above it gives
// "::Work". Contacts and the root have none.
QString ContactListItem::qualifiedName() const
{
    if (isAccount())
        return accountId_;
    if (isGroup())
        return ownAccountId() + QStringLiteral("::") + name_;
    return QString();
}

QString ContactListItem::stateName() const
{
    if (!isGroup() || specialGroupType_ == None)
        return qualifiedName();
    // Indexed by the enum's value, so the entries must stay in the enum's order. The words are not
    // translated, which keeps a special group's key the same in any language.
    static const char *const keys[]
        = { "General", "", "Private messages", "Conferences", "Not in list", "Agents/Transports" };
    return ownAccountId() + QStringLiteral("::") + QLatin1String(keys[specialGroupType_]);
}

// Views hear of the change just when notify is set; a caller that passes false has to see to that
// itself.
void ContactListItem::setHidden(bool hidden, bool notify)
{
    hidden_ = hidden;
    if (notify && !isRoot() && model_) {
        const QModelIndex index = model_->indexForItem(this);
        emit model_->dataChanged(index, index);
    }
}

bool ContactListItem::isEditable() const
{
    switch (type_) {
    case AccountType:
        return true;
    case ContactType:
        return contactEditable_;
    case GroupType:
        if (specialGroupType_ != None)
            return false;
        [[fallthrough]];
    case RootType:
        // An ordinary group or the root is editable as soon as one child is. An empty one is
        // therefore not editable, and acceptsDropAt() refuses drops on such a group.
        for (AbstractTreeItem *child : children()) {
            if (static_cast<ContactListItem *>(child)->isEditable())
                return true;
        }
        return false;
    }
    return false;
}

bool ContactListItem::isRemovable() const
{
    if (isGroup())
        return specialGroupType_ != Conferences && specialGroupType_ != Transports;
    // Asks the contact itself and not the cached flag that isEditable() uses. Accounts and the
    // root are never removable from here.
    if (isContact())
        return contact_ && contact_->isEditable();
    return false;
}

bool ContactListItem::isDraggable() const
{
    return isContact() && contactDraggable_;
}

ContactListItem *ContactListItem::findAccount(KivAccount *account) const
{
    for (AbstractTreeItem *child : children()) {
        auto *item = static_cast<ContactListItem *>(child);
        if (item->isAccount() && item->account_ == account)
            return item;
    }
    return nullptr;
}

// Looks at direct children, not deeper ones. The contact must not be null, since that would match
// a child that has no contact.
ContactListItem *ContactListItem::findContact(KivContact *contact) const
{
    for (AbstractTreeItem *child : children()) {
        auto *item = static_cast<ContactListItem *>(child);
        if (item->contact_ == contact)
            return item;
    }
    return nullptr;
}

ContactListItem *ContactListItem::findGroup(const QString &name) const
{
    // From the root the name must be qualified: "a1::Work" is split at the first "::", then the
    // row of account "a1" searches its own groups for "Work". Called on an account row, the method
    // takes the plain name. Groups and contacts find nothing.
    if (isRoot()) {
        const int separator = int(name.indexOf(QStringLiteral("::")));
        if (separator < 0)
            return nullptr;
        const QString id = name.left(separator);
        ContactListItem *accountItem = nullptr;
        for (AbstractTreeItem *child : children()) {
            auto *item = static_cast<ContactListItem *>(child);
            if (item->isAccount() && item->accountId_ == id)
                accountItem = item;
        }
        return accountItem ? accountItem->findGroup(name.mid(separator + 2)) : nullptr;
    }
    if (isAccount()) {
        for (AbstractTreeItem *child : children()) {
            auto *item = static_cast<ContactListItem *>(child);
            if (item->isGroup() && item->name_ == name)
                return item;
        }
    }
    return nullptr;
}

ContactListItem *ContactListItem::findSpecialGroup(SpecialGroupType type) const
{
    for (AbstractTreeItem *child : children()) {
        auto *item = static_cast<ContactListItem *>(child);
        if (item->isGroup() && item->specialGroupType_ == type)
            return item;
    }
    return nullptr;
}

// Each item comes before its own descendants, and the item it is called on is not included.
QList<ContactListItem *> ContactListItem::allDescendants() const
{
    QList<ContactListItem *> result;
    for (AbstractTreeItem *child : children()) {
        auto *item = static_cast<ContactListItem *>(child);
        result.append(item);
        result.append(item->allDescendants());
    }
    return result;
}

// A contact with rows in several groups appears once for each row; duplicates are not removed.
QList<KivContact *> ContactListItem::allContacts() const
{
    QList<KivContact *> result;
    for (ContactListItem *item : allDescendants()) {
        if (item->isContact() && item->contact())
            result.append(item->contact());
    }
    return result;
}

// Lower weights sort first, from free for chat at 0 to invisible at 5. Offline and any status not
// named here share 6 and come last.
int ContactListItem::statusWeight(int statusType)
{
    switch (statusType) {
    case XMPP::Status::FreeForChat:
        return 0;
    case XMPP::Status::Online:
        return 1;
    case XMPP::Status::Away:
        return 2;
    case XMPP::Status::XA:
        return 3;
    case XMPP::Status::DND:
        return 4;
    case XMPP::Status::Invisible:
        return 5;
    default:
        return 6;
    }
}

// Computing a collation key is costly compared with comparing two, so it is kept until the name
// changes. Contacts use the name cached by contactChanged(), which spares asking the contact at
// each comparison. The reference holds the current key and changes its content when the name does.
const QCollatorSortKey &ContactListItem::sortKey() const
{
    const QString current = isContact() ? contactName_ : name();
    if (!sortKey_ || sortKeyName_ != current) {
        // The same collation as QString::localeAwareCompare().
        static const QCollator collator;
        // Lower case first, so that names differing just in case sort as equal.
        sortKey_ = collator.sortKey(current.toLower());
        sortKeyName_ = current;
    }
    return *sortKey_;
}

// Returns the group's place as set by the user, counted from 1, or 0 when it has none or is
// special. A group below an account asks that account; one that spans accounts takes the first
// positive rank found in the order of the list.
int ContactListItem::groupRank() const
{
    if (!isGroup() || specialGroupType_ != None)
        return 0;
    QList<KivAccount *> accounts;
    if (KivAccount *own = account())
        accounts.append(own);
    else if (model_ && model_->contactList())
        accounts = model_->contactList()->accounts();
    for (KivAccount *each : std::as_const(accounts)) {
        const auto state = each->userAccount().groupState.constFind(name_);
        if (state != each->userAccount().groupState.cend() && state->rank > 0)
            return state->rank;
    }
    return 0;
}

// Gives -1 for rows that aren't accounts, without a contact list, or when the account is not in
// it; lessThan() then falls back to names.
int ContactListItem::accountPosition() const
{
    if (!isAccount() || !model_ || !model_->contactList())
        return -1;
    return int(model_->contactList()->accounts().indexOf(account_));
}

// Equal rows give false in both directions, as sorting requires, so a change here must keep the
// comparison consistent for each pair of kinds.
bool ContactListItem::lessThan(const ContactListItem *other) const
{
    if (isGroup() && other->isGroup()) {
        // Groups of different kinds follow the order of the enum's values, so rearranging the enum
        // would rearrange the roster.
        if (specialGroupType_ != other->specialGroupType_)
            return specialGroupType_ < other->specialGroupType_;
        // Groups the user put in order come first, in that order; the others by name.
        const int rank = groupRank();
        const int otherRank = other->groupRank();
        // A rank of 0 goes last: 2 against 0 gives true, 0 against 2 gives false, and 1 against 2
        // gives true.
        if (rank != otherRank)
            return otherRank == 0 || (rank != 0 && rank < otherRank);
        return sortKey().compare(other->sortKey()) < 0;
    }
    // Groups stand above contacts, except for the account's own contact, which stands above the
    // groups. The next case mirrors this and must agree with it.
    if (isGroup() && other->isContact())
        return !(other->contact_ && other->contact_->isSelf());
    if (isContact() && other->isGroup())
        return contact_ && contact_->isSelf();
    if (isContact() && other->isContact()) {
        // Compares the cached weights, so a contact moves to its new place after contactChanged()
        // has run and the rows are sorted again.
        if (contactStatusWeight_ != other->contactStatusWeight_)
            return contactStatusWeight_ < other->contactStatusWeight_;
        return sortKey().compare(other->sortKey()) < 0;
    }
    if (isAccount() && other->isAccount()) {
        // The accounts' own order, which the account manager and drags set.
        const int position = accountPosition();
        const int otherPosition = other->accountPosition();
        if (position >= 0 && otherPosition >= 0 && position != otherPosition)
            return position < otherPosition;
        return sortKey().compare(other->sortKey()) < 0;
    }
    return false;
}

// Counts afresh from the children, with nested groups counted first and added in. Two contacts,
// one of them online, beside a subgroup of three with one online give 2 of 5. The group also needs
// to be shown when a contact in it, at any depth of groups, is alerting or always visible.
void ContactListItem::updateCounters()
{
    if (!isGroup())
        return;
    totalCount_ = 0;
    onlineCount_ = 0;
    shouldBeVisible_ = false;
    for (AbstractTreeItem *child : children()) {
        auto *item = static_cast<ContactListItem *>(child);
        if (item->isContact()) {
            ++totalCount_;
            KivContact *contact = item->contact();
            if (contact && (contact->alerting() || contact->isAlwaysVisible()))
                shouldBeVisible_ = true;
            if (contact && contact->isOnline())
                ++onlineCount_;
        } else if (item->isGroup()) {
            item->updateCounters();
            shouldBeVisible_ = shouldBeVisible_ || item->shouldBeVisible_;
            totalCount_ += item->totalCount_;
            onlineCount_ += item->onlineCount_;
        }
    }
}

// Answers by kind of item. A role that a kind doesn't know gives an empty value, and so does an
// account or contact row, apart from the two roles handled first, once its account or contact is
// gone.
QVariant ContactListItem::value(int role) const
{
    using Role = ContactListModel::Role;
    // A plain number: a view asks it of every row for the row's height.
    if (role == Role::ItemKindRole)
        return int(type_);
    if (role == Role::ExpandedStateRole)
        return expanded_;

    if (isAccount() && account_) {
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return account_->name();
        case Qt::ToolTipRole:
            return account_->selfContact()
                ? account_->selfContact()->userListItem().makeTip(true, false, tipSettingsOf(account_))
                : QString();
        case Role::AddressRole:
            return QVariant::fromValue(account_->jid());
        case Role::StatusMessageRole:
            // Puts the message on one line, as simplified() turns line breaks and runs of spaces
            // into single spaces.
            return account_->status().status().simplified();
        case Role::StatusKindRole:
            return int(account_->status().type());
        case Role::AlertingRole:
            return account_->alerting();
        case Role::AlertIconRole:
            return account_->alertFrameIcon();
        case Role::OnlineCountRole:
            // A negative number means not counted yet. The count is then kept and not renewed
            // here, so it must be made negative again when a contact goes online or offline.
            if (accountOnlineCount_ < 0) {
                accountOnlineCount_ = 0;
                // Gone through as a constant: a copy shared with the account's list.
                const QList<KivContact *> contacts = account_->contacts();
                for (KivContact *contact : contacts)
                    accountOnlineCount_ += contact->isOnline() ? 1 : 0;
            }
            return accountOnlineCount_;
        case Role::TotalCountRole:
            return qint64(account_->contacts().size());
        case Role::MoodValueRole:
            return QVariant::fromValue(account_->mood());
        case Role::ActivityValueRole:
            return QVariant::fromValue(account_->activity());
        case Role::AvatarRole:
            return account_->avatar();
        case Role::SecureStreamRole:
            return account_->securityLayerActive();
        default:
            return QVariant();
        }
    }

    if (isGroup()) {
        // Reading a count role recomputes the group's counters, which changes the item inside a
        // const method.
        auto *self = const_cast<ContactListItem *>(this);
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return name_;
        case Qt::ToolTipRole:
            // The name is escaped because a tooltip may be shown as rich text, where a name such
            // as "<b>" would be taken for markup.
            return QString(TextFormat::escapeHtml(name_) + counters(onlineCount_, totalCount_));
        case Role::OnlineCountRole:
            self->updateCounters();
            return onlineCount_;
        case Role::TotalCountRole:
            self->updateCounters();
            return totalCount_;
        case Role::NameWithCountersRole:
            self->updateCounters();
            // A group "Work" with two of five contacts online reads "Work (2/5)".
            return QString(name_ + counters(onlineCount_, totalCount_));
        default:
            return QVariant();
        }
    }

    if (isContact() && contact_) {
        const KivContact *c = contact_.data();
        switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            return c->name();
        case Qt::ToolTipRole:
            return c->userListItem().makeTip(true, false, tipSettingsOf(c->account()));
        case Role::AddressRole:
            return QVariant::fromValue(c->jid());
        case Role::AvatarIconRole:
            return c->picture();
        case Role::StatusMessageRole:
            return c->statusMessage().simplified();
        case Role::StatusKindRole:
            return int(c->status().type());
        case Role::PresenceErrorTextRole:
            return c->userListItem().presenceError();
        case Role::TransportRole:
            return c->isAgent();
        case Role::SeesPresenceRole:
            return c->authorizesToSeeStatus();
        case Role::AwaitingAuthorizationRole:
            return c->askingForAuth();
        case Role::AlertingRole:
            return c->alerting();
        case Role::AlertIconRole:
            return c->alertPicture();
        case Role::StatusAnimationRole:
            return c->isAnimated();
        case 270:
            return false;
        case Role::MoodValueRole:
            return QVariant::fromValue(c->userListItem().mood());
        case Role::ActivityValueRole:
            return QVariant::fromValue(c->userListItem().activity());
        case Role::HasGeolocationRole:
            return !c->userListItem().geoLocation().isNull();
        case Role::ClientNamesRole:
            return c->userListItem().clients();
        case Role::HasTuneRole:
            return !c->userListItem().tune().isEmpty();
        case Role::ConferenceRole:
            return c->userListItem().isConference();
        case Role::RoomCountersRole:
            return c->userListItem().unreadCounterText();
        case Role::BlockedRole:
            return c->isBlocked();
        case Role::EncryptedRole:
            return c->userListItem().hasEncryptedResources();
        case Role::AvatarRole:
            // Private contacts get their avatar through the lookup for room occupants, all others
            // through the one for ordinary addresses.
            return c->isPrivate() ? AvatarFactory::getOccupantAvatar(c->jid()) : AvatarFactory::getAvatar(c->jid());
        default:
            return QVariant();
        }
    }
    return QVariant();
}
