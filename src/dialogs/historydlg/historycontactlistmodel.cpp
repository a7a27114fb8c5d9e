/*
 * Builds the tree of contacts whose history can be opened, and sorts and filters it for the view.
 * updateContacts rebuilds the whole tree under a model reset, first from the live rosters and then
 * from the store. Each index carries a pointer to its Item, so items may be added or freed only
 * inside a reset or a row removal. Contact rows have ids of the form account|JID, which the filter
 * and the icons take apart again.
 */
#include "historycontactlistmodel.h"

#include "edb.h"
#include "historyaccounts.h"
#include "historyevent.h"
#include "kivaccount.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kiviconset.h"

#include <QtCore/QHash>
#include <QtCore/QSet>
#include <QtGui/QIcon>

// Each item owns its children, so deleting the root frees the whole tree. The parent pointer is
// only a way back up.
struct HistoryContactListModel::Item {
    ~Item() { qDeleteAll(children); }

    Item *parent = nullptr;
    int type = RootItem;
    QString name;
    QString toolTip;
    QString id;
    int weight = 0;
    QList<Item *> children;
};

namespace {

// The JID part of an item id: between the first and the second "|".
QString jidOfId(const QString &id)
{
    return id.section(QLatin1Char('|'), 1, 1);
}

QString contactToolTip(KivContactList *contactList, const QString &accountId, const QString &jid)
{
    KivAccount *account = HistoryAccounts::find(contactList, accountId);
    const QString accountName
        = account ? account->name() : QCoreApplication::translate("HistoryContactListModel", "deleted");
    return QStringLiteral("%1 [%2]").arg(jid, accountName);
}

} // namespace

HistoryContactListModel::HistoryContactListModel(QObject *parent)
    : QAbstractItemModel(parent)
{
}

HistoryContactListModel::~HistoryContactListModel()
{
    delete root;
}

// The group pointers point into the tree, so they are nulled with it; updateContacts creates the
// late groups only while theirs is null.
void HistoryContactListModel::clear()
{
    delete root;
    root = generalGroup = notInListGroup = privateGroup = nullptr;
}

// The parent must not be null, and it takes ownership of the new item. No insert signals are sent,
// so callers must be inside a model reset.
HistoryContactListModel::Item *HistoryContactListModel::addItem(
    Item *parent, int type, const QString &name, const QString &toolTip, const QString &id, int weight)
{
    auto item = new Item;
    item->parent = parent;
    item->type = type;
    item->name = name;
    item->toolTip = toolTip;
    item->id = id;
    item->weight = weight;
    parent->children.append(item);
    return item;
}

