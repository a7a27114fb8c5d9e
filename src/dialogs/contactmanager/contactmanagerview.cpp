/*
 * Turns a menu choice or the Space key into one number, 2 to tick, 0 to untick and 3 to invert,
 * and setSelectedChecks writes it to column 0 of the selected rows. The model's setData gives the
 * numbers their meaning, so both sides must agree on them.
 */
#include "contactmanagerview.h"

#include "iconsetfactory.h"
#include "kivicon.h"

#include <QtGui/QContextMenuEvent>
#include <QtGui/QKeyEvent>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QMenu>

#include <memory>

ContactManagerView::ContactManagerView(QWidget *parent)
    : QTableView(parent)
{
}

void ContactManagerView::prepareHeaders()
{
    resizeColumnsToContents();
    // Section 0 exists only once a model with columns is set, so setModel has to come before this.
    horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    horizontalHeader()->setStretchLastSection(true);
    horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    verticalHeader()->setDefaultAlignment(Qt::AlignHCenter);
}

void ContactManagerView::contextMenuEvent(QContextMenuEvent *event)
{
    auto menu = std::make_unique<QMenu>();
    QAction *check = menu->addAction(IconsetFactory::icon(QStringLiteral("kiv/cm_check")).icon(), tr("Check"));
    QAction *uncheck = menu->addAction(IconsetFactory::icon(QStringLiteral("kiv/cm_uncheck")).icon(), tr("Uncheck"));
    QAction *invert = menu->addAction(IconsetFactory::icon(QStringLiteral("kiv/cm_invertcheck")).icon(), tr("Invert"));
    QAction *chosen = menu->exec(event->globalPos());
    // Closing the menu without a choice gives null, which equals none of the actions, so nothing
    // changes.
    if (chosen == check)
        setSelectedChecks(2);
    else if (chosen == uncheck)
        setSelectedChecks(0);
    else if (chosen == invert)
        setSelectedChecks(3);
}

void ContactManagerView::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Space) {
        const Qt::KeyboardModifiers modifiers = event->modifiers();
        // Control is tested first, so it wins when Shift is held as well.
        setSelectedChecks(modifiers & Qt::ControlModifier ? 3 : modifiers & Qt::ShiftModifier ? 0 : 2);
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
    // Escape and the like go on to the dialog.
    event->ignore();
}

void ContactManagerView::setSelectedChecks(int value)
{
    if (!model() || !selectionModel())
        return;
    // selectedRows lists only rows selected across all their columns; a single selected cell does
    // not count.
    for (const QModelIndex &row : selectionModel()->selectedRows())
        model()->setData(model()->index(row.row(), 0), value, Qt::EditRole);
}
