/*
 * Keeps the affiliation lists as a fixed two-level tree: four group rows at the top and, below
 * them, one row of JID and reason per entry. Received items come in through addItems(), which
 * fills the rows and also notes each item in receivedItems; drops and other edits touch the rows
 * alone. changes() then compares the two and yields what to send. resetAffiliationLists() has to
 * run before the lists are filled again, since addItems() appends to whatever is there.
 * enabledGroups decides, through flags() and dropMimeData(), which groups take entries.
 */
#include "mucaffiliationsmodel.h"

#include <QtCore/QDataStream>
#include <QtCore/QDebug>
#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QSet>
#include <QtGui/QFont>

using XMPP::MUCItem;

namespace {

const char listMimeType[] = "application/vnd.text.list";
const char plainMimeType[] = "text/plain";
// The row order owners, administrators, members, banned is shared by the constructor,
// affiliationListIndex() and indexToAffiliation(); a change to one has to be made in all three.
constexpr int groupCount = 4;

// What tells two entries apart when the edits are compared with what arrived.
QString entryKey(MUCItem::Affiliation affiliation, const XMPP::Jid &jid)
{
    // The space ends the number, so that it cannot run into a JID that starts with a digit.
    return QString::number(affiliation) + QLatin1Char(' ') + jid.full();
}

} // namespace

MUCAffiliationsModel::MUCAffiliationsModel()
    : QStandardItemModel(nullptr)
{
    const QStringList names = { tr("Owners"), tr("Administrators"), tr("Members"), tr("Banned") };
    QFont bold;
    bold.setWeight(QFont::Bold);
    for (int row = 0; row < groupCount; ++row) {
        auto *group = new QStandardItem;
        group->setData(names.at(row), Qt::EditRole);
        group->setData(bold, Qt::FontRole);
        group->setColumnCount(2);
        appendRow(group);
        // A group starts disabled and is opened by setAffiliationListEnabled() or by its first
        // received entry.
        enabledGroups[row] = false;
    }
    setHorizontalHeaderLabels({ tr("JID"), tr("Reason") });
}

Qt::ItemFlags MUCAffiliationsModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return QStandardItemModel::flags(index);
    // Entries lack the editable flag, so a view cannot change a JID or reason in place. They
    // accept drops, which dropMimeData() passes on to their group.
    if (index.parent().isValid())
        return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    if (enabledGroups.value(index.row()))
        return Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsEnabled;
    return Qt::NoItemFlags;
}

QStringList MUCAffiliationsModel::mimeTypes() const
{
    return { QString::fromLatin1(listMimeType), QString::fromLatin1(plainMimeType) };
}

QMimeData *MUCAffiliationsModel::mimeData(const QModelIndexList &indexes) const
{
    QByteArray payload;
    QDataStream stream(&payload, QIODevice::WriteOnly);
    for (const QModelIndex &index : indexes) {
        // A selected row comes with an index for each of its columns; taking column 0 alone writes
        // each JID once. The reason is not carried along.
        if (index.isValid() && index.column() == 0)
            stream << index.data().toString();
    }
    auto *data = new QMimeData;
    data->setData(QString::fromLatin1(listMimeType), payload);
    return data;
}

Qt::DropActions MUCAffiliationsModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool MUCAffiliationsModel::dropMimeData(
    const QMimeData *data, Qt::DropAction action, int row, int column, const QModelIndex &parent)
{
    Q_UNUSED(column)
    if (parent.isValid() && parent.column() != 0)
        return false;
    // On false the view leaves the drop unaccepted and the dragged rows stay; after a successful
    // move the view that started the drag removes them itself.
    if (!data || action != Qt::MoveAction)
        return false;
    const QString listType = QString::fromLatin1(listMimeType);
    const QString plainType = QString::fromLatin1(plainMimeType);
    QStringList texts;
    if (data->hasFormat(listType)) {
        QByteArray payload = data->data(listType);
        QDataStream stream(&payload, QIODevice::ReadOnly);
        while (!stream.atEnd()) {
            QString text;
            stream >> text;
            // A cut-off payload ends the loop, but the texts read before the cut are still used.
            if (stream.status() != QDataStream::Ok)
                break;
            texts += text;
        }
    } else if (data->hasFormat(plainType)) {
        const QString text = QString::fromUtf8(data->data(plainType));
        if (XMPP::Jid(text).isValid())
            texts += text;
    } else {
        return false;
    }
    if (texts.isEmpty())
        return false;

    QModelIndex group;
    // A drop between groups belongs to the group above the gap: row 2 gives group 1, the
    // administrators. Row 0 has none above it and takes group 0; row -1, a drop on empty space,
    // takes the last group.
    if (!parent.isValid())
        group = index(row > 0 ? row - 1 : (row == 0 ? 0 : groupCount - 1), 0);
    else if (parent.parent().isValid())
        group = parent.parent();
    else
        group = parent;
    // A list the server did not hand us cannot take entries.
    if (!group.isValid() || !enabledGroups.value(group.row()))
        return false;

    QStandardItem *groupItem = itemFromIndex(group);
    for (const QString &text : texts) {
        auto *jidItem = new QStandardItem;
        jidItem->setData(text, Qt::EditRole);
        // The new row goes to the end whatever the drop position. An entry dropped on its own
        // group exists twice until the view removes the old row; changes() then finds the received
        // key again and reports nothing.
        groupItem->appendRow({ jidItem, new QStandardItem });
    }
    return true;
}

