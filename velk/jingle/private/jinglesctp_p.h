/*
 * Ties the SCTP stack to the data channels of one association. The stack reports through the
 * Listener methods, with packets to send in outgoingPacket() and received messages in
 * messageReceived(), while write() and the outgoing message queue carry channel data the other
 * way. Channels are found by stream id in a hash, and separate lists hold those still pending.
 */
#pragma once

#include "jinglesctp.h"
#include "jinglewebrtcdatachannel.h"
#include "sctpassociation.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSharedPointer>
#include <QtCore/QWeakPointer>

#include <deque>
#include <memory>
#include <utility>

namespace XMPP {
namespace Jingle {
namespace SCTP {

// Holds the SCTP stack up while any association needs it.
class Keeper {
public:
    using Ptr = QSharedPointer<Keeper>;
    Keeper();
    ~Keeper();
    static Ptr use();
};

class AssociationPrivate : public QObject, public RTC::SctpAssociation::Listener {
    Q_OBJECT
public:
    static constexpr size_t MaxMessageSize = 262144;
    static constexpr size_t SendBufferSize = 262144;
    // Unread channel data at which reading from SCTP pauses, so its window closes.
    static constexpr qint64 ReceiveBudget = 1024 * 1024;

    explicit AssociationPrivate(Association *owner);
    ~AssociationPrivate() override;

    void associationConnecting(RTC::SctpAssociation *) override;
    void associationConnected(RTC::SctpAssociation *) override;
    void associationFailed(RTC::SctpAssociation *) override;
    void associationClosed(RTC::SctpAssociation *) override;
    void outgoingPacket(RTC::SctpAssociation *, const uint8_t *data, size_t len) override;
    void messageReceived(
        RTC::SctpAssociation *, uint16_t streamId, uint32_t ppid, const uint8_t *msg, size_t len) override;
    void bufferedAmountChanged(RTC::SctpAssociation *, uint32_t bufferedAmount) override;
    void streamReset(RTC::SctpAssociation *, uint16_t streamId) override;

    // The defaults give reliable, ordered delivery. A channel's open request is written with them,
    // whatever delivery the channel itself asks for.
    bool write(const QByteArray &data, quint16 streamId, quint32 ppid, Reliability reliable = Reliability::Reliable,
        bool ordered = true, quint32 reliability = 0);
    void handleIncomingDataChannelOpen(const QByteArray &data, quint16 streamId);
    void setIdSelector(bool isOdd);
    quint16 takeNextStreamId();
    void connectChannelSignals(const WebRTCDataChannel::Ptr &channel);
    void processOutgoingMessageQueue();
    // A channel's application read some of its data: reading may go on.
    void channelConsumed();
    qint64 unreadBytes() const;

    Association *q;
    // Declared before assoc on purpose of order: members are destroyed in reverse, so the
    // association is gone before its hold on the stack is released.
    Keeper::Ptr keeper;
    QList<QByteArray> outgoingPacketsQueue;
    // Each entry shares ownership of its channel, so the channel stays alive while its message
    // waits.
    std::deque<std::pair<WebRTCDataChannel::Ptr, WebRTCDataChannel::OutgoingDatagram>> outgoingMessageQueue;
    mutable QMutex mutex;
    QHash<quint16, WebRTCDataChannel::Ptr> channels;
    QList<WebRTCDataChannel::Ptr> pendingChannels;
    QList<WebRTCDataChannel::Ptr> pendingLocalChannels;
    std::unique_ptr<RTC::SctpAssociation> assoc;
    bool processing = false;
    bool started = false;
    bool resumeScheduled = false;
    quint16 nextStreamId = 0;
    // Half of the 65536 possible stream ids, which is how many even ids (0 to 65534) or odd ids (1
    // to 65535) there are.
    quint16 channelsLeft = 32768;

public slots:
    void onOutgoingData(const QByteArray &data);
    void onIncomingData(const QByteArray &data, quint16 streamId, quint32 ppid);
    void onStreamClosed(quint16 streamId);
};

} // namespace SCTP
} // namespace Jingle
} // namespace XMPP
