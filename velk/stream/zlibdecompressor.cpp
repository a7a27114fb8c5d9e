#include "zlibdecompressor.h"

#include <QtCore/QDebug>
#include <QtCore/QIODevice>

#include <zlib.h>

namespace XMPP {

static const int chunkSize = 1024;

ZLibDecompressor::ZLibDecompressor(QIODevice *device) : m_device(device)
{
    m_stream = new z_stream_s;
    memset(m_stream, 0, sizeof(z_stream_s));
    // 32 KiB window, zlib or gzip header detected.
    inflateInit2(m_stream, 47);
    connect(m_device, &QIODevice::aboutToClose, this, &ZLibDecompressor::flush);
}

ZLibDecompressor::~ZLibDecompressor()
{
    flush();
    delete m_stream;
}

void ZLibDecompressor::flush()
{
    if (m_finished)
        return;
    write(QByteArray(), true);
    const int result = inflateEnd(m_stream);
    if (result != Z_OK)
        qWarning("compressor: inflateEnd failed (%d)", result);
    m_finished = true;
}

int ZLibDecompressor::write(const QByteArray &input)
{
    return write(input, false);
}

int ZLibDecompressor::write(const QByteArray &input, bool finish)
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
        result = inflate(m_stream, finish ? Z_FINISH : Z_NO_FLUSH);
        // Corrupt input is as fatal as a stream error: nothing after it can be decoded.
        if (result == Z_STREAM_ERROR || result == Z_DATA_ERROR || result == Z_MEM_ERROR
            || result == Z_NEED_DICT) {
            qWarning("compressor: Error ('%s')", m_stream->msg ? m_stream->msg : "");
            return -2;
        }
        produced += chunkSize - int(m_stream->avail_out);
    } while (m_stream->avail_out == 0);
    if (m_stream->avail_in != 0) {
        qWarning() << "ZLibDecompressor: Unexpected state: avail_in=" << m_stream->avail_in
                   << ",avail_out=" << m_stream->avail_out << ",result=" << result;
        return -2;
    }

    if (!finish) {
        do {
            output.resize(produced + chunkSize);
            m_stream->avail_out = chunkSize;
            m_stream->next_out = reinterpret_cast<Bytef *>(output.data() + produced);
            result = inflate(m_stream, Z_SYNC_FLUSH);
            if (result == Z_STREAM_ERROR || result == Z_DATA_ERROR || result == Z_MEM_ERROR) {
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
