#include "stunallocate.h"

#include "objectsession.h"
#include "stunallocatepermission.h"
#include "stunmessage.h"
#include "stuntimer.h"
#include "stuntransaction.h"
#include "stuntypes.h"
#include "stunutil.h"

#include <QtCore/QHash>

namespace XMPP {

namespace {

constexpr int RequestedLifetime = 3600;
constexpr int MinimumLifetime = 120;
constexpr quint8 UdpProtocol = 17;
constexpr int FirstChannel = 0x4000;
constexpr int LastChannel = 0x7FFF;
// A server keeps a channel bound for ten minutes after its last refresh and holds the
// number back five minutes more; binding it to another peer before then fails.
constexpr qint64 ChannelQuarantineMs = 15 * 60 * 1000;

} // namespace

class StunAllocate::Private : public QObject {
    Q_OBJECT
public:
    enum State { Stopped, Starting, Started, Refreshing, Stopping, Erroring };

    StunAllocate *q;
    QSharedPointer<StunTransactionPool> pool;
    ObjectSession session;
    StunTransaction *transaction = nullptr;
    TransportAddress server;
    State state = Stopped;
    QString errorString;
    int dontFragmentState = 0; // 0 unknown, 1 supported, 2 unsupported
    QString clientSoftware;
    TransportAddress reflexiveAddress;
    TransportAddress relayedAddress;
    int lifetime = 0;
    StunTimer refreshTimer;
    QList<StunAllocatePermission *> perms;
    QList<StunAllocateChannel *> channels;
    struct RetiredChannel {
        TransportAddress peer;
        StunElapsed since;
    };
    QHash<int, RetiredChannel> retiredChannels;
    QList<QHostAddress> pendingPerms;
    QList<QHostAddress> permsOut;
    QList<TransportAddress> channelsOut;
    int erroringCode = -1;
    QString erroringString;

    Private(StunAllocate *q, StunTransactionPool *pool)
        : QObject(q)
        , q(q)
        , pool(pool->sharedFromThis())
        , session(this)
        , refreshTimer(this)
    {
        connect(&refreshTimer, &StunTimer::timeout, this, &Private::refresh);
    }

    ~Private() override
    {
        session.reset();
        releaseAll();
        delete transaction;
    }

    void start(const TransportAddress &to)
    {
        server = to;
        state = Starting;
        sendRequest();
    }

    void stop()
    {
        if (state == Erroring)
            return;
        releaseAll();
        delete transaction;
        transaction = nullptr;
        stopRefreshTimer();
        state = Stopping;
        sendRequest();
    }

    void sendRequest()
    {
        delete transaction;
        transaction = new StunTransaction(this);
        connect(transaction, &StunTransaction::createMessage, this, &Private::trans_createMessage);
        connect(transaction, &StunTransaction::finished, this, &Private::trans_finished);
        connect(transaction, &StunTransaction::error, this, &Private::trans_error);
        transaction->start(pool.data(), server);
    }

    void releaseAll()
    {
        qDeleteAll(channels);
        channels.clear();
        qDeleteAll(perms);
        perms.clear();
    }

    void stopRefreshTimer() { refreshTimer.stop(); }

    // A short lifetime must still be refreshed before it runs out, never at once.
    void armRefreshTimer()
    {
        int delay = lifetime * 1000 - 60000;
        if (delay < lifetime * 500)
            delay = lifetime * 500;
        refreshTimer.setClock(pool->clock());
        refreshTimer.start(qMax(delay, 1000));
    }

    void cleanup()
    {
        session.reset();
        delete transaction;
        transaction = nullptr;
        stopRefreshTimer();
        releaseAll();
        permsOut.clear();
        channelsOut.clear();
        retiredChannels.clear();
        erroringCode = -1;
        erroringString.clear();
        state = Stopped;
    }

    void fail(StunAllocate::Error e, const QString &text)
    {
        cleanup();
        errorString = text;
        emit q->error(e);
    }

