#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QtGlobal>

#include <optional>

// The Range header of a request that we serve.
struct RangeRequest {
    enum Status { Ok = 0, Malformed = 1, NotBytesUnit = 2, SuffixRange = 3, MultipleRanges = 4, NotSatisfiable = 5 };

    // 0 means from start to the end of the file.
    qint64 length = 0;
    qint64 start = 0;
    Status status = Malformed;
};

// The Content-Range header of a 206 answer that we receive.
struct ContentRange {
    // Absent when the header gives "*".
    std::optional<qint64> total;
    qint64 length = 0;
    qint64 start = 0;
};

// Exactly one range in bytes; anything else is reported through the status.
RangeRequest parseRangeRequest(const QByteArray &value, std::optional<qint64> fileSize);
std::optional<ContentRange> parseContentRange(const QByteArray &value);
