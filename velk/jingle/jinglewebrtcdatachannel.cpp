/*
 * Carries datagrams over one SCTP stream and handles the open and acknowledge messages (DCEP) that
 * set a channel up. A local channel sends its open request and becomes usable when
 * handleIncomingMessage() sees the acknowledgement; one built from the peer's request is readable
 * and writable at once. Incoming payloads are queued, then taken whole or read as a byte stream,
 * and each such read notifies the association. Outgoing datagrams leave through a callback, which
 * must be set, along with a stream id, before sending works.
 */
#include "jinglewebrtcdatachannel.h"

#include "jinglelog_p.h"
#include "jinglesctp_p.h"

#include <QtCore/QtEndian>

namespace XMPP {
namespace Jingle {
namespace SCTP {

namespace {
constexpr int DcepHeaderSize = 12;
constexpr quint8 DcepAck = 0x02;
} // namespace

WebRTCDataChannel::WebRTCDataChannel(AssociationPrivate *association, quint8 channelType, quint32 reliability,
    quint16 priority, const QString &label, const QString &protocol, DcepState state)
    : m_association(association)
    , m_channelType(channelType)
    , m_reliability(reliability)
    , m_priority(priority)
    , m_label(label)
    , m_protocol(protocol)
    , m_dcepState(state)
{
}

WebRTCDataChannel::~WebRTCDataChannel() = default;

QByteArray WebRTCDataChannel::openRequest(
    quint8 channelType, quint16 priority, quint32 reliability, const QString &label, const QString &protocol)
{
    const QByteArray labelBytes = label.toUtf8();
    const QByteArray protocolBytes = protocol.toUtf8();
    // Left uninitialized because the writes below fill all twelve bytes. The two lengths count
    // UTF-8 bytes, not characters: label "é" with an empty protocol gives 2 and 0, and a message
    // of 14 bytes.
    QByteArray message(DcepHeaderSize, Qt::Uninitialized);
    auto *p = reinterpret_cast<uchar *>(message.data());
    p[0] = 0x03;
    p[1] = channelType;
    qToBigEndian(priority, p + 2);
    qToBigEndian(reliability, p + 4);
    qToBigEndian(quint16(labelBytes.size()), p + 8);
    qToBigEndian(quint16(protocolBytes.size()), p + 10);
    message += labelBytes;
    message += protocolBytes;
    return message;
}

// Returns a null pointer when the request is cut short. The type byte p[0] is not looked at, so
// the caller must already know that this is an open request. It must also set the stream id, which
// is still -1 in the returned channel.
WebRTCDataChannel::Ptr WebRTCDataChannel::fromChannelOpen(AssociationPrivate *association, const QByteArray &data)
{
    if (data.size() < DcepHeaderSize) {
        qWarning("jingle-sctp: truncated header for WebRTC DataChannel DATA_CHANNEL_OPEN. Dropping..");
        return {};
    }
    const auto *p = reinterpret_cast<const uchar *>(data.constData());
    const quint8 channelType = p[1];
    const quint16 priority = qFromBigEndian<quint16>(p + 2);
    const quint32 reliability = qFromBigEndian<quint32>(p + 4);
    const int labelLength = qFromBigEndian<quint16>(p + 8);
    const int protocolLength = qFromBigEndian<quint16>(p + 10);
    // Both lengths come from the peer, so they are checked against the real size before the
    // strings are read. Lengths 4 and 3 need at least 19 bytes; the largest possible sum, 131082,
    // still fits an int.
    if (data.size() < DcepHeaderSize + labelLength + protocolLength) {
        qWarning("jingle-sctp: truncated label or protocol in header for WebRTC DataChannel DATA_CHANNEL_OPEN. "
                 "Dropping..");
        return {};
    }
    const QString label = QString::fromUtf8(data.constData() + DcepHeaderSize, labelLength);
    const QString protocol = QString::fromUtf8(data.constData() + DcepHeaderSize + labelLength, protocolLength);
    auto channel = Ptr::create(association, channelType, reliability, priority, label, protocol, DcepNegotiated);
    channel->setIncoming(true);
    channel->setOpenMode(QIODevice::ReadWrite);
    return channel;
}

void WebRTCDataChannel::sendOpenRequest()
{
    const QByteArray message = openRequest(m_channelType, m_priority, m_reliability, m_label, m_protocol);
    // Set before writing, because an acknowledgement is accepted only in this state.
    m_dcepState = DcepOpening;
    // A request that could not be written is reported as a stream failure, except while the
    // association's send buffer is full.
    if (!m_association || m_streamId < 0 || !m_association->write(message, quint16(m_streamId), PpidDcep)) {
        if (!m_association || !m_association->assoc || !m_association->assoc->sendBufferFull())
            onError(ByteStream::StreamFailure);
    }
}

void WebRTCDataChannel::handleIncomingMessage(const QByteArray &data, quint32 ppid)
{
    if (ppid != PpidDcep) {
        // SCTP cannot carry an empty message: the empty ppids come with one padding byte.
        const QByteArray payload = (ppid == PpidStringEmpty || ppid == PpidBinaryEmpty) ? QByteArray() : data;
        // An empty message still becomes a datagram but adds 0 to the byte count, so
        // hasPendingDatagrams() can turn true while bytesAvailable() stays the same.
        m_datagrams.append(QNetworkDatagram(payload));
        m_pendingInBytes += payload.size();
        emit readyRead();
        return;
    }
    if (m_dcepState == NoDcep) {
        qWarning("jingle-sctp: got dcep on prenegotiated datachannel");
        return;
    }
    if (m_dcepState == DcepOpening && !data.isEmpty() && quint8(data[0]) == DcepAck) {
        setOpenMode(QIODevice::ReadWrite);
        emit connected();
        return;
    }
    qWarning("jingle-sctp: unexpected DCEP. ignoring");
}

void WebRTCDataChannel::markDisconnected()
{
    // Only a channel open for writing emits disconnected(), so a second call does nothing. The
    // read mode is kept, so datagrams already queued can still be fetched.
    if (!(openMode() & QIODevice::WriteOnly))
        return;
    m_streamId = -1;
    setOpenMode(openMode() & ~QIODevice::WriteOnly);
    emit disconnected();
}

void WebRTCDataChannel::onError(int code)
{
    qCDebug(lcJingleSctp, "jingle-ice: channel failed: %d", code);
    markDisconnected();
    // Needed for a channel that never opened: markDisconnected() then returns early and leaves the
    // id set.
    m_streamId = -1;
    setError(code, QStringLiteral("data channel failed"));
}

void WebRTCDataChannel::setOutgoingCallback(OutgoingCallback &&callback)
{
    m_outgoingCallback = std::move(callback);
}

void WebRTCDataChannel::onBytesWritten(qint64 count)
{
    // The count must be measured like the sum in sendDatagram(), where an empty datagram counts 1
    // for its padding byte.
    m_bytesToWrite -= count;
    emit bytesWritten(count);
}

bool WebRTCDataChannel::hasPendingDatagrams() const
{
    return !m_datagrams.isEmpty();
}

QNetworkDatagram WebRTCDataChannel::receiveDatagram(qint64)
{
    if (m_datagrams.isEmpty())
        return QNetworkDatagram();
    QNetworkDatagram datagram = m_datagrams.takeFirst();
    m_pendingInBytes -= datagram.data().size();
    consumed();
    return datagram;
}

bool WebRTCDataChannel::sendDatagram(const QNetworkDatagram &datagram)
{
    const QByteArray data = datagram.data();
    // No stream (not assigned yet, or gone) or too big for one SCTP message: refused
    // here instead of being lost later.
    if (m_streamId < 0 || !m_outgoingCallback || data.size() > qsizetype(AssociationPrivate::MaxMessageSize))
        return false;
    OutgoingDatagram dg;
    dg.streamId = quint16(m_streamId);
    dg.channelType = m_channelType;
    dg.reliability = m_reliability;
    if (data.isEmpty()) {
        dg.ppid = quint8(PpidBinaryEmpty);
        dg.data = QByteArray(1, '\0');
    } else {
        dg.ppid = quint8(PpidBinary);
        dg.data = data;
    }
    // Added before the callback runs, so a callback that reports these bytes as written at once
    // does not take the counter below zero.
    m_bytesToWrite += dg.data.size();
    m_outgoingCallback(dg);
    return true;
}

qint64 WebRTCDataChannel::bytesAvailable() const
{
    return m_pendingInBytes + Connection::bytesAvailable();
}

qint64 WebRTCDataChannel::bytesToWrite() const
{
    return m_bytesToWrite + Connection::bytesToWrite();
}

// Type 0x80 gives Lossless without InOrder, 0x01 gives InOrder without Lossless, and 0x81 gives
// neither.
TransportFeatures WebRTCDataChannel::features() const
{
    TransportFeatures result
        = TransportFeature::DataTransfer | TransportFeature::Datagrams | TransportFeature::HighThroughput;
    // Only what the channel type really gives: partial reliability loses messages, and
    // unordered channels reorder them.
    if (!(m_channelType & 0x03))
        result |= TransportFeature::Lossless;
    if (!(m_channelType & Unordered))
        result |= TransportFeature::InOrder;
    return result;
}

// Joins queued datagrams into a byte stream. With datagrams of 5 and 3 bytes and a maxSize of 6,
// the first pass copies 5 and the second 1; the other 2 bytes stay in m_readBuffer for the next
// read and remain counted in m_pendingInBytes.
qint64 WebRTCDataChannel::readDataInternal(char *data, qint64 maxSize)
{
    qint64 total = 0;
    qint64 remaining = maxSize;
    do {
        if (m_readBuffer.isEmpty() && !m_datagrams.isEmpty())
            m_readBuffer = m_datagrams.takeFirst().data();
        const qint64 n = qMin(qint64(m_readBuffer.size()), remaining);
        if (n > 0)
            memcpy(data + total, m_readBuffer.constData(), size_t(n));
        total += n;
        if (n == m_readBuffer.size()) {
            m_readBuffer.clear();
        } else {
            m_readBuffer.remove(0, n);
            break;
        }
        remaining -= n;
    } while (remaining > 0 && !m_datagrams.isEmpty());
    m_pendingInBytes -= total;
    if (total)
        consumed();
    return total;
}

void WebRTCDataChannel::consumed()
{
    if (m_association)
        m_association->channelConsumed();
}

} // namespace SCTP
} // namespace Jingle
} // namespace XMPP