    void trans_createMessage(const QByteArray &transactionId)
    {
        StunMessage message;
        const auto *id = reinterpret_cast<const quint8 *>(transactionId.constData());
        if (state == Starting) {
            message.setMethod(StunCodec::Allocate);
            message.setId(id);
            if (!clientSoftware.isEmpty())
                message.appendAttribute(StunCodec::SOFTWARE, StunCodec::makeStringValue(clientSoftware));
            message.appendAttribute(StunCodec::LIFETIME, StunCodec::makeU32Value(RequestedLifetime));
            message.appendAttribute(StunCodec::REQUESTED_TRANSPORT, StunCodec::makeTransportValue(UdpProtocol));
            if (dontFragmentState == 0)
                message.appendAttribute(StunCodec::DONT_FRAGMENT, QByteArray(""));
        } else if (state == Refreshing || state == Stopping || state == Erroring) {
            message.setMethod(StunCodec::Refresh);
            message.setId(id);
            message.appendAttribute(
                StunCodec::LIFETIME, StunCodec::makeU32Value(state == Refreshing ? RequestedLifetime : 0));
        } else {
            return;
        }
        transaction->setMessage(message);
    }

    void trans_finished(const StunMessage &response)
    {
        delete transaction;
        transaction = nullptr;

        int code = 0;
        QString reason;
        const bool isError = response.messageClass() == StunMessage::ErrorResponse;
        if (isError && !StunCodec::parseErrorCode(response.attributeValue(StunCodec::ERROR_CODE), &code, &reason)) {
            fail(ErrorProtocol, QStringLiteral("Unable to parse ERROR-CODE in error response."));
            return;
        }

        switch (state) {
        case Starting:
            allocateFinished(response, isError, code, reason);
            break;
        case Refreshing:
            refreshFinished(response, isError, reason);
            break;
        case Stopping:
        case Erroring:
            if (isError && code != 437) {
                fail(ErrorGeneric, reason);
                return;
            }
            if (state == Stopping) {
                cleanup();
                emit q->stopped();
            } else {
                const auto e = StunAllocate::Error(erroringCode);
                const QString text = erroringString;
                fail(e, text);
            }
            break;
        default:
            break;
        }
    }

    void allocateFinished(const StunMessage &response, bool isError, int code, const QString &reason)
    {
        if (isError) {
            if (code == 420) {
                QList<quint16> unknown;
                if (!StunCodec::parseUnknownAttributes(
                        response.attributeValue(StunCodec::UNKNOWN_ATTRIBUTES), &unknown)) {
                    fail(ErrorProtocol,
                        QStringLiteral(
                            "Unable to parse UNKNOWN-ATTRIBUTES in 420 (Unknown Attribute) error response."));
                    return;
                }
                if (unknown.contains(quint16(StunCodec::DONT_FRAGMENT))) {
                    dontFragmentState = 2;
                    sendRequest();
                    return;
                }
                fail(ErrorGeneric, reason);
            } else if (code == 437) {
                fail(ErrorMismatch, QStringLiteral("437 (Allocation Mismatch)."));
            } else if (code == 508) {
                fail(ErrorCapacity, reason);
            } else if (code == 401) {
                fail(ErrorAuth, QStringLiteral("Unauthorized"));
            } else {
                fail(ErrorGeneric, reason);
            }
            return;
        }

        quint32 newLifetime = 0;
        if (!StunCodec::parseU32Value(response.attributeValue(StunCodec::LIFETIME), &newLifetime)) {
            fail(ErrorProtocol, QStringLiteral("Unable to parse LIFETIME."));
            return;
        }
        TransportAddress relayed;
        if (!StunCodec::parseXorAddressValue(
                response.attributeValue(StunCodec::XOR_RELAYED_ADDRESS), response.magic(), response.id(), &relayed)) {
            fail(ErrorProtocol, QStringLiteral("Unable to parse XOR-RELAYED-ADDRESS."));
            return;
        }
        TransportAddress reflexive;
        if (!StunCodec::parseXorAddressValue(
                response.attributeValue(StunCodec::XOR_MAPPED_ADDRESS), response.magic(), response.id(), &reflexive)) {
            fail(ErrorProtocol, QStringLiteral("Unable to parse XOR-MAPPED-ADDRESS."));
            return;
        }

        if (newLifetime < quint32(MinimumLifetime)) {
            // The server keeps an allocation we will not use: release it before reporting.
            releaseAll();
            stopRefreshTimer();
            erroringCode = ErrorProtocol;
            erroringString = QStringLiteral("LIFETIME is less than two minutes.  That is ridiculous.");
            state = Erroring;
            sendRequest();
            return;
        }

        lifetime = int(qMin<quint32>(newLifetime, 0x7fffffff / 1000));
        relayedAddress = relayed;
        reflexiveAddress = reflexive;
        if (dontFragmentState == 0)
            dontFragmentState = 1;
        state = Started;
        armRefreshTimer();
        const QList<QHostAddress> pending = pendingPerms;
        pendingPerms.clear();
        if (!pending.isEmpty())
            setPermissions(pending);
        emit q->started();
    }

