/*
 * Presents transfer items as a flat list, with an optional add row after the last one. Items
 * report changes through updated(); the model collects them in a pending set and a single-shot
 * timer announces them together, updating each item's speed just before its row is repainted.
 * Items are children of the model but may also be deleted from outside, and their aboutToBeDeleted
 * signal then removes the row. Writes through setData become a new description or a request signal
 * on the item.
 */
#include "multifiletransfermodel.h"

#include <QtCore/QSet>
#include <QtCore/QTimer>

class MultiFileTransferModel::Private {
public:
    QList<MultiFileTransferItem *> items;
    // Items changed since the last refresh. As a set it holds an item once, however often it
    // reported; a deleted item must leave it, or the timer would use a dangling pointer.
    QSet<MultiFileTransferItem *> pending;
    QTimer refreshTimer;
    bool addEnabled = true;
    MultiFileTransferItem::Clock clock;
};

MultiFileTransferModel::MultiFileTransferModel(QObject *parent)
    : QAbstractListModel(parent)
    , d(new Private)
{
    // Started by the first update after a refresh, so an idle list causes no wakeups.
    d->refreshTimer.setSingleShot(true);
    d->refreshTimer.setTimerType(Qt::PreciseTimer);
    d->refreshTimer.setInterval(1000);
    connect(&d->refreshTimer, &QTimer::timeout, this, [this] {
        // Emptied before the loop, so an update reported while the rows are being announced goes
        // into the next round.
        const QSet<MultiFileTransferItem *> changed = std::exchange(d->pending, {});
        for (MultiFileTransferItem *item : changed) {
            item->updateStats();
            const int row = d->items.indexOf(item);
            if (row >= 0) {
                const QModelIndex at = index(row);
                emit dataChanged(at, at);
            }
        }
    });
}

MultiFileTransferModel::~MultiFileTransferModel()
{
    // The items are children and go with the model; their rows need no notifications.
    for (MultiFileTransferItem *item : std::as_const(d->items))
        disconnect(item, nullptr, this, nullptr);
}

MultiFileTransferItem *MultiFileTransferModel::addTransfer(
    MultiFileTransferItem::Direction direction, const QString &fileName, std::optional<quint64> fullSize)
{
    auto *item = new MultiFileTransferItem(direction, fileName, fullSize, this);
    if (d->clock)
        item->setClock(d->clock);
    // The place right after the last item, in front of the add row: with two items and the add row
    // shown, the new file gets row 2 and the add row moves to 3.
    const int row = int(d->items.size());
    beginInsertRows(QModelIndex(), row, row);
    d->items.append(item);
    endInsertRows();
    connect(item, &MultiFileTransferItem::updated, this, [this, item] {
        d->pending.insert(item);
        // A running timer is not restarted; otherwise a steady stream of updates would keep
        // pushing the refresh away. Fifty updates within one interval lead to one dataChanged for
        // the row.
        if (!d->refreshTimer.isActive())
            d->refreshTimer.start();
    });
    connect(item, &MultiFileTransferItem::aboutToBeDeleted, this, [this, item] {
        // Looked up at deletion time, because the row the item was added at shifts when earlier
        // ones are removed.
        const int at = int(d->items.indexOf(item));
        if (at < 0)
            return;
        beginRemoveRows(QModelIndex(), at, at);
        d->items.removeAt(at);
        d->pending.remove(item);
        endRemoveRows();
    });
    return item;
}

void MultiFileTransferModel::setAddEnabled(bool enabled)
{
    // Without a real change no row may be inserted or removed, or views would count one that does
    // not exist.
    if (enabled == d->addEnabled)
        return;
    // The add row sits directly after the items, so their count is its row number.
    const int row = int(d->items.size());
    if (enabled) {
        beginInsertRows(QModelIndex(), row, row);
        d->addEnabled = true;
        endInsertRows();
    } else {
        beginRemoveRows(QModelIndex(), row, row);
        d->addEnabled = false;
        endRemoveRows();
    }
}

bool MultiFileTransferModel::isAddEnabled() const
{
    return d->addEnabled;
}

