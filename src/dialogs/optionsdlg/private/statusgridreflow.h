#pragma once

#include <QtWidgets/QGridLayout>
#include <QtWidgets/QWidget>

#include <utility>

// Lays the visible cells of a grid out again in the given number of columns, row by row,
// keeping their order; hidden widgets stay in the grid after the visible ones. Cells are
// given as (label or null, field) pairs so that a label stays beside its field.
inline void reflowGridLayout(QGridLayout *grid, const QList<std::pair<QWidget *, QWidget *>> &cells, int columns)
{
    for (const auto &cell : cells) {
        if (cell.first)
            grid->removeWidget(cell.first);
        grid->removeWidget(cell.second);
    }
    const int span = cells.isEmpty() || cells.constFirst().first ? 2 : 1;
    int shown = 0;
    int hidden = 0;
    const int rows = (int(cells.size()) + columns - 1) / columns + 1;
    for (const auto &cell : cells) {
        int row;
        int column;
        if (!cell.second->isHidden()) {
            row = shown / columns;
            column = (shown % columns) * span;
            ++shown;
        } else {
            row = rows + hidden / columns;
            column = (hidden % columns) * span;
            ++hidden;
        }
        if (cell.first) {
            grid->addWidget(cell.first, row, column);
            grid->addWidget(cell.second, row, column + 1);
        } else {
            grid->addWidget(cell.second, row, column);
        }
    }
}