    void refreshFinished(const StunMessage &response, bool isError, const QString &reason)
    {
        if (isError) {
            fail(ErrorRejected, reason);
            return;
        }
        quint32 newLifetime = 0;
        if (!StunCodec::parseU32Value(response.attributeValue(StunCodec::LIFETIME), &newLifetime)) {
            fail(ErrorProtocol, QStringLiteral("Unable to parse LIFETIME."));
            return;
        }
        lifetime = int(qMin<quint32>(newLifetime, 0x7fffffff / 1000));
        state = Started;
        armRefreshTimer();
    }

    void trans_error(StunTransaction::Error e)
    {
        delete transaction;
        transaction = nullptr;
        if (e == StunTransaction::ErrorTimeout)
            fail(ErrorTimeout, QStringLiteral("Request timed out."));
        else
            fail(ErrorGeneric, QStringLiteral("Generic transaction error."));
    }

    void refresh()
    {
        state = Refreshing;
        sendRequest();
    }

    void retireChannel(StunAllocateChannel *channel)
    {
        if (channel->channel() != -1 && channel->wasBound()) {
            RetiredChannel retired { channel->peer(), {} };
            retired.since.start(pool->clock());
            retiredChannels.insert(channel->channel(), retired);
        }
        delete channel;
    }

    int lowestFreeChannel(const TransportAddress &peer) const
    {
        for (int number = FirstChannel; number <= LastChannel; ++number) {
            const auto retired = retiredChannels.constFind(number);
            if (retired != retiredChannels.constEnd() && retired->peer != peer
                && retired->since.elapsed() < ChannelQuarantineMs)
                continue;
            bool taken = false;
            for (const StunAllocateChannel *channel : channels) {
                if (channel->channel() == number) {
                    taken = true;
                    break;
                }
            }
            if (!taken)
                return number;
        }
        return -1;
    }

    void setPermissions(const QList<QHostAddress> &list)
    {
        if (state == Erroring)
            return;
        if (state == Starting || state == Stopped) {
            pendingPerms = list;
            return;
        }

        bool removed = false;
        for (int i = 0; i < perms.size();) {
            StunAllocatePermission *perm = perms[i];
            if (list.contains(perm->address())) {
                ++i;
                continue;
            }
            for (int j = 0; j < channels.size();) {
                if (channels[j]->peer().address() == perm->address())
                    retireChannel(channels.takeAt(j));
                else
                    ++j;
            }
            delete perms.takeAt(i);
            removed = true;
        }
        if (removed) {
            session.deferExclusive(q, "permissionsChanged");
            for (StunAllocatePermission *perm : std::as_const(perms)) {
                if (!perm->isActive() && !perm->isRequesting()) {
                    perm->setServer(server);
                    perm->timer_timeout();
                }
            }
        }

        for (const QHostAddress &address : list) {
            bool found = false;
            for (const StunAllocatePermission *perm : std::as_const(perms)) {
                if (perm->address() == address) {
                    found = true;
                    break;
                }
            }
            if (found)
                continue;
            auto *perm = new StunAllocatePermission(pool.data(), address);
            connect(perm, &StunAllocatePermission::ready, this, &Private::perm_ready);
            connect(perm, &StunAllocatePermission::error, this, &Private::perm_error);
            perms.append(perm);
            perm->setServer(server);
            perm->timer_timeout();
        }
    }

