/*
 * Deflates written bytes into a device and ends the zlib stream when the device closes or this
 * object is destroyed.
 */
#include "zlibcompressor.h"

#include "zlibstream_p.h"

namespace XMPP {

ZLibCompressor::ZLibCompressor(QIODevice *device, int compression)
    : m_zlib(new ZLibStream(device, deflate))
{
    deflateInit(&m_zlib->stream, compression);
    // aboutToClose is emitted while the device is still open, so output can still reach it.
    connect(device, &QIODevice::aboutToClose, this, &ZLibCompressor::flush);
}

ZLibCompressor::~ZLibCompressor()
{
    flush();
    delete m_zlib;
}

void ZLibCompressor::flush()
{
    m_zlib->end(deflateEnd, "deflateEnd", true);
}

int ZLibCompressor::write(const QByteArray &input)
{
    return m_zlib->write(input, false);
}

} // namespace XMPP
