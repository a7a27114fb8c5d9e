/*
 * Presents a room's occupants to Qt views as a tree of two levels: three fixed group rows by role,
 * with the occupants sorted beneath them. showRoom() fills the model and then follows the room's
 * signals, which end in updateEntry(), removeEntry() or clear(). Occupants are shared entries held
 * in one list per group and found by nick through byNick; rows and countedRows cache their
 * positions for locate(). An index carries a null pointer for a group and the entry's raw pointer
 * for an occupant. Lists, lookups and an entry's role must therefore change together, between the
 * begin and end calls that views rely on.
 */
#include "gcusermodel.h"

#include "avatarfactory.h"
#include "capsmanager.h"
#include "client.h"
#include "contactlistitem.h"
#include "kivaccount.h"
#include "kivoptions.h"
#include "mucmanager.h"
#include "room.h"
#include "userlistitem.h"

#include <QtCore/QCollator>
#include <QtCore/QMimeData>

namespace {

// Available occupants in the contact list's order of statuses, the others last.
int statusWeight(const XMPP::Status &status)
{
    return status.isAvailable() ? ContactListItem::statusWeight(status.type()) : 6;
}

// The group must be 0, 1 or 2, as the array is not checked; data() tests the row first. The names
// stay in the language of the first call.
QString groupName(int group)
{
    // Translated once, on first use.
    static const QString names[3]
        = { GCUserModel::tr("Moderators"), GCUserModel::tr("Participants"), GCUserModel::tr("Visitors") };
    return names[group];
}

} // namespace

// The resource of selfJid is the user's own nick. The addresses of other occupants are made from
// it by exchanging the resource.
GCUserModel::GCUserModel(KivAccount *account, const XMPP::Jid &selfJid, QObject *parent)
    : QAbstractItemModel(parent)
    , account(account)
    , selfJid(selfJid)
{
}

void GCUserModel::showRoom(Room *room)
{
    clear();
    // Set before the entries are added, so that updateEntry() can recognise the user's own among
    // them.
    setSelfNick(room->ownNick());
    for (const QString &nick : room->occupantNicks())
        updateEntry(nick, room->occupant(nick)->status);
    // Takes the status from the room at the moment of the signal. If the occupant is already gone,
    // nothing is added.
    auto follow = [this, room](const QString &nick) {
        if (const Room::Occupant *occupant = room->occupant(nick))
            updateEntry(nick, occupant->status);
    };
    connect(room, &Room::occupantAdded, this, follow);
    connect(room, &Room::occupantChanged, this, follow);
    connect(room, &Room::occupantRemoved, this, &GCUserModel::removeEntry);
    // A new nick means another sort position, another key in byNick and another avatar address, so
    // the entry is removed and built anew instead of being changed.
    connect(room, &Room::occupantRenamed, this, [this, follow](const QString &oldNick, const QString &newNick) {
        removeEntry(oldNick);
        follow(newNick);
    });
    connect(room, &Room::occupantsCleared, this, &GCUserModel::clear);
    connect(room, &Room::ownNickChanged, this, &GCUserModel::setSelfNick);
}

// The result is both the index into groups and the row of the group at the top level. Visitors and
// occupants without a known role share group 2.
int GCUserModel::groupOf(const XMPP::Status &status)
{
    switch (status.mucItem().role()) {
    case XMPP::MUCItem::Moderator:
        return 0;
    case XMPP::MUCItem::Participant:
        return 1;
    default:
        return 2;
    }
}

// Finds the group and row of a nick, or -1 for both if it is not listed. It relies on the cached
// row where that still holds, counts further where needed and searches only as a last resort.
QPair<int, int> GCUserModel::locate(const QString &nick) const
{
    const EntryPtr entry = byNick.value(nick);
    if (!entry)
        return { -1, -1 };
    const int group = groupOf(entry->status);
    const QList<EntryPtr> &list = groups[group];
    // A cached row is believed only if it lies within the counted part of the list and the entry
    // really stands there. A number left over from before a change is thus rejected.
    auto counted = [&]() -> int {
        const int row = rows.value(entry.data(), -1);
        return row >= 0 && row < countedRows[group] && list.at(row) == entry ? row : -1;
    };
    int row = counted();
    // Counts only the uncounted tail: with 5 entries and countedRows at 2, rows 2, 3 and 4 are
    // entered and the count becomes 5. Filling this cache does not alter the model, so it can be
    // done in a const method.
    if (row < 0 && countedRows[group] < list.size()) {
        for (int r = countedRows[group]; r < list.size(); ++r)
            rows.insert(list.at(r).data(), r);
        countedRows[group] = int(list.size());
        row = counted();
    }
    if (row >= 0)
        return { group, row };
    // Not where its role puts it: looked for in every group.
    for (int other = 0; other < 3; ++other) {
        const qsizetype found = groups[other].indexOf(entry);
        if (found >= 0)
            return { other, int(found) };
    }
    return { -1, -1 };
}