    bool hasPermissionFor(const QHostAddress &address) const
    {
        for (const StunAllocatePermission *perm : perms) {
            if (perm->address() == address)
                return true;
        }
        return false;
    }

    void setChannels(const QList<TransportAddress> &list)
    {
        if (state == Erroring)
            return;

        bool removed = false;
        for (int i = 0; i < channels.size();) {
            if (list.contains(channels[i]->peer())) {
                ++i;
                continue;
            }
            retireChannel(channels.takeAt(i));
            removed = true;
        }
        if (removed) {
            session.deferExclusive(q, "channelsChanged");
            for (StunAllocateChannel *channel : std::as_const(channels)) {
                if (channel->isActive() || channel->channel() != -1)
                    continue;
                const int number = lowestFreeChannel(channel->peer());
                if (number == -1)
                    break;
                channel->setChannel(number);
                channel->setServer(server);
                channel->timer_timeout();
            }
        }

        for (const TransportAddress &peer : list) {
            bool found = false;
            for (const StunAllocateChannel *channel : std::as_const(channels)) {
                if (channel->peer() == peer) {
                    found = true;
                    break;
                }
            }
            if (found || !hasPermissionFor(peer.address()))
                continue;
            const int number = lowestFreeChannel(peer);
            auto *channel = new StunAllocateChannel(pool.data(), number, peer);
            connect(channel, &StunAllocateChannel::ready, this, &Private::channel_ready);
            connect(channel, &StunAllocateChannel::error, this, &Private::channel_error);
            channels.append(channel);
            if (number != -1) {
                channel->setServer(server);
                channel->timer_timeout();
            }
        }
    }

    void perm_ready()
    {
        QList<QHostAddress> active;
        for (const StunAllocatePermission *perm : std::as_const(perms)) {
            if (perm->isActive())
                active.append(perm->address());
        }
        if (active != permsOut) {
            permsOut = active;
            emit q->permissionsChanged();
        }
    }

    void perm_error(StunAllocatePermission::Error e, const QString &reason)
    {
        auto *perm = qobject_cast<StunAllocatePermission *>(sender());
        if (e == StunAllocatePermission::ErrorCapacity)
            return;
        if (e == StunAllocatePermission::ErrorForbidden && perm) {
            const QHostAddress address = perm->address();
            perms.removeAll(perm);
            perm->deleteLater();
            emit q->debugLine(QStringLiteral("Warning: permission forbidden to %1").arg(address.toString()));
            return;
        }
        fail(mapRequestError(int(e), e == StunAllocatePermission::ErrorForbidden), reason);
    }

    void channel_ready()
    {
        QList<TransportAddress> active;
        for (const StunAllocateChannel *channel : std::as_const(channels)) {
            if (channel->isActive())
                active.append(channel->peer());
        }
        if (active != channelsOut) {
            channelsOut = active;
            emit q->channelsChanged();
        }
    }

    void channel_error(StunAllocateChannel::Error e, const QString &reason)
    {
        if (e == StunAllocateChannel::ErrorCapacity)
            return;
        fail(mapRequestError(int(e), e == StunAllocateChannel::ErrorForbidden), reason);
    }

