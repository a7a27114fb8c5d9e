/*
 * Inflates compressed input into a device in steps with an output limit: write() takes new bytes,
 * and inflateMore() continues while hasMore() is true.
 */
#include "zlibdecompressor.h"

#include "zlibstream_p.h"

namespace XMPP {

ZLibDecompressor::ZLibDecompressor(QIODevice *device)
    : m_zlib(new ZLibStream(device, inflate))
{
    // 32 KiB window, zlib or gzip header detected.
    inflateInit2(&m_zlib->stream, 47);
    connect(device, &QIODevice::aboutToClose, this, &ZLibDecompressor::flush);
}

ZLibDecompressor::~ZLibDecompressor()
{
    flush();
    delete m_zlib;
}

void ZLibDecompressor::flush()
{
    m_zlib->end(inflateEnd, "inflateEnd", false);
}

int ZLibDecompressor::write(const QByteArray &input)
{
    // Input held from earlier calls counts too: a sum equal to the limit passes, one byte more
    // ends the stream and drops this input.
    if (m_zlib->heldBytes() + input.size() > maxHeldInput) {
        qWarning("decompressor: more than %d compressed bytes wait to be inflated", maxHeldInput);
        flush();
        return -2;
    }
    return m_zlib->write(input, false, maxOutputPerCall);
}

int ZLibDecompressor::inflateMore()
{
    return m_zlib->resume(maxOutputPerCall);
}

bool ZLibDecompressor::hasMore() const
{
    return m_zlib->hasMore();
}

} // namespace XMPP