void MultiFileTransferModel::forEachItem(const std::function<void(MultiFileTransferItem *)> &callback) const
{
    // A copy: the callback may delete items.
    const QList<MultiFileTransferItem *> items = d->items;
    for (MultiFileTransferItem *item : items)
        callback(item);
}

int MultiFileTransferModel::itemCount() const
{
    return int(d->items.size());
}

MultiFileTransferItem *MultiFileTransferModel::item(int row) const
{
    // Gives null for a row outside the items, the add row included.
    return d->items.value(row);
}

void MultiFileTransferModel::setRefreshInterval(int msec)
{
    d->refreshTimer.setInterval(msec);
}

int MultiFileTransferModel::refreshInterval() const
{
    return d->refreshTimer.interval();
}

void MultiFileTransferModel::setClock(const MultiFileTransferItem::Clock &clock)
{
    d->clock = clock;
    // Existing items switch at once, and addTransfer passes the clock to later ones. An empty
    // clock puts the items back on their default.
    for (MultiFileTransferItem *item : std::as_const(d->items))
        item->setClock(clock);
}

QModelIndex MultiFileTransferModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    // The internal pointer is the item, or null for the add row.
    return createIndex(row, column, d->items.value(row));
}

int MultiFileTransferModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: no row has children.
    if (parent.isValid())
        return 0;
    return int(d->items.size()) + (d->addEnabled ? 1 : 0);
}

QVariant MultiFileTransferModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return QVariant();
    // The row was checked against rowCount() above, so a null item here can only mean the add row.
    // It answers StateRole alone.
    MultiFileTransferItem *item = d->items.value(index.row());
    if (!item)
        return role == StateRole ? QVariant(int(MultiFileTransferItem::AddTemplate)) : QVariant();
    switch (role) {
    case Qt::DisplayRole:
        return item->fileName();
    case Qt::DecorationRole:
        return item->thumbnail();
    case Qt::ToolTipRole:
        return item->toolTipText();
    case FullSizeKnownRole:
        return item->fullSize().has_value();
    case FullSizeRole:
        // An unknown size reads as 0 here; FullSizeKnownRole tells it from a file that really is
        // empty.
        return QVariant::fromValue<quint64>(item->fullSize().value_or(0));
    case CurrentSizeRole:
        return QVariant::fromValue<quint64>(item->currentSize());
    case SpeedRole:
        return QVariant::fromValue<quint32>(item->speed());
    case DescriptionRole:
        return item->description();
    case DirectionRole:
        return int(item->direction());
    case StateRole:
        return int(item->state());
    case TimeRemainingRole:
        return QVariant::fromValue<quint32>(item->timeRemaining());
    case ErrorStringRole:
        return item->stateText();
    default:
        return QVariant();
    }
}

// Emits no dataChanged itself. A new description makes the item emit updated(), so the row is
// announced with the next refresh; the request roles just emit the item's signal and ignore the
// value.
bool MultiFileTransferModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid())
        return false;
    MultiFileTransferItem *item = d->items.value(index.row());
    if (!item)
        return false;
    switch (role) {
    case DescriptionRole:
        item->setDescription(value.toString());
        return true;
    case RejectFileRole:
        emit item->rejectRequested();
        return true;
    case DeleteFileRole:
        emit item->deleteFileRequested();
        return true;
    case OpenDirRole:
        emit item->openDirRequested();
        return true;
    case OpenFileRole:
        emit item->openFileRequested();
        return true;
    default:
        return false;
    }
}

Qt::ItemFlags MultiFileTransferModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // Editable is what lets a view open the description editor.
    return Qt::ItemIsEditable | Qt::ItemIsEnabled | Qt::ItemNeverHasChildren;
}

QHash<int, QByteArray> MultiFileTransferModel::roleNames() const
{
    return {
        { Qt::DisplayRole, "display" },
        { Qt::DecorationRole, "decoration" },
        { Qt::ToolTipRole, "toolTip" },
        { FullSizeRole, "fullSize" },
        { CurrentSizeRole, "currentSize" },
        { SpeedRole, "speed" },
        { DescriptionRole, "description" },
        { DirectionRole, "direction" },
        { StateRole, "stateRole" },
        { TimeRemainingRole, "timeRemaining" },
        { ErrorStringRole, "errorString" },
    };
}