    static StunAllocate::Error mapRequestError(int e, bool forbidden)
    {
        // Permission and channel errors share their values.
        switch (e) {
        case StunAllocatePermission::ErrorProtocol:
            return ErrorProtocol;
        case StunAllocatePermission::ErrorRejected:
            return ErrorRejected;
        case StunAllocatePermission::ErrorTimeout:
            return ErrorTimeout;
        default:
            return forbidden ? ErrorRejected : ErrorGeneric;
        }
    }
};

StunAllocate::StunAllocate(StunTransactionPool *pool)
    : QObject(pool)
{
    d = new Private(this, pool);
}

StunAllocate::~StunAllocate()
{
    // The private part may hold the last reference to the pool, whose destruction must
    // not delete this object a second time.
    setParent(nullptr);
    delete d;
}

void StunAllocate::setClientSoftware(const QString &software)
{
    d->clientSoftware = software;
}

void StunAllocate::start(const TransportAddress &server)
{
    d->start(server);
}

void StunAllocate::start()
{
    d->start(TransportAddress());
}

void StunAllocate::stop()
{
    d->stop();
}

TransportAddress StunAllocate::reflexiveAddress() const
{
    return d->reflexiveAddress;
}

TransportAddress StunAllocate::relayedAddress() const
{
    return d->relayedAddress;
}

QString StunAllocate::errorString() const
{
    return d->errorString;
}

QList<QHostAddress> StunAllocate::permissions() const
{
    return d->permsOut;
}

void StunAllocate::setPermissions(const QList<QHostAddress> &permissions)
{
    d->setPermissions(permissions);
}

QList<TransportAddress> StunAllocate::channels() const
{
    return d->channelsOut;
}

void StunAllocate::setChannels(const QList<TransportAddress> &channels)
{
    d->setChannels(channels);
}

QByteArray StunAllocate::encode(const QByteArray &datagram, const TransportAddress &to)
{
    const StunAllocateChannel *found = nullptr;
    for (const StunAllocateChannel *channel : std::as_const(d->channels)) {
        if (channel->isActive() && channel->peer() == to) {
            found = channel;
            break;
        }
    }

    if (!found) {
        StunMessage message;
        message.setMessageClass(StunMessage::Indication);
        message.setMethod(StunCodec::Send);
        const QByteArray id = d->pool->generateId();
        message.setId(reinterpret_cast<const quint8 *>(id.constData()));
        message.appendAttribute(
            StunCodec::XOR_PEER_ADDRESS, StunCodec::makeXorAddressValue(to, message.magic(), message.id()));
        if (d->dontFragmentState == 1)
            message.appendAttribute(StunCodec::DONT_FRAGMENT, QByteArray(""));
        message.appendAttribute(StunCodec::DATA, datagram);
        return message.encode();
    }

    if (datagram.size() >= 65536)
        return QByteArray();
    int size = 4 + int(datagram.size());
    if (d->pool->mode() == StunTransaction::Tcp)
        size = (size + 3) & ~3;
    QByteArray frame(size, '\0');
    auto *out = reinterpret_cast<quint8 *>(frame.data());
    StunCodec::writeBe16(out, quint16(found->channel()));
    StunCodec::writeBe16(out + 2, quint16(datagram.size()));
    memcpy(out + 4, datagram.constData(), size_t(datagram.size()));
    return frame;
}

QByteArray StunAllocate::decode(const QByteArray &channelData, TransportAddress *from)
{
    if (channelData.size() < 4)
        return QByteArray();
    const auto *in = reinterpret_cast<const quint8 *>(channelData.constData());
    const int number = StunCodec::readBe16(in);
    const int length = StunCodec::readBe16(in + 2);
    if (length > channelData.size() - 4)
        return QByteArray();
    for (const StunAllocateChannel *channel : std::as_const(d->channels)) {
        if (channel->channel() == number) {
            *from = channel->peer();
            return channelData.mid(4, length);
        }
    }
    return QByteArray();
}

QByteArray StunAllocate::decode(const StunMessage &dataIndication, TransportAddress *from)
{
    TransportAddress peer;
    if (!StunCodec::parseXorAddressValue(dataIndication.attributeValue(StunCodec::XOR_PEER_ADDRESS),
            dataIndication.magic(), dataIndication.id(), &peer))
        return QByteArray();
    const QByteArray data = dataIndication.attributeValue(StunCodec::DATA);
    if (data.isNull())
        return QByteArray();
    *from = peer;
    return data;
}

QByteArray StunAllocate::extractChannelData(const char *data, int size)
{
    if (size < 4 || quint8(data[0]) < 0x40)
        return QByteArray();
    const int length = StunCodec::readBe16(reinterpret_cast<const quint8 *>(data) + 2);
    if (length > size - 4)
        return QByteArray();
    const int frameSize = ((length + 3) & ~3) + 4;
    if (frameSize > size)
        return QByteArray();
    return QByteArray(data, frameSize);
}

} // namespace XMPP

#include "stunallocate.moc"