QPixmap GCUserModel::loadAvatar(const QString &nick) const
{
    return AvatarFactory::getOccupantAvatar(selfJid.withResource(nick));
}

// Binary search for the first entry that does not sort before the new one. It requires a list
// already in this order. For "Bob" among anna, carl and eve it tests carl, then anna, and returns
// 1.
int GCUserModel::insertPosition(int group, const QString &nick, const XMPP::Status &status) const
{
    const bool byStatus
        = KivOptions::instance()
              ->getOption(QStringLiteral("options.ui.muc.userlist.contact-sort-style"), QStringLiteral("alpha"))
              .toString()
        == QLatin1String("status");
    QCollator collator;
    const QString key = nick.toLower();
    const int weight = statusWeight(status);
    auto sortsBefore = [&](const EntryPtr &entry) {
        // By status, the weight decides first and the nick only between equal weights; otherwise
        // the nick alone decides. Both nicks are lowered, so case plays no part.
        if (byStatus) {
            const int entryWeight = statusWeight(entry->status);
            if (entryWeight != weight)
                return entryWeight < weight;
        }
        return collator.compare(entry->nick.toLower(), key) < 0;
    };
    const QList<EntryPtr> &list = groups[group];
    int low = 0;
    int high = list.size();
    while (low < high) {
        const int middle = (low + high) / 2;
        if (sortsBefore(list.at(middle)))
            low = middle + 1;
        else
            high = middle;
    }
    return low;
}

// Handles three cases: an entry that stays in its group is changed in place, one whose role puts
// it in another group is moved, and an unknown nick is inserted.
void GCUserModel::updateEntry(const QString &nick, const XMPP::Status &status)
{
    if (nick.isEmpty())
        return;
    const QPair<int, int> where = locate(nick);
    const int target = groupOf(status);
    // An unlisted nick has group -1, which equals no target, so it falls through to the insertion.
    if (where.first == target) {
        const EntryPtr &entry = groups[target].at(where.second);
        entry->status = status;
        entry->avatar = loadAvatar(nick);
        const QModelIndex changed = index(where.second, 0, groupIndex(target));
        emit dataChanged(changed, changed);
        return;
    }
    // Calculated while the entry is still in its old group. That is a different list from the
    // target, so taking the entry out does not shift this position.
    const int position = insertPosition(target, nick, status);
    if (where.first >= 0) {
        // The move is announced before the lists change. Moving instead of removing and inserting
        // lets views keep the selection on the occupant.
        beginMoveRows(groupIndex(where.first), where.second, where.second, groupIndex(target), position);
        EntryPtr entry = groups[where.first].takeAt(where.second);
        // parent() derives the group from the status, so the new status may take effect only here,
        // between the begin and end calls, together with the change of list.
        entry->status = status;
        groups[target].insert(position, entry);
        // The rows behind both places have shifted, so their cached numbers no longer hold. This
        // must be said before endMoveRows(), when views start asking again.
        rowsChangedFrom(where.first, where.second);
        rowsChangedFrom(target, position);
        endMoveRows();
        // The groups' counts changed.
        const QModelIndex oldGroup = groupIndex(where.first);
        const QModelIndex newGroup = groupIndex(target);
        emit dataChanged(oldGroup, oldGroup, { Qt::DisplayRole });
        emit dataChanged(newGroup, newGroup, { Qt::DisplayRole });
        return;
    }
    beginInsertRows(groupIndex(target), position, position);
    EntryPtr entry(new Entry { nick, status, loadAvatar(nick) });
    groups[target].insert(position, entry);
    rowsChangedFrom(target, position);
    byNick.insert(nick, entry);
    // setSelfNick() finds nothing if it runs before the user's entry exists; in that case the
    // entry is picked up here.
    if (nick == selfJid.resource())
        self = entry;
    // Comes last because views react to it at once and need the list, byNick and self complete.
    endInsertRows();
}

