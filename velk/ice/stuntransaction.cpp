#include "stuntransaction.h"

#include "stunbinding.h"
#include "stuntimer.h"
#include "stuntypes.h"
#include "stunutil.h"

#include <QtCore/QHash>
#include <QtCore/QMetaObject>
#include <QtCore/QPointer>
#include <QtCore/QSet>
#include <QtCrypto>

namespace XMPP {

using namespace StunCodec;

namespace {
constexpr int initialRto = 500;
constexpr int udpTransmissions = 7;
constexpr int lastWaitMultiplier = 16;
constexpr int tcpWait = 39500;

QByteArray idBytes(const quint8 *id)
{
    return QByteArray(reinterpret_cast<const char *>(id), 12);
}
} // namespace

class StunTransactionPoolPrivate {
public:
    StunTransactionPool *q;
    StunTransaction::Mode mode;
    QSet<StunTransaction *> transactions;
    QHash<StunTransaction *, QByteArray> idByTransaction;
    QHash<QByteArray, StunTransaction *> transactionById;
    bool longTermAuthEnabled = false;
    QSet<TransportAddress> longTermAddresses;
    QString username;
    QCA::SecureArray password;
    QString realm;
    QString nonce;
    int debugLevel = 0;
    QPointer<StunClock> clock;

    StunTransactionPoolPrivate(StunTransactionPool *pool, StunTransaction::Mode m)
        : q(pool)
        , mode(m)
    {
    }

    QByteArray generateId() const
    {
        QByteArray id;
        do {
            id = QCA::Random::randomArray(12).toByteArray();
        } while (transactionById.contains(id));
        return id;
    }

    void insert(StunTransaction *transaction, const QByteArray &id)
    {
        transactions.insert(transaction);
        idByTransaction.insert(transaction, id);
        transactionById.insert(id, transaction);
    }

    void remove(StunTransaction *transaction)
    {
        transactions.remove(transaction);
        const auto it = idByTransaction.find(transaction);
        if (it == idByTransaction.end())
            return;
        transactionById.remove(it.value());
        idByTransaction.erase(it);
    }

    void debugIncoming(const QByteArray &packet, const TransportAddress &from)
    {
        if (debugLevel < 2)
            return;
        QString line = QStringLiteral("STUN RECV");
        if (!from.isNull())
            line += QStringLiteral(" from=(%1)").arg(from.toString());
        emit q->debugLine(line);
        emit q->debugLine(messageToString(StunMessage::decode(packet)));
    }
};

class StunTransactionPrivate : public QObject {
    Q_OBJECT
public:
    StunTransaction *q;
    StunTransactionPool::Ptr pool;
    bool active = false;
    bool cancelled = false;
    StunTransaction::Mode mode = StunTransaction::Udp;
    StunMessage message;
    QByteArray id;
    QByteArray packet;
    TransportAddress to;
    int rto = initialRto;
    int rc = udpTransmissions;
    int rm = lastWaitMultiplier;
    int ti = tcpWait;
    int transmissions = 0;
    int finalWait = 0;
    StunTimer timer;
    QString shortTermUsername;
    QString shortTermPassword;
    bool fingerprintRequired = false;
    QByteArray key;
    StunElapsed elapsed;

    explicit StunTransactionPrivate(StunTransaction *transaction)
        : QObject(transaction)
        , q(transaction)
        , timer(this)
    {
        connect(&timer, &StunTimer::timeout, q, &StunTransaction::t_timeout);
    }

