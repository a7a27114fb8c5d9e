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
    m_zlib->end(inflateEnd, "inflateEnd");
}

int ZLibDecompressor::write(const QByteArray &input)
{
    return m_zlib->write(input, false);
}

} // namespace XMPP
