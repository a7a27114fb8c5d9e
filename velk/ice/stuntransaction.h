#pragma once

#include "stunmessage.h"
#include "transportaddress.h"

#include <QtCore/QByteArray>
#include <QtCore/QEnableSharedFromThis>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>

namespace QCA {
class SecureArray;
}

namespace XMPP {

class StunClock;
class StunTransactionPool;
class StunTransactionPoolPrivate;
class StunTransactionPrivate;

// One STUN request: asks its owner for the message, signs and sends it, retransmits it
// and reports the response or a time-out.
class StunTransaction : public QObject {
    Q_OBJECT
public:
    enum Mode { Udp = 0, Tcp = 1 };
    enum Error { ErrorGeneric = 0, ErrorTimeout = 1 };
    Q_ENUM(Error)

    explicit StunTransaction(QObject *parent = nullptr);
    ~StunTransaction() override;

    void setShortTermUsername(const QString &username);
    void setShortTermPassword(const QString &password);
    void setFingerprintRequired(bool required);

    // `to` may be null: the pool's owner then decides where the packet goes.
    void start(StunTransactionPool *pool, const TransportAddress &to = TransportAddress());
    // Called by the owner from its createMessage slot.
    void setMessage(const StunMessage &request);
    // Ends the transaction silently; it deletes itself later.
    void cancel();

signals:
    // Must be connected directly: the message is read as soon as the emission returns.
    void createMessage(const QByteArray &transactionId);
    void finished(const XMPP::StunMessage &response);
    void error(XMPP::StunTransaction::Error error);

private slots:
    void t_timeout();
    void continueAfterParams();
    void reportGenericError();

private:
    friend class StunTransactionPool;
    friend class StunTransactionPoolPrivate;
    friend class StunTransactionPrivate;
    StunTransactionPrivate *d;
};

// The transactions of one socket or connection: routes responses by id, holds the
// long-term credentials and hands every packet to its owner to send.
class StunTransactionPool : public QObject, public QEnableSharedFromThis<StunTransactionPool> {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<StunTransactionPool>;

    explicit StunTransactionPool(StunTransaction::Mode mode, QObject *parent = nullptr);
    ~StunTransactionPool() override;

    StunTransaction::Mode mode() const;

    // 0 nothing, 1 state lines, 2 also every packet.
    void setDebugLevel(int level);
    int debugLevel() const;
    void setLongTermAuthEnabled(bool enabled);
    void setUsername(const QString &username);
    void setPassword(const QCA::SecureArray &password);
    void setRealm(const QString &realm);
    QString realm() const;
    QString nonce() const;
    // Timers of transactions started from now on run on this clock (null: real time).
    void setClock(StunClock *clock);
    StunClock *clock() const;

    // 12 random bytes no pending transaction uses.
    QByteArray generateId() const;

    bool processIncomingPacket(
        const QByteArray &packet, bool *notStun = nullptr, const TransportAddress &from = TransportAddress());
    bool processIncomingMessage(const StunMessage &message, const TransportAddress &from = TransportAddress());
    // The owner has supplied the credentials needAuthParams asked for.
    void continueAfterParams(const TransportAddress &addr);

signals:
    void outgoingMessage(const QByteArray &packet, const XMPP::TransportAddress &addr);
    void needAuthParams(const XMPP::TransportAddress &addr);
    void debugLine(const QString &line);

private:
    friend class StunTransaction;
    friend class StunTransactionPrivate;
    StunTransactionPoolPrivate *d;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::StunTransaction::Error)
