#include "zlibcompressor.h"

#include <QtCore/QDebug>
#include <QtCore/QIODevice>

#include <zlib.h>

namespace XMPP {

static const int chunkSize = 1024;

ZLibCompressor::ZLibCompressor(QIODevice *device, int compression) : m_device(device)
{
    m_stream = new z_stream_s;
    memset(m_stream, 0, sizeof(z_stream_s));
    deflateInit(m_stream, compression);
    connect(m_device, &QIODevice::aboutToClose, this, &ZLibCompressor::flush);
}

ZLibCompressor::~ZLibCompressor()
{
    flush();
    delete m_stream;
}

void ZLibCompressor::flush()
{
    if (m_finished)
        return;
    write(QByteArray(), true);
    const int result = deflateEnd(m_stream);
    if (result != Z_OK)
        qWarning("compressor: deflateEnd failed (%d)", result);
    m_finished = true;
}

int ZLibCompressor::write(const QByteArray &input)
{
    return write(input, false);
}

int ZLibCompressor::write(const QByteArray &input, bool finish)
{
    if (m_finished)
        return -2;
    m_stream->avail_in = uInt(input.size());
    m_stream->next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));

    QByteArray output;
    int produced = 0;
    int result;
    do {
        output.resize(produced + chunkSize);
        m_stream->avail_out = chunkSize;
        m_stream->next_out = reinterpret_cast<Bytef *>(output.data() + produced);
        result = deflate(m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
        if (result == Z_STREAM_ERROR) {
            qWarning("compressor: Error ('%s')", m_stream->msg ? m_stream->msg : "");
            return -2;
        }
        produced += chunkSize - int(m_stream->avail_out);
    } while (m_stream->avail_out == 0);
    if (m_stream->avail_in != 0)
        qWarning("ZLibCompressor: avail_in != 0");

    if (!finish) {
        do {
            output.resize(produced + chunkSize);
            m_stream->avail_out = chunkSize;
            m_stream->next_out = reinterpret_cast<Bytef *>(output.data() + produced);
            result = deflate(m_stream, Z_SYNC_FLUSH);
            if (result == Z_STREAM_ERROR) {
                qWarning("compressor: Error ('%s')", m_stream->msg ? m_stream->msg : "");
                return -2;
            }
            produced += chunkSize - int(m_stream->avail_out);
        } while (m_stream->avail_out == 0);
    }

    output.resize(produced);
    m_device->write(output);
    return 0;
}

} // namespace XMPP