// A nick that is not listed is ignored, so a repeated removal does no harm.
void GCUserModel::removeEntry(const QString &nick)
{
    const QPair<int, int> where = locate(nick);
    if (where.first < 0)
        return;
    beginRemoveRows(groupIndex(where.first), where.second, where.second);
    // The cache is keyed by the entry's raw pointer, which has to be read while the entry is still
    // in the list. Left behind, the key could later match a new entry at the same memory address.
    rows.remove(groups[where.first].at(where.second).data());
    groups[where.first].removeAt(where.second);
    rowsChangedFrom(where.first, where.second);
    byNick.remove(nick);
    endRemoveRows();
}

// Removes the occupants group by group; the three group rows themselves remain.
void GCUserModel::clear()
{
    for (int group = 2; group >= 0; --group) {
        // An empty group would announce the rows 0 to -1, which is not a valid range for
        // beginRemoveRows().
        if (groups[group].isEmpty())
            continue;
        beginRemoveRows(groupIndex(group), 0, groups[group].size() - 1);
        for (const EntryPtr &entry : std::as_const(groups[group])) {
            byNick.remove(entry->nick);
            rows.remove(entry.data());
        }
        groups[group].clear();
        countedRows[group] = 0;
        endRemoveRows();
    }
}

// Exchanges only the resource and keeps the room's address.
void GCUserModel::setSelfNick(const QString &nick)
{
    selfJid = selfJid.withResource(nick);
    // The rights of the user are those of the current nick, listed or about to be.
    const QPair<int, int> where = locate(nick);
    if (where.first >= 0)
        self = groups[where.first].at(where.second);
}

QModelIndex GCUserModel::findEntryIndex(const QString &nick) const
{
    const QPair<int, int> where = locate(nick);
    return where.first < 0 ? QModelIndex() : index(where.second, 0, groupIndex(where.first));
}

// Gives a null pointer for a nick that is not listed, so callers have to test it.
GCUserModel::EntryPtr GCUserModel::findEntry(const QString &nick) const
{
    return byNick.value(nick);
}

// Sorted over all groups together and without regard to case, so the order differs from that of
// the rows.
QStringList GCUserModel::nicks() const
{
    QStringList result;
    for (const QList<EntryPtr> &list : groups) {
        for (const EntryPtr &entry : list)
            result.append(entry->nick);
    }
    std::sort(result.begin(), result.end(),
        [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    return result;
}

int GCUserModel::occupantCount() const
{
    return groups[0].size() + groups[1].size() + groups[2].size();
}

// Compares without the resource, so another device of the same person matches too. Real addresses
// are known only where the room reveals them, hence false does not prove that the person is
// absent.
bool GCUserModel::hasJid(const XMPP::Jid &jid) const
{
    for (const QList<EntryPtr> &list : groups) {
        for (const EntryPtr &entry : list) {
            const XMPP::Jid real = entry->status.mucItem().jid();
            if (!real.isEmpty() && real.compare(jid, false))
                return true;
        }
    }
    return false;
}

void GCUserModel::updateAvatar(const QString &nick)
{
    const QPair<int, int> where = locate(nick);
    if (where.first < 0)
        return;
    groups[where.first].at(where.second)->avatar = loadAvatar(nick);
    const QModelIndex changed = index(where.second, 0, groupIndex(where.first));
    emit dataChanged(changed, changed);
}

// Makes views lay out and read all rows again. The order stays as it is, so no persistent index
// has to be changed.
void GCUserModel::updateAll()
{
    emit layoutAboutToBeChanged();
    emit layoutChanged();
}

QModelIndex GCUserModel::index(int row, int column, const QModelIndex &parent) const
{
    if (column != 0 || row < 0)
        return QModelIndex();
    if (!parent.isValid())
        return row < 3 ? createIndex(row, 0, nullptr) : QModelIndex();
    // A parent with a pointer is an occupant and has no children; for a group, the row must exist
    // in its list.
    if (parent.internalPointer() || parent.row() > 2 || row >= groups[parent.row()].size())
        return QModelIndex();
    // The pointer identifies the occupant, not the row, and stays the same when the entry moves to
    // another group. It may be used only as long as the entry is listed.
    return createIndex(row, 0, groups[parent.row()].at(row).data());
}

QModelIndex GCUserModel::parent(const QModelIndex &child) const
{
    if (!child.isValid() || !child.internalPointer())
        return QModelIndex();
    const auto *entry = static_cast<const Entry *>(child.internalPointer());
    return groupIndex(groupOf(entry->status));
}

// The root has its three groups even in an empty room.
int GCUserModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return 3;
    if (parent.internalPointer() || parent.row() > 2)
        return 0;
    return groups[parent.row()].size();
}

int GCUserModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() && parent.internalPointer() ? 0 : 1;
}