    void startAttempt()
    {
        // Each attempt runs the whole schedule: a retry after a challenge starts afresh.
        rto = initialRto;
        transmissions = 0;
        message = StunMessage();

        const QByteArray newId = pool->d->generateId();
        QPointer<StunTransaction> self(q);
        emit q->createMessage(newId);
        if (!self)
            return;
        if (message.isNull()) {
            QMetaObject::invokeMethod(q, "reportGenericError", Qt::QueuedConnection);
            return;
        }

        StunMessage request = message;
        request.setMessageClass(StunMessage::Request);
        id = idBytes(request.id());

        key.clear();
        if (!shortTermUsername.isEmpty()) {
            request.appendAttribute(USERNAME, makeStringValue(shortTermUsername));
            key = shortTermPassword.toUtf8();
        } else if (!pool->d->nonce.isEmpty()) {
            request.appendAttribute(USERNAME, makeStringValue(pool->d->username));
            request.appendAttribute(REALM, makeStringValue(pool->d->realm));
            request.appendAttribute(NONCE, makeStringValue(pool->d->nonce));
            key = longTermKey(pool->d->username, pool->d->realm, pool->d->password);
        }

        packet = key.isEmpty() ? request.encode(StunMessage::ValidateFingerprint)
                               : request.encode(StunMessage::ValidateIntegrity | StunMessage::ValidateFingerprint, key);
        if (packet.isEmpty()) {
            QMetaObject::invokeMethod(q, "reportGenericError", Qt::QueuedConnection);
            return;
        }

        active = true;
        transmissions = 1;
        timer.setClock(pool->d->clock);
        if (mode == StunTransaction::Udp) {
            finalWait = rto * rm;
            timer.start(rto);
            rto *= 2;
        } else {
            timer.start(ti);
        }
        elapsed.start(pool->d->clock);
        pool->d->insert(q, id);
        transmit();
    }

    void transmit()
    {
        if (pool->d->debugLevel >= 2) {
            QString line = QStringLiteral("STUN SEND: elapsed=%1").arg(elapsed.elapsed());
            if (!to.isNull())
                line += QStringLiteral(" to=(%1)").arg(to.toString());
            emit pool->debugLine(line);
            emit pool->debugLine(messageToString(StunMessage::decode(packet)));
        }
        emit pool->outgoingMessage(packet, to);
    }

    void removeFromPool()
    {
        if (pool)
            pool->d->remove(q);
    }

    bool checkPacket(const QByteArray &bytes, bool *notStun, const TransportAddress &from)
    {
        if (!active || (!to.isNull() && from != to)) {
            if (notStun)
                *notStun = false;
            return false;
        }

        StunMessage::DecodeResult result = StunMessage::DecodeBadFormat;
        bool fingerprintValid = false;
        bool authenticated = false;
        StunMessage response;
        if (key.isEmpty()) {
            // Nothing to authenticate with, so nothing counts as authenticated.
            response = StunMessage::decode(bytes, &result, StunMessage::ValidateFingerprint);
            if (result == StunMessage::DecodeOk)
                fingerprintValid = true;
            else if (result == StunMessage::DecodeBadFingerprint)
                response = StunMessage::decode(bytes);
        } else {
            response = StunMessage::decode(
                bytes, &result, StunMessage::ValidateFingerprint | StunMessage::ValidateIntegrity, key);
            if (result == StunMessage::DecodeOk) {
                fingerprintValid = true;
                authenticated = true;
            } else if (result == StunMessage::DecodeBadFingerprint) {
                response = StunMessage::decode(bytes, &result, StunMessage::ValidateIntegrity, key);
                if (result == StunMessage::DecodeOk)
                    authenticated = true;
                else if (result == StunMessage::DecodeBadIntegrity)
                    response = StunMessage::decode(bytes);
            } else if (result == StunMessage::DecodeBadIntegrity) {
                fingerprintValid = true;
                response = StunMessage::decode(bytes);
            }
        }

        if (response.isNull() || (fingerprintRequired && !fingerprintValid)) {
            if (notStun)
                *notStun = true;
            return false;
        }
        handleResponse(response, authenticated, from);
        return true;
    }