void HistoryContactListModel::updateContacts(KivContactList *contactList, EDB *store, const QString &accountId)
{
    beginResetModel();
    clear();
    root = new Item;
    generalGroup = addItem(root, GroupItem, tr("General"), QString(), QStringLiteral("general"), -1);
    QSet<QString> seen;
    QHash<QString, Item *> groups;

    // An empty accountId means all accounts; an id that is not found leaves the list empty, and
    // then only the store can add contacts.
    QList<KivAccount *> accounts;
    if (contactList) {
        if (accountId.isEmpty()) {
            accounts = contactList->accounts();
        } else if (KivAccount *account = HistoryAccounts::find(contactList, accountId)) {
            accounts.append(account);
        }
    }

    for (KivAccount *account : qAsConst(accounts)) {
        const QList<KivContact *> contacts = account->contacts();
        for (KivContact *contact : contacts) {
            // Rooms and their occupants have lists of their own, not roster rows.
            if (contact->isConference() || contact->isPrivate())
                continue;
            const QString id = HistoryAccounts::id(account) + QLatin1Char('|') + contact->jid().full();
            if (seen.contains(id))
                continue;
            seen.insert(id);
            const QStringList groupNames = contact->groups();
            if (groupNames.isEmpty())
                continue;
            // Only the first group counts, so a contact in several groups has one row. An empty
            // group name puts it under General.
            const QString groupName = groupNames.first();
            Item *group = generalGroup;
            if (!groupName.isEmpty()) {
                group = groups.value(groupName);
                if (!group) {
                    group = addItem(root, GroupItem, groupName, QString(), QString(), 0);
                    groups.insert(groupName, group);
                }
            }
            const QString name = contact->name().isEmpty() ? contact->jid().full() : contact->name();
            addItem(group, RosterContactItem, name,
                contactToolTip(contactList, HistoryAccounts::id(account), contact->jid().bare()), id, 0);
        }
    }

    // Own contacts come after all rosters, so one that is also a roster entry keeps its roster row
    // and group.
    for (KivAccount *account : qAsConst(accounts)) {
        const KivContact *self = account->selfContact();
        if (!self)
            continue;
        const QString id = HistoryAccounts::id(account) + QLatin1Char('|') + self->jid().full();
        if (seen.contains(id))
            continue;
        seen.insert(id);
        addItem(generalGroup, RosterContactItem, self->name(),
            contactToolTip(contactList, HistoryAccounts::id(account), self->jid().bare()), id, 0);
    }

    if (store) {
        const QList<EDB::ContactEntry> known = store->contactList(accountId, EDB::ContactType::RosterContact);
        for (const EDB::ContactEntry &entry : known) {
            // A roster row with the id "7|ann@host" keeps the store's entry for ann@host in
            // account 7 out of Not in list.
            const QString id = entry.accountId + QLatin1Char('|') + entry.jid.bare();
            if (seen.contains(id))
                continue;
            seen.insert(id);
            if (!notInListGroup)
                notInListGroup
                    = addItem(root, GroupItem, tr("Not in list"), QString(), QStringLiteral("not-in-list"), 10);
            addItem(notInListGroup, OtherContactItem, entry.jid.bare(),
                contactToolTip(contactList, entry.accountId, entry.jid.bare()), id, 0);
        }
        if (showPrivateChats) {
            const QList<EDB::ContactEntry> occupants = store->contactList(accountId, EDB::ContactType::RoomOccupant);
            for (const EDB::ContactEntry &entry : occupants) {
                if (!privateGroup)
                    privateGroup = addItem(
                        root, GroupItem, tr("Private messages"), QString(), QStringLiteral("conf-private"), 11);
                // An occupant is shown by nickname, the resource of the room JID, while the id and
                // tool tip keep the full JID: two rooms can have the same nickname.
                addItem(privateGroup, OtherContactItem, entry.jid.resource(),
                    contactToolTip(contactList, entry.accountId, entry.jid.full()),
                    entry.accountId + QLatin1Char('|') + entry.jid.full(), 0);
            }
        }
    }

    if (showAllContacts)
        addItem(root, AllContactsItem, tr("All contacts"), tr("All contacts"), QStringLiteral("*all"), 12);
    endResetModel();
}

// An invalid index stands for the root, which is null until the first updateContacts, so callers
// that pass a parent index check the result.
HistoryContactListModel::Item *HistoryContactListModel::itemFor(const QModelIndex &index) const
{
    return index.isValid() ? static_cast<Item *>(index.internalPointer()) : root;
}

QVariant HistoryContactListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return QVariant();
    const Item *item = itemFor(index);
    switch (role) {
    case Qt::DisplayRole:
        // The count is of the group's own rows, not those the filter lets through: 3 contacts in
        // Friends read "Friends (3)" whatever is typed.
        if (item->type == GroupItem)
            return QStringLiteral("%1 (%2)").arg(item->name, QString::number(item->children.size()));
        return item->name;
    case Qt::ToolTipRole:
        if (item->type == GroupItem)
            return data(index, Qt::DisplayRole);
        return item->toolTip;
    case Qt::DecorationRole:
        if (item->type == RosterContactItem || item->type == OtherContactItem) {
            const int status = item->type == RosterContactItem ? 1 : 0;
            if (const KivIcon *icon = KivIconset::instance()->statusIcon(XMPP::Jid(jidOfId(item->id)), status))
                return icon->icon();
        }
        return QVariant();
    case IdRole:
        return item->id;
    case WeightRole:
        return item->weight;
    case ItemTypeRole:
        return item->type;
    default:
        return QVariant();
    }
}

