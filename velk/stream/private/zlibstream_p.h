#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QDebug>
#include <QtCore/QIODevice>

#include <limits>

#include <zlib.h>

namespace XMPP {

// The plumbing deflate and inflate share: feeds what is written through zlib in
// chunks and hands what comes out to the device. Output can be bounded per call: the
// input that would make more is held until resume() asks for the next part.
class ZLibStream {
public:
    using Step = int (*)(z_streamp, int);

    static constexpr qsizetype unbounded = std::numeric_limits<qsizetype>::max();

    ZLibStream(QIODevice *device, Step step)
        : m_device(device)
        , m_step(step)
    {
    }

    // Zeroed, as deflateInit/inflateInit want it; the owner initialises it.
    z_stream stream {};

    // 0 on success, -2 once ended, on a zlib error or input left over.
    int write(const QByteArray &input, bool finish, qsizetype maxOutput = unbounded)
    {
        if (m_ended)
            return -2;
        m_held.append(input);
        return process(finish, maxOutput);
    }

    // Goes on with the held input, writing at most maxOutput bytes more.
    int resume(qsizetype maxOutput)
    {
        if (m_ended)
            return -2;
        return process(false, maxOutput);
    }

    // Whether held input, or output zlib still keeps, waits for resume().
    bool hasMore() const { return m_more; }

    // Input taken but not yet fed through zlib.
    qsizetype heldBytes() const { return m_held.size() - m_heldOffset; }

    // Frees zlib's state; later writes fail. A compressor writes out what zlib still
    // holds first; held input of an inflater is dropped, nobody reads it any more.
    void end(int (*endStep)(z_streamp), const char *endName, bool finishOutput)
    {
        if (m_ended)
            return;
        if (finishOutput)
            write(QByteArray(), true);
        const int result = endStep(&stream);
        if (result != Z_OK)
            qWarning("compressor: %s failed (%d)", endName, result);
        m_ended = true;
        m_more = false;
        m_held.clear();
        m_heldOffset = 0;
    }

private:
    static constexpr int chunkSize = 16 * 1024;

    int process(bool finish, qsizetype maxOutput)
    {
        stream.avail_in = uInt(m_held.size() - m_heldOffset);
        // zlib reads through next_in only; the pointer is not const for historic reasons.
        stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(m_held.constData() + m_heldOffset));

        QByteArray output;
        int result = Z_OK;
        bool full = false;
        if (!run(finish ? Z_FINISH : Z_NO_FLUSH, maxOutput, &output, &result, &full))
            return fail();
        // deflate takes all input once it leaves output room; inflate leaves what follows
        // the end of its stream, and nothing may follow it.
        if (!full && stream.avail_in != 0) {
            qWarning() << "ZLibStream: Unexpected state: avail_in=" << stream.avail_in
                       << ",avail_out=" << stream.avail_out << ",result=" << result;
            return fail();
        }
        if (!full && !finish && !run(Z_SYNC_FLUSH, maxOutput - output.size(), &output, &result, &full))
            return fail();
        m_more = full;
        keepUnread();
        m_device->write(output);
        return 0;
    }

    int fail()
    {
        m_more = false;
        m_held.clear();
        m_heldOffset = 0;
        return -2;
    }

    // Drops the input zlib has read; the rest is compacted now and then, not per call.
    void keepUnread()
    {
        const qsizetype unread = qsizetype(stream.avail_in);
        m_heldOffset = m_held.size() - unread;
        if (unread == 0) {
            m_held.clear();
            m_heldOffset = 0;
        } else if (m_heldOffset > unread) {
            m_held.remove(0, m_heldOffset);
            m_heldOffset = 0;
        }
        stream.next_in = nullptr;
        stream.avail_in = 0;
    }

    // Calls the step until it leaves part of a chunk unused or maxOutput bytes came out,
    // appending its output; full tells the bound stopped it.
    bool run(int flush, qsizetype maxOutput, QByteArray *output, int *result, bool *full)
    {
        qsizetype produced = output->size();
        const qsizetype limit = maxOutput == unbounded ? unbounded : produced + maxOutput;
        *full = false;
        while (true) {
            const int room = int(qMin<qsizetype>(chunkSize, limit - produced));
            if (room <= 0) {
                *full = true;
                break;
            }
            output->resize(produced + room);
            stream.avail_out = uInt(room);
            stream.next_out = reinterpret_cast<Bytef *>(output->data() + produced);
            *result = m_step(&stream, flush);
            // deflate only ever fails with Z_STREAM_ERROR; for inflate corrupt input is as
            // fatal as a stream error: nothing after it can be decoded.
            if (*result == Z_STREAM_ERROR || *result == Z_DATA_ERROR || *result == Z_MEM_ERROR
                || *result == Z_NEED_DICT) {
                qWarning("compressor: Error ('%s')", stream.msg ? stream.msg : "");
                output->resize(produced);
                return false;
            }
            produced += room - qsizetype(stream.avail_out);
            if (stream.avail_out != 0)
                break;
        }
        output->resize(produced);
        return true;
    }

    QIODevice *m_device;
    Step m_step;
    bool m_ended = false;
    bool m_more = false;
    QByteArray m_held;
    qsizetype m_heldOffset = 0;
};

} // namespace XMPP
