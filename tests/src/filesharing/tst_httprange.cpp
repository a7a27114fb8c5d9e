/*
 * Checks how the two parsers of httprange.h read header values: parseRangeRequest for what a
 * client asks and parseContentRange for what a server answers. Each _data slot fills a table, and
 * Qt Test runs the slot of the same name once per row, where QFETCH reads the columns back by
 * name. A row therefore needs a value for each column, in the order in which the columns were
 * added. Rows share no state, so a new case is just a new row.
 */
#include "testregistry.h"

#include "httprange.h"

#include <QtTest/QTest>

#include <optional>

// Test columns are stored by meta type, so the optional has to be known to that system before it
// can be a column type.
Q_DECLARE_METATYPE(std::optional<qint64>)

class HttpRangeTest : public QObject {
    Q_OBJECT

private slots:
    // The values streamed into a row must have exactly the column's type. Hence the int() around
    // the enum and the ll suffix, since a plain 0 would be an int and not a qint64.
    void readsRangeRequests_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<std::optional<qint64>>("fileSize");
        QTest::addColumn<int>("status");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");

        const std::optional<qint64> thousand = 1000;
        // An empty optional stands for a size that is not known, which is different from a size of
        // 0.
        const std::optional<qint64> unknown;
        QTest::newRow("closed") << QByteArray("bytes=0-499") << thousand << int(RangeRequest::Ok) << 0ll << 500ll;
        // A length of 0 means that no end was given. It cannot be mistaken for a closed range,
        // which covers at least one byte.
        QTest::newRow("open") << QByteArray("bytes=500-") << thousand << int(RangeRequest::Ok) << 500ll << 0ll;
        QTest::newRow("one byte") << QByteArray("bytes=999-999") << thousand << int(RangeRequest::Ok) << 999ll << 1ll;
        QTest::newRow("blanks trimmed") << QByteArray("bytes= 100-199 ") << thousand << int(RangeRequest::Ok) << 100ll
                                        << 100ll;
        // 5000 - 900 + 1 = 4101, although only 100 bytes are left in the file. The parser does not
        // shorten the range, so its user has to.
        QTest::newRow("last past the end is the caller's")
            << QByteArray("bytes=900-5000") << thousand << int(RangeRequest::Ok) << 900ll << 4101ll;
        // Offsets in a file of 1000 bytes run from 0 to 999, so 1000 is the first one that cannot
        // be served.
        QTest::newRow("start at the size")
            << QByteArray("bytes=1000-") << thousand << int(RangeRequest::NotSatisfiable) << 0ll << 0ll;
        QTest::newRow("start at the size, size unknown")
            << QByteArray("bytes=1000-") << unknown << int(RangeRequest::Ok) << 1000ll << 0ll;
        // With no bytes at all even offset 0 lies past the end.
        QTest::newRow("empty file") << QByteArray("bytes=0-") << std::optional<qint64>(0)
                                    << int(RangeRequest::NotSatisfiable) << 0ll << 0ll;
        QTest::newRow("reversed") << QByteArray("bytes=500-499") << thousand << int(RangeRequest::Malformed) << 0ll
                                  << 0ll;
        QTest::newRow("not a number") << QByteArray("bytes=x-10") << thousand << int(RangeRequest::Malformed) << 0ll
                                      << 0ll;
        QTest::newRow("signed") << QByteArray("bytes=+1-10") << thousand << int(RangeRequest::Malformed) << 0ll << 0ll;
        QTest::newRow("hexadecimal") << QByteArray("bytes=0x1-10") << thousand << int(RangeRequest::Malformed) << 0ll
                                     << 0ll;
        QTest::newRow("one part") << QByteArray("bytes=10") << thousand << int(RangeRequest::Malformed) << 0ll << 0ll;
        QTest::newRow("three parts") << QByteArray("bytes=1-2-3") << thousand << int(RangeRequest::Malformed) << 0ll
                                     << 0ll;
        // The last offset has twenty digits and does not fit in a qint64.
        QTest::newRow("beyond 64 bits") << QByteArray("bytes=0-99999999999999999999") << unknown
                                        << int(RangeRequest::Malformed) << 0ll << 0ll;
        // Both offsets fit, but the length would be 9223372036854775807 - 0 + 1, one more than a
        // qint64 holds. Starting at 1, as in the next row, gives exactly the maximum.
        QTest::newRow("length overflows")
            << QByteArray("bytes=0-9223372036854775807") << unknown << int(RangeRequest::Malformed) << 0ll << 0ll;
        QTest::newRow("largest") << QByteArray("bytes=1-9223372036854775807") << unknown << int(RangeRequest::Ok) << 1ll
                                 << 9223372036854775807ll;
        // Well formed but reported with a status of its own, so it can be told from a malformed
        // value.
        QTest::newRow("suffix") << QByteArray("bytes=-500") << thousand << int(RangeRequest::SuffixRange) << 0ll << 0ll;
        QTest::newRow("two ranges") << QByteArray("bytes=0-1,5-6") << thousand << int(RangeRequest::MultipleRanges)
                                    << 0ll << 0ll;
        QTest::newRow("unit in capitals")
            << QByteArray("Bytes=0-1") << thousand << int(RangeRequest::NotBytesUnit) << 0ll << 0ll;
        QTest::newRow("other unit") << QByteArray("items=0-1") << thousand << int(RangeRequest::NotBytesUnit) << 0ll
                                    << 0ll;
        QTest::newRow("empty") << QByteArray() << thousand << int(RangeRequest::NotBytesUnit) << 0ll << 0ll;
    }

    void readsRangeRequests()
    {
        QFETCH(QByteArray, value);
        QFETCH(std::optional<qint64>, fileSize);
        QFETCH(int, status);
        QFETCH(qint64, start);
        QFETCH(qint64, length);

        const RangeRequest range = parseRangeRequest(value, fileSize);
        QCOMPARE(int(range.status), status);
        // Start and length are compared for Ok only. The zeros in the other rows are fillers and
        // promise nothing about these fields.
        if (status == RangeRequest::Ok) {
            QCOMPARE(range.start, start);
            QCOMPARE(range.length, length);
        }
    }

    void readsContentRanges_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("usable");
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("length");
        QTest::addColumn<qint64>("total");

        QTest::newRow("known total") << QByteArray("bytes 0-499/1000") << true << 0ll << 500ll << 1000ll;
        // The column is a plain qint64, so -1 stands for a total given as "*". The test maps the
        // empty optional to the same -1.
        QTest::newRow("unknown total") << QByteArray("bytes 0-499/*") << true << 0ll << 500ll << -1ll;
        QTest::newRow("last byte") << QByteArray("bytes 999-999/1000") << true << 999ll << 1ll << 1000ll;
        // The last offset is inclusive, so with a total of 1000 it can be 999 at most.
        QTest::newRow("last at the total") << QByteArray("bytes 0-1000/1000") << false << 0ll << 0ll << 0ll;
        QTest::newRow("reversed") << QByteArray("bytes 10-5/100") << false << 0ll << 0ll << 0ll;
        QTest::newRow("no slash") << QByteArray("bytes 0-499") << false << 0ll << 0ll << 0ll;
        // This form names a total but no range, so there is nothing to return.
        QTest::newRow("unsatisfied") << QByteArray("bytes */1000") << false << 0ll << 0ll << 0ll;
        QTest::newRow("other unit") << QByteArray("items 0-499/1000") << false << 0ll << 0ll << 0ll;
        QTest::newRow("two blanks") << QByteArray("bytes  0-499/1000") << false << 0ll << 0ll << 0ll;
        QTest::newRow("negative total") << QByteArray("bytes 0-4/-5") << false << 0ll << 0ll << 0ll;
        QTest::newRow("open range") << QByteArray("bytes 5-/100") << false << 0ll << 0ll << 0ll;
        QTest::newRow("two slashes") << QByteArray("bytes 0-4/5/6") << false << 0ll << 0ll << 0ll;
        QTest::newRow("empty") << QByteArray() << false << 0ll << 0ll << 0ll;
    }

    void readsContentRanges()
    {
        QFETCH(QByteArray, value);
        QFETCH(bool, usable);
        QFETCH(qint64, start);
        QFETCH(qint64, length);
        QFETCH(qint64, total);

        const std::optional<ContentRange> range = parseContentRange(value);
        QCOMPARE(range.has_value(), usable);
        // Without a value there is nothing to compare, and dereferencing the empty optional would
        // be undefined behaviour.
        if (!usable)
            return;
        QCOMPARE(range->start, start);
        QCOMPARE(range->length, length);
        QCOMPARE(range->total.value_or(-1), total);
    }
};

KIVORA_TEST(HttpRangeTest)
#include "tst_httprange.moc"
