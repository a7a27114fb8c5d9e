#pragma once

#include "connection.h"

#include <QtCore/QList>
#include <QtCore/QPointer>

#include <functional>

namespace XMPP {
namespace Jingle {
namespace SCTP {

class AssociationPrivate;

// One WebRTC data channel on an SCTP association: each datagram is one SCTP message on
// the channel's stream; opened with DCEP or created from the peer's open request.
class WebRTCDataChannel : public Connection {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<WebRTCDataChannel>;
    enum DcepState { NoDcep = 0, DcepOpening = 1, DcepNegotiated = 2 };

    struct OutgoingDatagram {
        quint16 streamId = 0;
        quint8 channelType = 0;
        quint8 ppid = 53;
        quint32 reliability = 0;
        QByteArray data;
    };
    using OutgoingCallback = std::function<void(const OutgoingDatagram &)>;

    // Channel types: bit 0x80 unordered; low bits 0 reliable, 1 retransmit limit, 2 lifetime.
    enum : quint8 { Reliable = 0x00, PartialReliableRexmit = 0x01, PartialReliableTimed = 0x02, Unordered = 0x80 };
    enum : quint32 { PpidDcep = 50, PpidString = 51, PpidBinary = 53, PpidStringEmpty = 56, PpidBinaryEmpty = 57 };

    WebRTCDataChannel(AssociationPrivate *association, quint8 channelType = 0, quint32 reliability = 0,
        quint16 priority = 256, const QString &label = QString(), const QString &protocol = QString(),
        DcepState state = NoDcep);
    ~WebRTCDataChannel() override;

    static Ptr fromChannelOpen(AssociationPrivate *association, const QByteArray &data);
    static QByteArray openRequest(
        quint8 channelType, quint16 priority, quint32 reliability, const QString &label, const QString &protocol);

    void sendOpenRequest();
    void handleIncomingMessage(const QByteArray &data, quint32 ppid);
    void markDisconnected();
    // A failure of the stream id assignment, the transport or a write: reported to the
    // application with error() and, for a channel in use, disconnected().
    void onError(int code);
    void setOutgoingCallback(OutgoingCallback &&callback);
    void onBytesWritten(qint64 count);

    bool hasPendingDatagrams() const override;
    QNetworkDatagram receiveDatagram(qint64 maxSize = -1) override;
    bool sendDatagram(const QNetworkDatagram &datagram) override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    TransportFeatures features() const override;

    int streamId() const { return m_streamId; }
    void setStreamId(int id) { m_streamId = id; }
    quint8 channelType() const { return m_channelType; }
    quint32 reliability() const { return m_reliability; }
    quint16 priority() const { return m_priority; }
    QString label() const { return m_label; }
    QString protocol() const { return m_protocol; }
    DcepState dcepState() const { return m_dcepState; }
    qint64 pendingIncomingBytes() const { return m_pendingInBytes; }

protected:
    qint64 readDataInternal(char *data, qint64 maxSize) override;

private:
    void consumed();

    QPointer<AssociationPrivate> m_association;
    QList<QNetworkDatagram> m_datagrams;
    qint64 m_pendingInBytes = 0;
    QByteArray m_readBuffer;
    qint64 m_bytesToWrite = 0;
    OutgoingCallback m_outgoingCallback;
    quint8 m_channelType = 0;
    quint32 m_reliability = 0;
    quint16 m_priority = 256;
    QString m_label;
    QString m_protocol;
    int m_streamId = -1;
    DcepState m_dcepState = NoDcep;
};

} // namespace SCTP
} // namespace Jingle
} // namespace XMPP
