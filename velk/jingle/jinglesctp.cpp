/*
 * Runs SCTP for WebRTC data channels over a packet transport. Packets from the transport enter by
 * writeIncoming, and usrsctp hands complete messages back through the listener methods, which
 * route them to a channel by stream id. In the other direction a channel's callback queues
 * datagrams, processOutgoingMessageQueue passes them to SCTP as its send buffer allows, and
 * finished packets wait in outgoingPacketsQueue for readOutgoing. Channels made before the
 * transport is up have no stream id and wait in pendingLocalChannels. setStreamIdParity has to
 * come before onTransportConnected, which hands out the ids and starts the association.
 */
#include "jinglesctp.h"

#include "jinglelog_p.h"
#include "jinglesctp_p.h"

#include <QtCore/QMutexLocker>
#include <QtCore/QTimer>

namespace XMPP {
namespace Jingle {
namespace SCTP {

namespace {
constexpr quint8 DcepOpen = 0x03;
constexpr int ErrorNoStream = 4;

QWeakPointer<Keeper> g_keeper;
} // namespace

QString ns()
{
    return QStringLiteral("urn:xmpp:jingle:transports:dtls-sctp:1");
}

QString webrtcDcNs()
{
    return QStringLiteral("urn:xmpp:jingle:transports:webrtc-datachannel:0");
}

Keeper::Keeper()
{
    qCDebug(lcJingleSctp, "init usrsctp");
    RTC::SctpAssociation::initStack();
}

Keeper::~Keeper()
{
    qCDebug(lcJingleSctp, "deinit usrsctp");
    RTC::SctpAssociation::finishStack();
}

// The first caller starts the stack and later ones share it. Once every holder has let go, the
// next call finds the weak reference empty and starts the stack again.
Keeper::Ptr Keeper::use()
{
    Ptr keeper = g_keeper.toStrongRef();
    if (!keeper) {
        keeper = Ptr::create();
        g_keeper = keeper;
    }
    return keeper;
}

AssociationPrivate::AssociationPrivate(Association *owner)
    : q(owner)
    , keeper(Keeper::use())
{
    // The constructor can throw. assoc then stays null, isValid returns false and newChannel
    // refuses to make channels.
    try {
        assoc = std::make_unique<RTC::SctpAssociation>(this, 65535, 65535, MaxMessageSize, SendBufferSize, true);
    } catch (const RTC::MediaSoupError &e) {
        qWarning("jingle-sctp: no sctp association: %s", e.what());
    }
}

AssociationPrivate::~AssociationPrivate()
{
    // Closed first, while keeper still holds the stack up and the members its callbacks use are
    // intact.
    assoc.reset();
    // Applications share these channels and may keep them longer than this object lives. Their
    // callbacks capture this, so they have to be cleared.
    const auto all = channels.values() + pendingLocalChannels;
    for (const auto &channel : all) {
        channel->setOutgoingCallback({});
        channel->markDisconnected();
    }
    channels.clear();
    pendingChannels.clear();
    pendingLocalChannels.clear();
    outgoingMessageQueue.clear();
    outgoingPacketsQueue.clear();
}

void AssociationPrivate::associationConnecting(RTC::SctpAssociation *)
{
    qCDebug(lcJingleSctp, "jingle-sctp: on connecting");
}

void AssociationPrivate::associationConnected(RTC::SctpAssociation *)
{
    qCDebug(lcJingleSctp, "jingle-sctp: on connected");
    // Only our own channels that have not asked yet; the peer's are open already.
    const auto all = channels.values();
    for (const auto &channel : all)
        if (channel->dcepState() == WebRTCDataChannel::NoDcep && !channel->isIncoming())
            channel->sendOpenRequest();
}

void AssociationPrivate::associationFailed(RTC::SctpAssociation *)
{
    qCDebug(lcJingleSctp, "jingle-sctp: on failed");
}

void AssociationPrivate::associationClosed(RTC::SctpAssociation *)
{
    qCDebug(lcJingleSctp, "jingle-sctp: on closed");
}

void AssociationPrivate::outgoingPacket(RTC::SctpAssociation *, const uint8_t *data, size_t len)
{
    onOutgoingData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(len)));
}

void AssociationPrivate::messageReceived(
    RTC::SctpAssociation *, uint16_t streamId, uint32_t ppid, const uint8_t *msg, size_t len)
{
    onIncomingData(QByteArray(reinterpret_cast<const char *>(msg), qsizetype(len)), streamId, ppid);
}

void AssociationPrivate::bufferedAmountChanged(RTC::SctpAssociation *, uint32_t)
{
    if (!processing)
        processOutgoingMessageQueue();
}

void AssociationPrivate::streamReset(RTC::SctpAssociation *, uint16_t streamId)
{
    qCDebug(lcJingleSctp, "jingle-sctp: on stream closed");
    onStreamClosed(streamId);
}

void AssociationPrivate::onOutgoingData(const QByteArray &data)
{
    // The abort that closing the socket sends has nobody left to carry it.
    if (!q)
        return;
    {
        // The lock ends before the signal, because a directly connected slot may call readOutgoing
        // at once and take the same mutex.
        QMutexLocker locker(&mutex);
        outgoingPacketsQueue.append(data);
    }
    emit q->readyReadOutgoing();
}

void AssociationPrivate::onIncomingData(const QByteArray &data, quint16 streamId, quint32 ppid)
{
    // On a stream without a channel only an open request counts: PPID PpidDcep and first byte
    // 0x03. Anything else there is dropped.
    const auto channel = channels.value(streamId);
    if (channel) {
        channel->handleIncomingMessage(data, ppid);
    } else if (ppid != WebRTCDataChannel::PpidDcep) {
        qWarning("jingle-sctp: data from unknown datachannel. ignoring");
    } else if (data.isEmpty()) {
        qWarning("jingle-sctp: dropping invalid dcep");
    } else if (quint8(data[0]) == DcepOpen) {
        handleIncomingDataChannelOpen(data, streamId);
    }
    // Unread bytes of all channels are added up, so one channel nobody reads can pause the whole
    // association until channelConsumed resumes it.
    if (assoc && !assoc->isReceivingPaused() && unreadBytes() >= ReceiveBudget)
        assoc->setReceivingPaused(true);
}

void AssociationPrivate::handleIncomingDataChannelOpen(const QByteArray &data, quint16 streamId)
{
    auto channel = WebRTCDataChannel::fromChannelOpen(this, data);
    if (!channel)
        return;
    channel->setStreamId(streamId);
    pendingChannels.append(channel);
    const auto old = channels.value(streamId);
    if (old) {
        qWarning("datachannel %u was replaced", unsigned(streamId));
        old->disconnect(this);
        old->setOutgoingCallback({});
        old->markDisconnected();
    }
    channels.insert(streamId, channel);
    connectChannelSignals(channel);
    write(QByteArray("\x02\x00\x00\x00", 4), streamId, WebRTCDataChannel::PpidDcep);
    // Comes last, when the channel has its id and callback and waits in pendingChannels, so a slot
    // can take it with nextChannel and write at once.
    emit q->newIncomingChannel();
}

void AssociationPrivate::onStreamClosed(quint16 streamId)
{
    const auto channel = channels.value(streamId);
    if (channel)
        channel->markDisconnected();
    else
        qCDebug(lcJingleSctp, "jingle-sctp: closing not existing stream %d", streamId);
}

bool AssociationPrivate::write(
    const QByteArray &data, quint16 streamId, quint32 ppid, Reliability reliable, bool ordered, quint32 reliability)
{
    if (!assoc)
        return false;
    RTC::SctpAssociation::SendParameters parameters;
    parameters.streamId = streamId;
    parameters.ordered = ordered;
    // Only one limit is filled: PartialTimed with 500 gives maxPacketLifeTime 500 and
    // maxRetransmits 0, and Reliable leaves both 0.
    parameters.maxPacketLifeTime = reliable == Reliability::PartialTimed ? reliability : 0;
    parameters.maxRetransmits = reliable == Reliability::PartialRetransmits ? reliability : 0;
    bool result = false;
    assoc->sendMessage(parameters, ppid, reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size()),
        new RTC::SctpAssociation::CompletionCallback([&result](bool ok) { result = ok; }));
    return result;
}

