#include "kivfilteredcontactlistview.h"

#include "kivoptions.h"

#include <QtGui/QKeyEvent>

KivFilteredContactListView::KivFilteredContactListView(QWidget *parent)
    : KivContactListView(parent)
{
    setAcceptDrops(false);
}

void KivFilteredContactListView::itemActivated(const QModelIndex &index)
{
    ContactListDragView::itemActivated(index);
    if (KivOptions::instance()
            ->getOption(QStringLiteral("options.ui.contactlist.autohide-contact-filter"), true)
            .toBool())
        emit quitFilteringMode();
}

bool KivFilteredContactListView::handleKeyPress(QKeyEvent *event)
{
    modifiers_ = event->modifiers();
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (isEditingState())
            return false;
        if (currentIndex().isValid())
            itemActivated(currentIndex());
        return true;
    case Qt::Key_Home:
        selectRow(0);
        return true;
    case Qt::Key_End:
        selectRow(model() ? model()->rowCount() - 1 : 0);
        return true;
    case Qt::Key_Up:
        moveSelection(1, true);
        return true;
    case Qt::Key_Down:
        moveSelection(1, false);
        return true;
    case Qt::Key_PageUp:
        moveSelection(rowsPerPage(), true);
        return true;
    case Qt::Key_PageDown:
        moveSelection(rowsPerPage(), false);
        return true;
    default:
        return false;
    }
}

int KivFilteredContactListView::rowsPerPage() const
{
    if (!model() || model()->rowCount() == 0)
        return 0;
    const int rowHeight = itemDelegate()->sizeHint(QStyleOptionViewItem(), model()->index(0, 0)).height();
    return rowHeight > 0 ? viewport()->height() / rowHeight : 0;
}

void KivFilteredContactListView::moveSelection(int rows, bool up)
{
    int row = 0;
    if (currentIndex().isValid())
        row = currentIndex().row() + (up ? -rows : rows);
    selectRow(row);
}

void KivFilteredContactListView::selectRow(int row)
{
    if (!model())
        return;
    setUpdatesEnabled(false);
    const int count = model()->rowCount();
    row = qBound(0, row, qMax(0, count - 1));
    const QModelIndex previous = currentIndex();
    const QModelIndex index = model()->index(row, 0);
    if (index.isValid()) {
        if ((modifiers_ & Qt::ShiftModifier) && previous.isValid()) {
            setCurrentIndex(index);
            selectionModel()->select(QItemSelection(previous, index), QItemSelectionModel::Select);
        } else {
            setCurrentIndex(index);
        }
    }
    setUpdatesEnabled(true);
}