QVariant GCUserModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.column() != 0)
        return QVariant();
    const auto *entry = static_cast<const Entry *>(index.internalPointer());
    // Groups answer only for their name; for other roles a view gets an invalid value and uses its
    // default.
    if (!entry)
        return role == Qt::DisplayRole && index.row() < 3 ? QVariant(groupName(index.row())) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return entry->nick;
    case Qt::ToolTipRole:
        return entryToolTip(*entry);
    case StatusRole:
        return QVariant::fromValue(entry->status);
    case AvatarRole:
        return entry->avatar;
    case ClientIconRole: {
        const QString name = clientIconName(*entry);
        // An invalid value, unlike an empty string, tells the delegate that there is no icon.
        return name.isEmpty() ? QVariant() : QVariant(name);
    }
    case AffiliationIconRole:
        return MUCManager::affiliationIconName(entry->status.mucItem().affiliation());
    default:
        return QVariant();
    }
}

Qt::ItemFlags GCUserModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (index.internalPointer())
        result |= Qt::ItemIsDragEnabled;
    return result;
}

// Carries the first index only, as the occupant's address in the room in text form. Groups do not
// get here by dragging, since flags() makes only occupants draggable. The caller owns the result.
QMimeData *GCUserModel::mimeData(const QModelIndexList &indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto *data = new QMimeData;
    data->setText(selfJid.withResource(indexes.first().data(Qt::DisplayRole).toString()).full());
    return data;
}

Qt::DropActions GCUserModel::supportedDragActions() const
{
    // Copying only, so a drag never asks the model to remove the row.
    return Qt::CopyAction;
}

namespace {

// The one-resource record of an occupant, which the contact list's tooltip and client
// icons read.
UserListItem occupantRecord(KivAccount *account, const XMPP::Jid &jid, const GCUserModel::Entry &entry)
{
    QString clientName;
    QString clientVersion;
    // Account, client and capabilities manager may each be absent; the names then stay empty and
    // the record is still usable.
    if (account && account->client() && account->client()->capsManager()) {
        XMPP::CapsManager *caps = account->client()->capsManager();
        clientName = caps->clientName(jid);
        // A version is asked for only if the client itself is known.
        if (!clientName.isEmpty())
            clientVersion = caps->clientVersion(jid);
    }
    UserListItem item(jid);
    item.setName(entry.nick);
    ContactResource resource;
    resource.setName(entry.nick);
    resource.setStatus(entry.status);
    resource.setClient(clientName, clientVersion, QString());
    item.userResourceList().append(resource);
    item.setPrivate(true);
    item.setAvatarFactory(account ? account->avatarFactory() : nullptr);
    return item;
}

} // namespace

QString GCUserModel::entryToolTip(const Entry &entry) const
{
    return occupantRecord(account, selfJid.withResource(entry.nick), entry).makeTip(true, true);
}

// Only the first of the record's clients is used: "foo" becomes "clients/foo". Without a client
// the result is empty, which data() turns into no value.
QString GCUserModel::clientIconName(const Entry &entry) const
{
    const QStringList clients = occupantRecord(account, selfJid.withResource(entry.nick), entry).clients();
    return clients.isEmpty() ? QString() : QStringLiteral("clients/") + clients.first();
}