void AssociationPrivate::setIdSelector(bool isOdd)
{
    // Starting from 0, isOdd moves the counter to 1. Ids then advance by two, so the parity lasts
    // and the two peers do not pick the same stream.
    const bool odd = nextStreamId & 1;
    if (odd != isOdd)
        ++nextStreamId;
}

// Returns 0xffff when no id is left. With nextStreamId 4 and stream 4 in use the result is 6, and
// the next search starts at 8. The caller enters the channel in the map and lowers channelsLeft.
quint16 AssociationPrivate::takeNextStreamId()
{
    if (!channelsLeft)
        return 0xffff;
    const quint16 start = nextStreamId;
    quint16 id = start;
    while (channels.contains(id)) {
        id = quint16(id + 2);
        if (id == start)
            return 0xffff;
    }
    if (id == 0xffff)
        return 0xffff;
    nextStreamId = quint16(id + 2);
    return id;
}

void AssociationPrivate::connectChannelSignals(const WebRTCDataChannel::Ptr &channel)
{
    // The channel stores this callback, so a strong pointer in it would keep the channel alive for
    // ever. The queue entry does hold a strong one until its datagram is dealt with.
    QWeakPointer<WebRTCDataChannel> weak = channel;
    channel->setOutgoingCallback([this, weak](const WebRTCDataChannel::OutgoingDatagram &dg) {
        outgoingMessageQueue.emplace_back(weak.toStrongRef(), dg);
        processOutgoingMessageQueue();
    });
}

