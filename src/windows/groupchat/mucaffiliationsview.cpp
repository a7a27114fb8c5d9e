/*
 * Shows the groups without letting the user fold them, and reports through two signals whether
 * adding and removing apply to the current row.
 */
#include "mucaffiliationsview.h"

#include <QtWidgets/QHeaderView>

MUCAffiliationsView::MUCAffiliationsView(QWidget *parent)
    : QTreeView(parent)
{
    setRootIsDecorated(false);
    header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    setItemsExpandable(false);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(true);
    setDefaultDropAction(Qt::MoveAction);
    setSelectionBehavior(QAbstractItemView::SelectRows);
}

void MUCAffiliationsView::currentChanged(const QModelIndex &current, const QModelIndex &previous)
{
    QTreeView::currentChanged(current, previous);
    // A group is enabled once its list is open, an entry at all times; only entries, which have a
    // parent, can be removed.
    emit addEnabled(current.isValid() && (current.flags() & Qt::ItemIsEnabled));
    emit removeEnabled(current.isValid() && current.parent().isValid());
}

void MUCAffiliationsView::removeCurrent()
{
    const QModelIndex current = currentIndex();
    if (current.isValid() && current.parent().isValid())
        model()->removeRow(current.row(), current.parent());
}
