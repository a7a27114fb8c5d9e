#include "testregistry.h"

#include "tabrowsplit.h"

#include <QtTest/QTest>

#include <cmath>

Q_DECLARE_METATYPE(QList<RowSplit>)

namespace {

QList<RowSplit> rows(std::initializer_list<std::pair<int, double>> list)
{
    QList<RowSplit> result;
    for (const auto &[start, factor] : list)
        result.append({ start, factor });
    return result;
}

QList<int> repeated(int count, int width)
{
    return QList<int>(count, width);
}

} // namespace

class TabRowSplitTest : public QObject {
    Q_OBJECT

private slots:
    void splitsRows_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QList<RowSplit>>("expected");

        QTest::newRow("only fitting split")
            << QList<int> { 100, 100, 100, 100 } << 250 << 2 << 1.25 << rows({ { 0, 1.25 }, { 2, 1.25 } });
        QTest::newRow("single wide tab may overflow")
            << QList<int> { 300, 50 } << 200 << 2 << 1.0 << rows({ { 0, 200.0 / 300.0 }, { 1, 4.0 } });
        QTest::newRow("more rows than tabs") << QList<int> { 50, 50, 50 } << 200 << 4 << 1.0 << QList<RowSplit>();
        // 100|100,100 and 100,100|100 score alike; the earlier choice of starts wins.
        QTest::newRow("tie keeps earliest")
            << QList<int> { 100, 100, 100 } << 400 << 2 << 3.0 << rows({ { 0, 4.0 }, { 1, 2.0 } });
        QTest::newRow("balanced three rows") << QList<int> { 60, 60, 60, 60, 60,
            60 } << 130 << 3 << 1.0 << rows({ { 0, 130.0 / 120.0 }, { 2, 130.0 / 120.0 }, { 4, 130.0 / 120.0 } });
    }

    void splitsRows()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, barWidth);
        QFETCH(int, rowCount);
        QFETCH(double, ratio);
        QFETCH(QList<RowSplit>, expected);

        const QList<RowSplit> split = splitIntoRows(widths, barWidth, rowCount, ratio);
        QCOMPARE(split.size(), expected.size());
        for (int i = 0; i < split.size(); ++i) {
            QCOMPARE(split.at(i).start, expected.at(i).start);
            QVERIFY2(qFuzzyCompare(split.at(i).factor, expected.at(i).factor), qPrintable(QString::number(i)));
        }
    }

    // Large bars are searched in chunks of rows over slices of the widths.
    void searchesLargeBarsInChunks_data()
    {
        QTest::addColumn<int>("tabCount");
        QTest::addColumn<int>("rowCount");
        QTest::addColumn<QList<int>>("chunkStarts");

        // 30 tabs, 8 rows: per = 4, chunks of 3, 3 and 2 rows over slices starting at 0, 12, 24.
        QTest::newRow("30 tabs in 8 rows") << 30 << 8 << QList<int> { 0, 12, 24 };
        // 40 tabs, 7 rows: per = 6, chunks of 3, 2 and 2 rows over slices starting at 0, 18, 30.
        QTest::newRow("40 tabs in 7 rows") << 40 << 7 << QList<int> { 0, 18, 30 };
    }

    void searchesLargeBarsInChunks()
    {
        QFETCH(int, tabCount);
        QFETCH(int, rowCount);
        QFETCH(QList<int>, chunkStarts);

        const QList<int> widths = repeated(tabCount, 100);
        const int barWidth = 700;
        const double ratio = double(rowCount) * barWidth / (tabCount * 100.0);
        const QList<RowSplit> split = splitIntoRows(widths, barWidth, rowCount, ratio);
        QCOMPARE(split.size(), rowCount);
        for (int start : chunkStarts) {
            QVERIFY2(
                std::any_of(split.cbegin(), split.cend(), [start](const RowSplit &row) { return row.start == start; }),
                qPrintable(QStringLiteral("no row starts at %1").arg(start)));
        }
        for (int i = 1; i < split.size(); ++i)
            QVERIFY(split.at(i).start > split.at(i - 1).start);
    }

    // Whatever the widths, a split names only tabs that exist, in order, each row once;
    // a slice with fewer tabs than its rows has no split.
    void splitsOnlyExistingTabs_data()
    {
        QTest::addColumn<QList<int>>("widths");
        QTest::addColumn<int>("barWidth");
        QTest::addColumn<int>("firstRows");
        QTest::addColumn<int>("lastRows");

        QList<int> withTitle = repeated(18, 100);
        withTitle.append(300);
        QTest::newRow("18 tabs and a wide title") << withTitle << 300 << 7 << 18;
        withTitle.last() = 900;
        QTest::newRow("18 tabs and a wider title") << withTitle << 300 << 7 << 18;
        QTest::newRow("one tab") << QList<int> { 100 } << 300 << 1 << 5;
        QTest::newRow("two tabs") << QList<int> { 100, 400 } << 300 << 1 << 6;
        QTest::newRow("25 narrow tabs") << repeated(25, 30) << 300 << 5 << 24;
    }

    void splitsOnlyExistingTabs()
    {
        QFETCH(QList<int>, widths);
        QFETCH(int, barWidth);
        QFETCH(int, firstRows);
        QFETCH(int, lastRows);

        const int n = int(widths.size());
        for (int rowCount = firstRows; rowCount <= lastRows; ++rowCount) {
            const QString where = QStringLiteral("%1 rows").arg(rowCount);
            for (const QList<RowSplit> &split :
                { splitIntoRows(widths, barWidth, rowCount, 1.0), bestRowSplit(widths, barWidth, rowCount, 1.0) }) {
                if (split.isEmpty())
                    continue;
                QVERIFY2(split.size() == rowCount, qPrintable(where));
                QVERIFY2(split.first().start == 0, qPrintable(where));
                for (int i = 0; i < split.size(); ++i) {
                    QVERIFY2(split.at(i).start < n, qPrintable(where));
                    QVERIFY2(i == 0 || split.at(i).start > split.at(i - 1).start, qPrintable(where));
                    QVERIFY2(std::isfinite(split.at(i).factor) && split.at(i).factor > 0, qPrintable(where));
                }
            }
        }
    }

    // No fixed working array: counts far beyond the old limit still split.
    void splitsManyTabsIntoManyRows()
    {
        const QList<int> widths = repeated(120, 90);
        const QList<RowSplit> split = splitIntoRows(widths, 1000, 12, 12 * 1000.0 / (120 * 90.0));
        QCOMPARE(split.size(), 12);
        QCOMPARE(split.first().start, 0);

        const QList<RowSplit> direct = bestRowSplit(repeated(24, 50), 400, 6, 6 * 400.0 / (24 * 50.0));
        QCOMPARE(direct.size(), 6);
        for (int r = 0; r < 6; ++r)
            QCOMPARE(direct.at(r).start, r * 4);
    }
};

KIVORA_TEST(TabRowSplitTest)
#include "tst_tabrowsplit.moc"
