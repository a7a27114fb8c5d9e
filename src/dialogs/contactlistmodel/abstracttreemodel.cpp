/*
 * Keeps a tree of owned items and presents it to Qt views. Items link themselves to their parent
 * on construction and unlink on destruction, while the model stores an item pointer in each index
 * and owns the root. The items send no model signals, so code that changes a tree in use must wrap
 * the change in the model's begin and end calls.
 */
#include "abstracttreemodel.h"

AbstractTreeItem::AbstractTreeItem(AbstractTreeItem *parent)
    : parent_(parent)
{
    if (parent_)
        parent_->children_.append(this);
}

AbstractTreeItem::~AbstractTreeItem()
{
    // Each child takes itself out of our list as it goes.
    const QList<AbstractTreeItem *> list = children_;
    for (AbstractTreeItem *child : list)
        delete child;
    if (parent_)
        parent_->children_.removeOne(this);
}

AbstractTreeItem *AbstractTreeItem::child(int row) const
{
    return row >= 0 && row < children_.size() ? children_.at(row) : nullptr;
}

// Searches the parent's list, so the cost grows with the number of siblings; an item without a
// parent counts as row 0.
int AbstractTreeItem::row() const
{
    if (!parent_)
        return 0;
    return int(parent_->children_.indexOf(const_cast<AbstractTreeItem *>(this)));
}

void AbstractTreeItem::appendChild(AbstractTreeItem *item)
{
    if (item->parent_)
        item->parent_->children_.removeOne(item);
    item->parent_ = this;
    children_.append(item);
}

// Both ends are included: 2 to 4 removes three children. The range must lie within the list.
void AbstractTreeItem::deleteChildren(int first, int last)
{
    const QList<AbstractTreeItem *> gone = children_.mid(first, last - first + 1);
    children_.remove(first, last - first + 1);
    for (AbstractTreeItem *child : gone) {
        // Already out of the list: no search for itself there.
        child->parent_ = nullptr;
        delete child;
    }
}

AbstractTreeModel::AbstractTreeModel(AbstractTreeItem *root, QObject *parent)
    : QAbstractItemModel(parent)
    , root_(root)
{
}

AbstractTreeModel::~AbstractTreeModel()
{
    delete root_;
}

QModelIndex AbstractTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (!hasIndex(row, column, parent))
        return QModelIndex();
    AbstractTreeItem *parentItem = parent.isValid() ? static_cast<AbstractTreeItem *>(parent.internalPointer()) : root_;
    AbstractTreeItem *item = parentItem->child(row);
    return item ? createIndex(row, column, item) : QModelIndex();
}

QModelIndex AbstractTreeModel::parent(const QModelIndex &index) const
{
    if (!index.isValid())
        return QModelIndex();
    AbstractTreeItem *p = static_cast<AbstractTreeItem *>(index.internalPointer())->parent();
    // The root has no index of its own, so top-level items report an invalid parent.
    if (!p || p == root_)
        return QModelIndex();
    return createIndex(p->parent() ? p->row() : 0, 0, p);
}

int AbstractTreeModel::rowCount(const QModelIndex &parent) const
{
    // Children hang from column 0 alone, as is usual in Qt tree models.
    if (parent.column() > 0)
        return 0;
    AbstractTreeItem *item = parent.isValid() ? static_cast<AbstractTreeItem *>(parent.internalPointer()) : root_;
    return item->childCount();
}