void AssociationPrivate::processOutgoingMessageQueue()
{
    // A channel may write again from onBytesWritten or onError. Such a nested call only leaves its
    // entry in the queue for the loop already running.
    if (processing)
        return;
    processing = true;
    while (!outgoingMessageQueue.empty() && assoc) {
        auto &item = outgoingMessageQueue.front();
        const WebRTCDataChannel::OutgoingDatagram &dg = item.second;
        // A datagram goes in whole or waits: with 1000 bytes free and 1200 to send the loop stops,
        // and bufferedAmountChanged starts it again.
        if (qint64(SendBufferSize) - qint64(assoc->bufferedAmount()) < dg.data.size())
            break;
        const bool ordered = !(dg.channelType & WebRTCDataChannel::Unordered);
        Reliability reliable = Reliability::Reliable;
        if (!ordered) {
            if ((dg.channelType & 0x03) == 1)
                reliable = Reliability::PartialRetransmits;
            else if ((dg.channelType & 0x03) == 2)
                reliable = Reliability::PartialTimed;
        }
        if (write(dg.data, dg.streamId, dg.ppid, reliable, ordered, dg.reliability)) {
            if (item.first)
                item.first->onBytesWritten(dg.data.size());
        } else {
            if (assoc->sendBufferFull())
                break;
            qWarning("unexpected sctp write error");
            // A lost message breaks what the application sends, so the channel is told.
            if (item.first)
                item.first->onError(ErrorNoStream);
        }
        outgoingMessageQueue.pop_front();
    }
    processing = false;
}

qint64 AssociationPrivate::unreadBytes() const
{
    qint64 total = 0;
    for (const auto &channel : channels)
        total += channel->pendingIncomingBytes();
    return total;
}

void AssociationPrivate::channelConsumed()
{
    if (!assoc || !assoc->isReceivingPaused() || resumeScheduled || unreadBytes() >= ReceiveBudget)
        return;
    // Reading resumes outside the application's read call.
    resumeScheduled = true;
    // resumeScheduled keeps repeated reads from starting more than one timer, and the budget is
    // tested again when it fires.
    QTimer::singleShot(0, this, [this]() {
        resumeScheduled = false;
        if (assoc && unreadBytes() < ReceiveBudget)
            assoc->setReceivingPaused(false);
    });
}