QModelIndex MUCAffiliationsModel::affiliationListIndex(MUCItem::Affiliation affiliation) const
{
    switch (affiliation) {
    case MUCItem::Owner:
        return index(0, 0);
    case MUCItem::Admin:
        return index(1, 0);
    case MUCItem::Member:
        return index(2, 0);
    case MUCItem::Outcast:
        return index(3, 0);
    default:
        qWarning("mucconfigdlg: Unexpected affiliation");
        return QModelIndex();
    }
}

MUCItem::Affiliation MUCAffiliationsModel::indexToAffiliation(int groupRow) const
{
    static const MUCItem::Affiliation affiliations[groupCount]
        = { MUCItem::Owner, MUCItem::Admin, MUCItem::Member, MUCItem::Outcast };
    return groupRow >= 0 && groupRow < groupCount ? affiliations[groupRow] : MUCItem::UnknownAffiliation;
}

void MUCAffiliationsModel::resetAffiliationList(MUCItem::Affiliation affiliation)
{
    const QModelIndex group = affiliationListIndex(affiliation);
    if (!group.isValid())
        return;
    emit layoutAboutToBeChanged();
    enabledGroups[group.row()] = false;
    itemFromIndex(group)->removeRows(0, rowCount(group));
    emit layoutChanged();
}

void MUCAffiliationsModel::resetAffiliationLists()
{
    receivedItems.clear();
    for (MUCItem::Affiliation affiliation : { MUCItem::Outcast, MUCItem::Member, MUCItem::Admin, MUCItem::Owner })
        resetAffiliationList(affiliation);
}

void MUCAffiliationsModel::setAffiliationListEnabled(MUCItem::Affiliation affiliation, bool enabled)
{
    const QModelIndex group = affiliationListIndex(affiliation);
    if (!group.isValid())
        return;
    // The flags come from enabledGroups, which the items know nothing of, so no item signal
    // reports this change. The layout signals make attached views and proxies look again.
    emit layoutAboutToBeChanged();
    enabledGroups[group.row()] = enabled;
    emit layoutChanged();
}

void MUCAffiliationsModel::addItems(const QList<MUCItem> &items)
{
    bool changing = false;
    for (const MUCItem &item : items) {
        const QModelIndex group = affiliationListIndex(item.affiliation());
        if (!group.isValid() || item.jid().isEmpty()) {
            qDebug("Unexpected item");
            continue;
        }
        // The signal pair is opened at the first usable item, so a batch without one emits
        // nothing.
        if (!changing) {
            emit layoutAboutToBeChanged();
            changing = true;
        }
        QStandardItem *groupItem = itemFromIndex(group);
        if (groupItem->rowCount() == 0)
            enabledGroups[group.row()] = true;
        auto *jidItem = new QStandardItem;
        jidItem->setData(item.jid().full(), Qt::EditRole);
        auto *reasonItem = new QStandardItem;
        reasonItem->setData(item.reason(), Qt::EditRole);
        groupItem->appendRow({ jidItem, reasonItem });

        // The copy leaves out the reason, because changes() compares affiliation and JID only.
        MUCItem received(MUCItem::UnknownRole, item.affiliation());
        received.setJid(item.jid());
        receivedItems += received;
    }
    if (changing)
        emit layoutChanged();
}

// Works in two passes: the rows that match no received entry come first, with the affiliation of
// their group, then the received entries that no row accounts for, with no affiliation. Edited
// reasons play no part.
QList<MUCItem> MUCAffiliationsModel::changes() const
{
    QHash<QString, int> received;
    for (const MUCItem &item : receivedItems)
        ++received[entryKey(item.affiliation(), item.jid())];

    QList<MUCItem> result;
    QSet<QString> kept;
    QSet<QString> resultBareJids;
    for (int row = 0; row < groupCount; ++row) {
        const MUCItem::Affiliation affiliation = indexToAffiliation(row);
        const QModelIndex group = index(row, 0);
        const int entries = rowCount(group);
        for (int entry = 0; entry < entries; ++entry) {
            const XMPP::Jid jid(index(entry, 0, group).data().toString());
            // A dragged text that is no address has nobody to change.
            if (!jid.isValid())
                continue;
            const QString key = entryKey(affiliation, jid);
            // The first row of a received entry keeps it; a second one is an addition.
            if (received.contains(key) && !kept.contains(key)) {
                kept.insert(key);
                continue;
            }
            MUCItem item(MUCItem::UnknownRole, affiliation);
            item.setJid(jid);
            result += item;
            resultBareJids.insert(jid.bare());
        }
    }
    for (const MUCItem &item : receivedItems) {
        // A member dragged to the owners is already in the result as an owner, so the unmatched
        // member entry is skipped here. Otherwise the same JID would also be sent with no
        // affiliation.
        if (kept.contains(entryKey(item.affiliation(), item.jid())) || resultBareJids.contains(item.jid().bare()))
            continue;
        MUCItem removed(MUCItem::UnknownRole, MUCItem::NoAffiliation);
        removed.setJid(item.jid());
        result += removed;
        // A JID listed twice in one list is sent once.
        resultBareJids.insert(item.jid().bare());
    }
    return result;
}