    void handleResponse(const StunMessage &response, bool authenticated, const TransportAddress &from)
    {
        if (cancelled) {
            timer.stop();
            active = false;
            removeFromPool();
            q->deleteLater();
            return;
        }
        if (pool->d->debugLevel >= 2)
            emit pool->debugLine(
                QStringLiteral("matched incoming response to existing request.  elapsed=%1").arg(elapsed.elapsed()));

        const bool known = pool->d->longTermAddresses.contains(from);
        int code = 0;
        QString reason;
        if (pool->d->longTermAuthEnabled && response.messageClass() == StunMessage::ErrorResponse
            && parseErrorCode(response.attributeValue(ERROR_CODE), &code, &reason)) {
            if (code == 401) {
                timer.stop();
                active = false;
                QString realm;
                QString nonce;
                if (!known && parseStringValue(response.attributeValue(REALM), &realm)
                    && parseStringValue(response.attributeValue(NONCE), &nonce)) {
                    if (pool->d->realm.isEmpty())
                        pool->d->realm = realm;
                    pool->d->nonce = nonce;
                    pool->d->longTermAddresses.insert(from);
                    if (pool->d->username.isEmpty()) {
                        emit pool->needAuthParams(from);
                        return;
                    }
                    removeFromPool();
                    startAttempt();
                    return;
                }
                report(response);
                return;
            }
            QString nonce;
            if (code == 438 && known && parseStringValue(response.attributeValue(NONCE), &nonce)
                && nonce != pool->d->nonce) {
                timer.stop();
                active = false;
                pool->d->nonce = nonce;
                removeFromPool();
                startAttempt();
                return;
            }
        }

        if (authenticated || (shortTermUsername.isEmpty() && !known)) {
            timer.stop();
            active = false;
            report(response);
        }
    }