Association::Association(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<AssociationPrivate>(this))
{
}

Association::~Association()
{
    // onOutgoingData tests q while d is torn down and must not emit from an object under
    // destruction.
    d->q = nullptr;
}

bool Association::isValid() const
{
    return d->assoc != nullptr;
}

void Association::setStreamIdParity(bool localIsDtlsClient)
{
    // In WebRTC the DTLS client uses even stream ids and the server odd ones.
    d->setIdSelector(!localIsDtlsClient);
}

void Association::onTransportConnected()
{
    qCDebug(lcJingleSctp, "jingle-sctp: starting sctp association");
    d->started = true;
    while (!d->pendingLocalChannels.isEmpty()) {
        auto channel = d->pendingLocalChannels.takeFirst();
        const quint16 id = d->assoc ? d->takeNextStreamId() : quint16(0xffff);
        if (id == 0xffff) {
            channel->onError(ErrorNoStream);
            continue;
        }
        channel->setStreamId(id);
        d->channels.insert(id, channel);
        --d->channelsLeft;
    }
    // Follows the id loop, because associationConnected sends open requests only for channels
    // already in the map.
    if (d->assoc)
        d->assoc->connect();
}

void Association::onTransportError(int error)
{
    d->started = false;
    const auto all = d->channels.values();
    for (const auto &channel : all)
        channel->onError(error);
}

void Association::onTransportClosed()
{
    d->started = false;
    const auto all = d->channels.values();
    for (const auto &channel : all)
        channel->markDisconnected();
}

void Association::writeIncoming(const QByteArray &packet)
{
    if (d->assoc)
        d->assoc->feedIncomingPacket(reinterpret_cast<const uint8_t *>(packet.constData()), size_t(packet.size()));
}

// Gives one packet per call, oldest first; an empty array means that none is waiting.
QByteArray Association::readOutgoing()
{
    QMutexLocker locker(&d->mutex);
    if (d->outgoingPacketsQueue.isEmpty())
        return QByteArray();
    return d->outgoingPacketsQueue.takeFirst();
}

Connection::Ptr Association::newChannel(quint8 channelType, bool unordered, quint32 reliability, quint16 priority,
    const QString &label, const QString &protocol)
{
    qCDebug(lcJingleSctp, "jingle-sctp: adding new channel");
    // Label and protocol lengths are 16-bit fields of the open request.
    if (!d->assoc || label.toUtf8().size() > 0xffff || protocol.toUtf8().size() > 0xffff)
        return {};
    // Type 0x01 with unordered gives 0x81. A 0x80 bit passed in channelType is masked off, so the
    // flag alone decides.
    const quint8 type = quint8((channelType & 0x7f) | (unordered ? WebRTCDataChannel::Unordered : 0));
    auto channel = WebRTCDataChannel::Ptr::create(d.get(), type, reliability, priority, label, protocol);
    if (d->started) {
        const quint16 id = d->takeNextStreamId();
        if (id == 0xffff)
            return {};
        channel->setStreamId(id);
        d->channels.insert(id, channel);
        --d->channelsLeft;
    } else {
        // Waits for an id until onTransportConnected, so a shortage of ids shows up there as an
        // error on the channel and not as null here.
        d->pendingLocalChannels.append(channel);
    }
    d->connectChannelSignals(channel);
    // A channel made once SCTP is up asks for itself at once; earlier ones ask on connect.
    if (d->started && d->assoc->state() == RTC::SctpAssociation::State::Connected)
        channel->sendOpenRequest();
    return channel;
}

Connection::Ptr Association::nextChannel()
{
    if (d->pendingChannels.isEmpty())
        return {};
    // Each incoming channel is handed out once but stays listed in channels().
    return d->pendingChannels.takeFirst();
}

QList<Connection::Ptr> Association::channels() const
{
    QList<Connection::Ptr> result;
    for (const auto &channel : d->channels)
        result.append(channel);
    for (const auto &channel : d->pendingLocalChannels)
        result.append(channel);
    return result;
}

} // namespace SCTP
} // namespace Jingle
} // namespace XMPP
