#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtCore/QtEndian>

#include <functional>
#include <utility>

// Carries SCTP packets between two associations of one process on the next event-loop
// turn, dropping every n-th packet or swapping neighbours when asked.
class SctpRelay : public QObject {
public:
    using Deliver = std::function<void(const QByteArray &)>;

    Deliver toA;
    Deliver toB;
    int dropEvery = 0;
    bool reorder = false;
    bool record = false;
    QList<QByteArray> sentByA;
    QList<QByteArray> sentByB;

    void fromA(const QByteArray &packet) { enqueue(packet, true); }
    void fromB(const QByteArray &packet) { enqueue(packet, false); }

private:
    struct Item {
        QByteArray packet;
        bool toB;
    };

    void enqueue(const QByteArray &packet, bool fromA)
    {
        if (record)
            (fromA ? sentByA : sentByB).append(packet);
        ++m_count;
        if (dropEvery && m_count % dropEvery == 0)
            return;
        m_queue.append({ packet, fromA });
        if (!m_scheduled) {
            m_scheduled = true;
            QTimer::singleShot(0, this, [this]() { flush(); });
        }
    }

    void flush()
    {
        m_scheduled = false;
        QList<Item> items = std::move(m_queue);
        m_queue.clear();
        if (reorder)
            for (qsizetype i = 0; i + 1 < items.size(); i += 2)
                std::swap(items[i], items[i + 1]);
        for (const Item &item : items) {
            const Deliver &deliver = item.toB ? toB : toA;
            if (deliver)
                deliver(item.packet);
        }
    }

    QList<Item> m_queue;
    bool m_scheduled = false;
    int m_count = 0;
};

// The DATA chunks of one SCTP packet, as the wire carries them.
struct SctpDataChunk {
    quint16 streamId = 0;
    quint32 ppid = 0;
    bool unordered = false;
    QByteArray data;
};

struct SctpPacketView {
    quint16 sourcePort = 0;
    quint16 destinationPort = 0;
    QList<SctpDataChunk> dataChunks;
};

inline SctpPacketView parseSctpPacket(const QByteArray &packet)
{
    SctpPacketView view;
    const auto *p = reinterpret_cast<const uchar *>(packet.constData());
    if (packet.size() < 12)
        return view;
    view.sourcePort = qFromBigEndian<quint16>(p);
    view.destinationPort = qFromBigEndian<quint16>(p + 2);
    qsizetype offset = 12;
    while (offset + 4 <= packet.size()) {
        const quint8 type = p[offset];
        const quint16 length = qFromBigEndian<quint16>(p + offset + 2);
        if (length < 4 || offset + length > packet.size())
            break;
        if (type == 0 && length >= 16) {
            SctpDataChunk chunk;
            chunk.unordered = p[offset + 1] & 0x04;
            chunk.streamId = qFromBigEndian<quint16>(p + offset + 8);
            chunk.ppid = qFromBigEndian<quint32>(p + offset + 12);
            chunk.data = packet.mid(offset + 16, length - 16);
            view.dataChunks.append(chunk);
        }
        offset += (length + 3) & ~3;
    }
    return view;
}

inline QList<SctpDataChunk> sctpDataChunks(const QList<QByteArray> &packets)
{
    QList<SctpDataChunk> chunks;
    for (const QByteArray &packet : packets)
        chunks += parseSctpPacket(packet).dataChunks;
    return chunks;
}
