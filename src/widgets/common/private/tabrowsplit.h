#pragma once

#include <QtCore/QList>

// One row of a multi-row tab bar: where it starts and how much its tabs stretch.
struct RowSplit {
    int start = 0;
    double factor = 1.0;

    bool operator==(const RowSplit &other) const { return start == other.start && factor == other.factor; }
};

// Splits tabs of the given widths into rows of a bar W pixels wide so that every row's
// stretch comes as close as possible to ratio. Empty when no split fits.
QList<RowSplit> splitIntoRows(const QList<int> &widths, int W, int rows, double ratio);

// The exhaustive search behind splitIntoRows, for one batch of rows.
QList<RowSplit> bestRowSplit(const QList<int> &widths, int W, int rows, double ratio);
