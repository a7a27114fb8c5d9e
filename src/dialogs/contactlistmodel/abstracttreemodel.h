#pragma once

#include <QtCore/QAbstractItemModel>
#include <QtCore/QList>

// A node that owns its ordered children.
class AbstractTreeItem {
public:
    explicit AbstractTreeItem(AbstractTreeItem *parent = nullptr);
    virtual ~AbstractTreeItem();
    AbstractTreeItem(const AbstractTreeItem &) = delete;
    AbstractTreeItem &operator=(const AbstractTreeItem &) = delete;

    AbstractTreeItem *parent() const { return parent_; }
    AbstractTreeItem *child(int row) const;
    int childCount() const { return int(children_.size()); }
    // A copy is the caller's to take when it changes the tree while going through it.
    const QList<AbstractTreeItem *> &children() const { return children_; }
    int row() const;
    // Moves the item here from its previous parent, at the end.
    void appendChild(AbstractTreeItem *item);
    // Deletes the children in rows first to last, taken out of the list at once.
    void deleteChildren(int first, int last);

private:
    AbstractTreeItem *parent_;
    QList<AbstractTreeItem *> children_;
};

// An item model over a tree of items; every index carries its item.
class AbstractTreeModel : public QAbstractItemModel {
    Q_OBJECT
public:
    AbstractTreeModel(AbstractTreeItem *root, QObject *parent = nullptr);
    ~AbstractTreeModel() override;

    AbstractTreeItem *root() const { return root_; }

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;

private:
    AbstractTreeItem *root_;
};