    void report(const StunMessage &response)
    {
        removeFromPool();
        emit q->finished(response);
    }
};

StunTransaction::StunTransaction(QObject *parent)
    : QObject(parent)
    , d(new StunTransactionPrivate(this))
{
}

StunTransaction::~StunTransaction()
{
    d->timer.stop();
    d->removeFromPool();
}

void StunTransaction::setShortTermUsername(const QString &username)
{
    d->shortTermUsername = username;
}

void StunTransaction::setShortTermPassword(const QString &password)
{
    d->shortTermPassword = password;
}

void StunTransaction::setFingerprintRequired(bool required)
{
    d->fingerprintRequired = required;
}

void StunTransaction::start(StunTransactionPool *pool, const TransportAddress &to)
{
    d->pool = pool ? pool->sharedFromThis() : StunTransactionPool::Ptr();
    if (!d->pool) {
        // A pool lives in a shared pointer; without one there is nothing to send through.
        QMetaObject::invokeMethod(this, "reportGenericError", Qt::QueuedConnection);
        return;
    }
    d->mode = pool->mode();
    d->to = to;
    d->startAttempt();
}

void StunTransaction::setMessage(const StunMessage &request)
{
    d->message = request;
}

void StunTransaction::cancel()
{
    d->cancelled = true;
    // Without a running timer nothing would come back to end it (a request that waits for
    // credentials, or one never started).
    if (!d->timer.isActive()) {
        d->active = false;
        d->removeFromPool();
        deleteLater();
    }
}

void StunTransaction::t_timeout()
{
    if (d->cancelled) {
        d->active = false;
        d->removeFromPool();
        deleteLater();
        return;
    }
    if (d->mode == Udp && d->transmissions < d->rc) {
        ++d->transmissions;
        if (d->transmissions == d->rc) {
            d->timer.start(d->finalWait);
        } else {
            d->timer.start(d->rto);
            d->rto *= 2;
        }
        QString where;
        if (!d->to.isNull())
            where = QStringLiteral("to=(%1)").arg(d->to.toString());
        emit d->pool->debugLine(QStringLiteral("stun transaction %1 timeout. retransmitting..").arg(where));
        d->transmit();
        return;
    }
    d->active = false;
    d->removeFromPool();
    emit error(ErrorTimeout);
}

void StunTransaction::continueAfterParams()
{
    if (d->cancelled || !d->pool)
        return;
    d->removeFromPool();
    d->startAttempt();
}

void StunTransaction::reportGenericError()
{
    if (d->cancelled)
        return;
    d->removeFromPool();
    emit error(ErrorGeneric);
}

StunTransactionPool::StunTransactionPool(StunTransaction::Mode mode, QObject *parent)
    : QObject(parent)
    , d(new StunTransactionPoolPrivate(this, mode))
{
}

StunTransactionPool::~StunTransactionPool()
{
    // Bindings go first: they still reach the pool while they end their transactions.
    const QList<StunBinding *> bindings = findChildren<StunBinding *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(bindings);
    delete d;
    d = nullptr;
}

StunTransaction::Mode StunTransactionPool::mode() const
{
    return d->mode;
}

void StunTransactionPool::setDebugLevel(int level)
{
    d->debugLevel = level;
}

int StunTransactionPool::debugLevel() const
{
    return d->debugLevel;
}

void StunTransactionPool::setLongTermAuthEnabled(bool enabled)
{
    d->longTermAuthEnabled = enabled;
}

void StunTransactionPool::setUsername(const QString &username)
{
    d->username = username;
}

void StunTransactionPool::setPassword(const QCA::SecureArray &password)
{
    d->password = password;
}

void StunTransactionPool::setRealm(const QString &realm)
{
    d->realm = realm;
}

QString StunTransactionPool::realm() const
{
    return d->realm;
}

QString StunTransactionPool::nonce() const
{
    return d->nonce;
}

void StunTransactionPool::setClock(StunClock *clock)
{
    d->clock = clock;
}

StunClock *StunTransactionPool::clock() const
{
    return d->clock;
}

QByteArray StunTransactionPool::generateId() const
{
    return d->generateId();
}

bool StunTransactionPool::processIncomingPacket(const QByteArray &packet, bool *notStun, const TransportAddress &from)
{
    if (!StunMessage::looksLikeStun(packet)) {
        if (notStun)
            *notStun = true;
        return false;
    }
    d->debugIncoming(packet, from);

    const StunMessage::Class messageClass = StunMessage::peekClass(packet);
    if (messageClass == StunMessage::SuccessResponse || messageClass == StunMessage::ErrorResponse) {
        StunTransaction *transaction = d->transactionById.value(packet.mid(8, 12));
        if (transaction)
            return transaction->d->checkPacket(packet, notStun, from);
    }
    if (notStun)
        *notStun = false;
    return false;
}

bool StunTransactionPool::processIncomingMessage(const StunMessage &message, const TransportAddress &from)
{
    if (d->debugLevel >= 2) {
        QString line = QStringLiteral("STUN RECV");
        if (!from.isNull())
            line += QStringLiteral(" from=(%1)").arg(from.toString());
        emit debugLine(line);
        emit debugLine(messageToString(message));
    }
    const StunMessage::Class messageClass = message.messageClass();
    if (messageClass != StunMessage::SuccessResponse && messageClass != StunMessage::ErrorResponse)
        return false;
    StunTransaction *transaction = d->transactionById.value(idBytes(message.id()));
    if (!transaction || !transaction->d->active || (!transaction->d->to.isNull() && transaction->d->to != from))
        return false;
    transaction->d->handleResponse(message, true, from);
    return true;
}

void StunTransactionPool::continueAfterParams(const TransportAddress &addr)
{
    if (d->debugLevel >= 1) {
        emit debugLine(QStringLiteral("continue after params:"));
        emit debugLine(QStringLiteral("  U=[%1]").arg(d->username));
        emit debugLine(QStringLiteral("  R=[%1]").arg(d->realm));
        emit debugLine(QStringLiteral("  N=[%1]").arg(d->nonce));
    }
    d->longTermAddresses.insert(addr);
    for (StunTransaction *transaction : std::as_const(d->transactions)) {
        if (!transaction->d->active && !transaction->d->cancelled)
            QMetaObject::invokeMethod(transaction, "continueAfterParams", Qt::QueuedConnection);
    }
}

} // namespace XMPP

#include "stuntransaction.moc"
