#include "tabrowsplit.h"

#include <cmath>
#include <limits>
#include <vector>

namespace {

constexpr double noSplitScore = 10000.0;

// Score of one choice of row starts; infinity when a row of several tabs is too wide.
double scoreOf(const std::vector<int> &starts, const QList<int> &widths, int W, double ratio)
{
    const int n = int(widths.size());
    double score = 0.0;
    for (size_t r = 0; r < starts.size(); ++r) {
        const int end = r + 1 < starts.size() ? starts[r + 1] : n;
        long long rowSum = 0;
        for (int i = starts[r]; i < end; ++i)
            rowSum += widths.at(i);
        if (rowSum == 0)
            return std::numeric_limits<double>::infinity();
        if (end - starts[r] > 1 && rowSum > W)
            return std::numeric_limits<double>::infinity();
        score += std::abs(ratio - double(W) / double(rowSum));
    }
    return score;
}

} // namespace

QList<RowSplit> bestRowSplit(const QList<int> &widths, int W, int rows, double ratio)
{
    const int n = int(widths.size());
    // Every row needs a tab of its own: with fewer tabs than rows there is no split.
    if (rows < 1 || rows > n)
        return {};

    // Choices are walked one at a time instead of being collected first, so there is no
    // fixed working array and no limit on the number of tabs or rows.
    std::vector<int> starts(rows);
    for (int r = 0; r < rows; ++r)
        starts[r] = r;

    std::vector<int> best;
    double bestScore = noSplitScore;
    for (;;) {
        const double score = scoreOf(starts, widths, W, ratio);
        if (score < bestScore) {
            bestScore = score;
            best = starts;
        }
        // Next choice in lexicographic order: the last start advances first; a start may
        // advance while the starts after it still fit below n.
        int r = rows - 1;
        while (r >= 1 && starts[r] + 1 > n - (rows - r))
            --r;
        if (r < 1)
            break;
        ++starts[r];
        for (int k = r + 1; k < rows; ++k)
            starts[k] = starts[k - 1] + 1;
    }

    QList<RowSplit> result;
    if (best.empty())
        return result;
    for (int r = 0; r < rows; ++r) {
        const int end = r + 1 < rows ? best[r + 1] : n;
        long long rowSum = 0;
        for (int i = best[r]; i < end; ++i)
            rowSum += widths.at(i);
        result.append({ best[r], double(W) / double(rowSum) });
    }
    return result;
}

QList<RowSplit> splitIntoRows(const QList<int> &widths, int W, int rows, double ratio)
{
    const int n = int(widths.size());
    if ((n <= 18) || (rows <= 6 && n <= 22) || (rows <= 5 && n <= 28) || (rows <= 4 && n <= 40))
        return bestRowSplit(widths, W, rows, ratio);

    const int per = n / rows + (n % rows ? 1 : 0);
    QList<RowSplit> result;
    int done = 0;
    int chunk = 3;
    while (done < rows) {
        if (rows - done - chunk == 1)
            chunk = 2;
        const int from = qMin(done * per, n);
        const QList<int> slice = widths.mid(from, chunk * per);
        const QList<RowSplit> part = bestRowSplit(slice, W, qMin(chunk, rows - done), ratio);
        if (part.isEmpty())
            return {};
        for (const RowSplit &row : part)
            result.append({ row.start + from, row.factor });
        done += chunk;
    }
    return result;
}
