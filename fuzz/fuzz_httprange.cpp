// The Range header of requests to the shared-file routes and the Content-Range header
// of answers from shares' web servers.
//
// Input: byte 0 picks the file size the request is read against (bit 0 set: unknown,
// else bytes 1-2 as a size), the rest is the header value, read by both parsers.

#include "fuzzsupport.h"
#include "httprange.h"

#include <cstdlib>

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    std::optional<qint64> fileSize;
    if (!(data[0] & 1))
        fileSize = qint64(data[1]) << 8 | data[2];
    const QByteArray value = KivoraFuzz::bytes(data + 3, size - 3);

    const RangeRequest request = parseRangeRequest(value, fileSize);
    if (request.status == RangeRequest::Ok) {
        if (request.start < 0 || request.length < 0)
            abort();
        if (fileSize && request.start >= *fileSize)
            abort();
    }
    if (const std::optional<ContentRange> range = parseContentRange(value)) {
        if (range->start < 0 || range->length <= 0)
            abort();
        if (range->total && range->start + range->length > *range->total)
            abort();
    }
    return 0;
}