QModelIndex HistoryContactListModel::index(int row, int column, const QModelIndex &parent) const
{
    const Item *parentItem = itemFor(parent);
    if (!parentItem || column != 0 || row < 0 || row >= parentItem->children.size())
        return QModelIndex();
    return createIndex(row, 0, parentItem->children.at(row));
}

// Top-level rows answer with an invalid index because the root has none of its own. Otherwise the
// parent's row is looked up among its siblings, since items do not store it.
QModelIndex HistoryContactListModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return QModelIndex();
    const Item *parentItem = itemFor(child)->parent;
    if (!parentItem || parentItem == root || !parentItem->parent)
        return QModelIndex();
    return createIndex(
        parentItem->parent->children.indexOf(const_cast<Item *>(parentItem)), 0, const_cast<Item *>(parentItem));
}

int HistoryContactListModel::rowCount(const QModelIndex &parent) const
{
    const Item *item = itemFor(parent);
    return item ? item->children.size() : 0;
}

int HistoryContactListModel::columnCount(const QModelIndex &) const
{
    return 1;
}

Qt::ItemFlags HistoryContactListModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// Deletes the items and everything below them. A count past the end is cut: row 3 with count 5 in
// a group of 6 removes rows 3 to 5.
bool HistoryContactListModel::removeRows(int row, int count, const QModelIndex &parent)
{
    Item *parentItem = itemFor(parent);
    if (!parentItem || row < 0 || count <= 0 || row >= parentItem->children.size())
        return false;
    const int last = qMin(row + count, int(parentItem->children.size())) - 1;
    beginRemoveRows(parent, row, last);
    for (int i = last; i >= row; --i)
        delete parentItem->children.takeAt(i);
    endRemoveRows();
    return true;
}

HistoryContactListProxyModel::HistoryContactListProxyModel(QObject *parent)
    : QSortFilterProxyModel(parent)
{
    setDynamicSortFilter(true);
}

void HistoryContactListProxyModel::setFilterFixedString(const QString &pattern)
{
    if (pattern == filterText)
        return;
    filterText = pattern;
    // invalidate() rather than invalidateFilter(), since it also emits layoutChanged, on which the
    // window expands the tree again.
    invalidate();
}

bool HistoryContactListProxyModel::lessThan(const QModelIndex &left, const QModelIndex &right) const
{
    if (!left.isValid() || !right.isValid())
        return false;
    // Larger weights count as less, which the descending sort turns round: General at -1 comes
    // first, then named groups at 0, Not in list at 10, Private messages at 11 and All contacts at
    // 12.
    const int a = left.data(HistoryContactListModel::WeightRole).toInt();
    const int b = right.data(HistoryContactListModel::WeightRole).toInt();
    if (a != b)
        return b < a;
    // Inverted on purpose: the view sorts descending, so the list reads ascending.
    return QString::localeAwareCompare(left.data().toString().toLower(), right.data().toString().toLower()) > 0;
}

bool HistoryContactListProxyModel::filterAcceptsRow(int sourceRow, const QModelIndex &sourceParent) const
{
    if (filterText.isEmpty())
        return true;
    const QModelIndex index = sourceModel()->index(sourceRow, 0, sourceParent);
    if (!index.isValid())
        return false;
    // A top-level row is judged by its children alone, not by its own text, so a group without a
    // match goes, and so does All contacts, which has no children.
    if (!sourceParent.isValid()) {
        const int children = sourceModel()->rowCount(index);
        for (int i = 0; i < children; ++i) {
            if (filterAcceptsRow(i, index))
                return true;
        }
        return false;
    }
    // A contact matches by shown name or by JID, so "ann" finds a contact shown as Bob at
    // ann@host. The account part of the id is left out, or an account id could match.
    return index.data().toString().contains(filterText, Qt::CaseInsensitive)
        || jidOfId(index.data(HistoryContactListModel::IdRole).toString()).contains(filterText, Qt::CaseInsensitive);
}
