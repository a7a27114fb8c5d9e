/*
 * Turns the text of Range and Content-Range headers into a start and a length in bytes. Both
 * parsers split the text at its separators and pass the numbers through one strict digit reader,
 * then turn inclusive bounds into a length. A refused Range carries a status saying why, while a
 * refused Content-Range is just an empty optional.
 */
#include "httprange.h"

#include <QtCore/QList>

#include <limits>

namespace {

// Digits only: no sign, no blanks, no "0x", and nothing past what qint64 holds.
std::optional<qint64> decimal(const QByteArray &text)
{
    if (text.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const int digit = c - '0';
        // Tested before multiplying, since signed overflow is undefined: after 922337203685477580
        // a 7 still fits, an 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

RangeRequest failure(RangeRequest::Status status)
{
    RangeRequest result;
    result.status = status;
    return result;
}

} // namespace

RangeRequest parseRangeRequest(const QByteArray &value, std::optional<qint64> fileSize)
{
    if (!value.startsWith("bytes="))
        return failure(RangeRequest::NotBytesUnit);
    if (value.contains(','))
        return failure(RangeRequest::MultipleRanges);
    // "5-" gives "5" and an empty part, "-5" an empty first part, and "1-2-3" three parts, which
    // is malformed.
    const QList<QByteArray> parts = value.mid(6).trimmed().split('-');
    if (parts.size() != 2)
        return failure(RangeRequest::Malformed);
    if (parts[0].isEmpty())
        return failure(RangeRequest::SuffixRange);
    const std::optional<qint64> first = decimal(parts[0]);
    if (!first)
        return failure(RangeRequest::Malformed);
    qint64 length = 0;
    if (!parts[1].isEmpty()) {
        const std::optional<qint64> last = decimal(parts[1]);
        // The second check keeps last - first + 1 from overflowing.
        if (!last || *last < *first || *last - *first == std::numeric_limits<qint64>::max())
            return failure(RangeRequest::Malformed);
        // Both bounds are inclusive, so "0-499" gives 500. The last bound isn't compared with
        // fileSize, so the length may reach past the end of the file.
        length = *last - *first + 1;
    }
    // Without a known size this check is skipped; with a size of 0 no start passes.
    if (fileSize && *first >= *fileSize)
        return failure(RangeRequest::NotSatisfiable);
    RangeRequest result;
    result.start = *first;
    result.length = length;
    result.status = RangeRequest::Ok;
    return result;
}

std::optional<ContentRange> parseContentRange(const QByteArray &value)
{
    const QList<QByteArray> words = value.split(' ');
    if (words.size() != 2 || words[0] != "bytes")
        return std::nullopt;
    const QList<QByteArray> rangeAndTotal = words[1].split('/');
    if (rangeAndTotal.size() != 2)
        return std::nullopt;
    ContentRange result;
    if (rangeAndTotal[1] != "*") {
        result.total = decimal(rangeAndTotal[1]);
        if (!result.total)
            return std::nullopt;
    }
    const QList<QByteArray> bounds = rangeAndTotal[0].split('-');
    if (bounds.size() != 2)
        return std::nullopt;
    const std::optional<qint64> first = decimal(bounds[0]);
    const std::optional<qint64> last = decimal(bounds[1]);
    if (!first || !last || *first > *last)
        return std::nullopt;
    if (result.total && (*first >= *result.total || *last >= *result.total))
        return std::nullopt;
    // Reachable only with a "*" total, as a known total already keeps the last bound below the
    // maximum.
    if (*last - *first == std::numeric_limits<qint64>::max())
        return std::nullopt;
    result.start = *first;
    result.length = *last - *first + 1;
    return result;
}
