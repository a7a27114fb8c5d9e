// Compressed stream input from a server: whatever the bytes and however they are cut,
// inflating them fails or succeeds without ever writing more than one part per call.
#include "fuzzsupport.h"

#include <zlibdecompressor.h>

#include <QtCore/QBuffer>

#include <cstdlib>

using XMPP::ZLibDecompressor;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// What one call wrote to the emptied device.
bool withinOnePart(const QBuffer &out)
{
    return out.size() <= ZLibDecompressor::maxOutputPerCall;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    KivoraFuzz::initialise();
    return 0;
}

// Input: one byte for the read size, then the compressed bytes.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The first byte picks the size of the reads the bytes arrive in.
    const int readSize = 1 + data[0] * 16;
    const QByteArray stream = KivoraFuzz::bytes(data + 1, size - 1);

    QBuffer out;
    out.open(QIODevice::ReadWrite);
    ZLibDecompressor inflater(&out);
    // As the compression layer reads: a part, then the next once that one is taken.
    const auto drain = [&]() {
        while (inflater.hasMore()) {
            out.buffer().clear();
            out.seek(0);
            if (inflater.inflateMore() != 0)
                return false;
            check(withinOnePart(out));
        }
        return true;
    };
    for (qsizetype at = 0; at < stream.size(); at += readSize) {
        out.buffer().clear();
        out.seek(0);
        if (inflater.write(stream.mid(at, readSize)) != 0)
            break;
        check(withinOnePart(out));
        if (!drain())
            break;
    }
    return 0;
}
