#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QIODevice>

#include <zlib.h>

namespace XMPP {

// The plumbing deflate and inflate share: feeds what is written through zlib in
// chunks and hands all that comes out to the device.
class ZLibStream {
public:
    using Step = int (*)(z_streamp, int);

    ZLibStream(QIODevice *device, Step step)
        : m_device(device)
        , m_step(step)
    {
    }

    // Zeroed, as deflateInit/inflateInit want it; the owner initialises it.
    z_stream stream {};

    // 0 on success, -2 once ended, on a zlib error or input left over.
    int write(const QByteArray &input, bool finish)
    {
        if (m_ended)
            return -2;
        stream.avail_in = uInt(input.size());
        // zlib reads through next_in only; the pointer is not const for historic reasons.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(input.constData()));

        QByteArray output;
        int result = Z_OK;
        if (!run(finish ? Z_FINISH : Z_NO_FLUSH, &output, &result))
            return -2;
        // deflate takes all input once it leaves output room; inflate leaves what follows
        // the end of its stream, and nothing may follow it.
        if (stream.avail_in != 0) {
            qWarning() << "ZLibStream: Unexpected state: avail_in=" << stream.avail_in
                       << ",avail_out=" << stream.avail_out << ",result=" << result;
            return -2;
        }
        if (!finish && !run(Z_SYNC_FLUSH, &output, &result))
            return -2;

        m_device->write(output);
        return 0;
    }

    // Writes out what zlib still holds and frees its state; later writes fail.
    void end(int (*endStep)(z_streamp), const char *endName)
    {
        if (m_ended)
            return;
        write(QByteArray(), true);
        const int result = endStep(&stream);
        if (result != Z_OK)
            qWarning("compressor: %s failed (%d)", endName, result);
        m_ended = true;
    }

private:
    static constexpr int chunkSize = 1024;

    // Calls the step until it leaves part of a chunk unused, appending its output.
    bool run(int flush, QByteArray *output, int *result)
    {
        int produced = int(output->size());
        do {
            output->resize(produced + chunkSize);
            stream.avail_out = chunkSize;
            stream.next_out = reinterpret_cast<Bytef *>(output->data() + produced);
            *result = m_step(&stream, flush);
            // deflate only ever fails with Z_STREAM_ERROR; for inflate corrupt input is as
            // fatal as a stream error: nothing after it can be decoded.
            if (*result == Z_STREAM_ERROR || *result == Z_DATA_ERROR || *result == Z_MEM_ERROR
                || *result == Z_NEED_DICT) {
                qWarning("compressor: Error ('%s')", stream.msg ? stream.msg : "");
                return false;
            }
            produced += chunkSize - int(stream.avail_out);
        } while (stream.avail_out == 0);
        output->resize(produced);
        return true;
    }

    QIODevice *m_device;
    Step m_step;
    bool m_ended = false;
};

} // namespace XMPP
