#include "stunallocatepermission.h"

#include "stuntypes.h"

namespace XMPP {

namespace {

constexpr int PermissionRefreshMs = 240000;
constexpr int ChannelRefreshMs = 540000;

// The error of a failed permission or channel request and its text.
template<typename Request> typename Request::Error classifyErrorResponse(const StunMessage &response, QString *reason)
{
    int code = 0;
    if (!StunCodec::parseErrorCode(response.attributeValue(StunCodec::ERROR_CODE), &code, reason)) {
        *reason = QStringLiteral("Unable to parse ERROR-CODE in error response.");
        return Request::ErrorProtocol;
    }
    if (code == 508)
        return Request::ErrorCapacity;
    if (code == 403)
        return Request::ErrorForbidden;
    return Request::ErrorRejected;
}

QString transactionErrorText(StunTransaction::Error e)
{
    return e == StunTransaction::ErrorTimeout ? QStringLiteral("Request timed out.")
                                              : QStringLiteral("Generic transaction error.");
}

} // namespace

StunAllocatePermission::StunAllocatePermission(StunTransactionPool *pool, const QHostAddress &address)
    : QObject(pool)
    , m_pool(pool->sharedFromThis())
    , m_address(address)
    , m_timer(this)
{
    connect(&m_timer, &StunTimer::timeout, this, &StunAllocatePermission::timer_timeout);
}

StunAllocatePermission::~StunAllocatePermission()
{
    delete m_transaction;
}

void StunAllocatePermission::timer_timeout()
{
    // A restart while a request is in flight replaces it rather than running two.
    delete m_transaction;
    m_transaction = new StunTransaction(this);
    connect(m_transaction, &StunTransaction::createMessage, this, &StunAllocatePermission::trans_createMessage);
    connect(m_transaction, &StunTransaction::finished, this, &StunAllocatePermission::trans_finished);
    connect(m_transaction, &StunTransaction::error, this, &StunAllocatePermission::trans_error);
    m_transaction->start(m_pool.data(), m_server);
}

void StunAllocatePermission::trans_createMessage(const QByteArray &transactionId)
{
    StunMessage message;
    message.setMethod(StunCodec::CreatePermission);
    message.setId(reinterpret_cast<const quint8 *>(transactionId.constData()));
    message.appendAttribute(StunCodec::XOR_PEER_ADDRESS,
        StunCodec::makeXorAddressValue(TransportAddress(m_address, 0), message.magic(), message.id()));
    m_transaction->setMessage(message);
}

void StunAllocatePermission::trans_finished(const StunMessage &response)
{
    delete m_transaction;
    m_transaction = nullptr;
    if (response.messageClass() == StunMessage::ErrorResponse) {
        QString reason;
        const Error e = classifyErrorResponse<StunAllocatePermission>(response, &reason);
        cleanup();
        emit error(e, reason);
        return;
    }
    m_timer.setClock(m_pool->clock());
    m_timer.start(PermissionRefreshMs);
    if (!m_active) {
        m_active = true;
        emit ready();
    }
}

void StunAllocatePermission::trans_error(StunTransaction::Error e)
{
    delete m_transaction;
    m_transaction = nullptr;
    cleanup();
    emit error(e == StunTransaction::ErrorTimeout ? ErrorTimeout : ErrorGeneric, transactionErrorText(e));
}

void StunAllocatePermission::cleanup()
{
    m_timer.stop();
    m_active = false;
}

StunAllocateChannel::StunAllocateChannel(StunTransactionPool *pool, int channel, const TransportAddress &peer)
    : QObject(pool)
    , m_pool(pool->sharedFromThis())
    , m_channel(channel)
    , m_peer(peer)
    , m_timer(this)
{
    connect(&m_timer, &StunTimer::timeout, this, &StunAllocateChannel::timer_timeout);
}

StunAllocateChannel::~StunAllocateChannel()
{
    delete m_transaction;
}

void StunAllocateChannel::timer_timeout()
{
    m_bound = true; // from the first request on, the server may hold the number for the peer
    delete m_transaction;
    m_transaction = new StunTransaction(this);
    connect(m_transaction, &StunTransaction::createMessage, this, &StunAllocateChannel::trans_createMessage);
    connect(m_transaction, &StunTransaction::finished, this, &StunAllocateChannel::trans_finished);
    connect(m_transaction, &StunTransaction::error, this, &StunAllocateChannel::trans_error);
    m_transaction->start(m_pool.data(), m_server);
}

void StunAllocateChannel::trans_createMessage(const QByteArray &transactionId)
{
    StunMessage message;
    message.setMethod(StunCodec::ChannelBind);
    message.setId(reinterpret_cast<const quint8 *>(transactionId.constData()));
    message.appendAttribute(StunCodec::CHANNEL_NUMBER, StunCodec::makeChannelNumberValue(quint16(m_channel)));
    message.appendAttribute(
        StunCodec::XOR_PEER_ADDRESS, StunCodec::makeXorAddressValue(m_peer, message.magic(), message.id()));
    m_transaction->setMessage(message);
}

void StunAllocateChannel::trans_finished(const StunMessage &response)
{
    delete m_transaction;
    m_transaction = nullptr;
    if (response.messageClass() == StunMessage::ErrorResponse) {
        QString reason;
        const Error e = classifyErrorResponse<StunAllocateChannel>(response, &reason);
        cleanup();
        emit error(e, reason);
        return;
    }
    m_timer.setClock(m_pool->clock());
    m_timer.start(ChannelRefreshMs);
    if (!m_active) {
        m_active = true;
        emit ready();
    }
}

void StunAllocateChannel::trans_error(StunTransaction::Error e)
{
    delete m_transaction;
    m_transaction = nullptr;
    cleanup();
    emit error(e == StunTransaction::ErrorTimeout ? ErrorTimeout : ErrorGeneric, transactionErrorText(e));
}

void StunAllocateChannel::cleanup()
{
    m_timer.stop();
    m_active = false;
    m_channel = -1;
}

} // namespace XMPP
