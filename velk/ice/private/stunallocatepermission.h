/*
 * Declares the two kinds of peer access a TURN allocation keeps alive: a permission for a host and
 * a channel binding for a host and port. Both send their request through a transaction on a shared
 * pool, whose signals ask for the message and then report its response or error. The outcome
 * leaves as ready() or error(), and a timer slot serves the refresh.
 */
#pragma once

#include "stunmessage.h"
#include "stuntimer.h"
#include "stuntransaction.h"
#include "transportaddress.h"

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtNetwork/QHostAddress>

namespace XMPP {

class StunTransactionPool;

// One permission of an allocation: CreatePermission, refreshed every four minutes.
class StunAllocatePermission : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric, ErrorProtocol, ErrorCapacity, ErrorForbidden, ErrorRejected, ErrorTimeout };
    Q_ENUM(Error)

    StunAllocatePermission(StunTransactionPool *pool, const QHostAddress &address);
    ~StunAllocatePermission() override;

    void setServer(const TransportAddress &server) { m_server = server; }
    QHostAddress address() const { return m_address; }
    bool isActive() const { return m_active; }
    // The pointer doubles as the flag, so it has to be null again once a request has ended.
    bool isRequesting() const { return m_transaction; }

public slots:
    void timer_timeout();

signals:
    void ready();
    void error(XMPP::StunAllocatePermission::Error e, const QString &reason);

private slots:
    void trans_createMessage(const QByteArray &transactionId);
    void trans_finished(const XMPP::StunMessage &response);
    void trans_error(XMPP::StunTransaction::Error e);

private:
    void cleanup();

    QSharedPointer<StunTransactionPool> m_pool;
    StunTransaction *m_transaction = nullptr;
    TransportAddress m_server;
    // Carries no port, since a TURN permission covers the whole IP address of the peer.
    QHostAddress m_address;
    bool m_active = false;
    StunTimer m_timer;
};

// One channel binding of an allocation: ChannelBind, refreshed every nine minutes.
class StunAllocateChannel : public QObject {
    Q_OBJECT
public:
    enum Error { ErrorGeneric, ErrorProtocol, ErrorCapacity, ErrorForbidden, ErrorRejected, ErrorTimeout };
    Q_ENUM(Error)

    StunAllocateChannel(StunTransactionPool *pool, int channel, const TransportAddress &peer);
    ~StunAllocateChannel() override;

    void setServer(const TransportAddress &server) { m_server = server; }
    // Stores the number and nothing else; m_bound and m_active keep the values they had for the
    // previous number.
    void setChannel(int channel) { m_channel = channel; }
    int channel() const { return m_channel; }
    // A ChannelBind for the number and the peer has gone out.
    bool wasBound() const { return m_bound; }
    TransportAddress peer() const { return m_peer; }
    bool isActive() const { return m_active; }
    bool isRequesting() const { return m_transaction; }

public slots:
    void timer_timeout();

signals:
    void ready();
    void error(XMPP::StunAllocateChannel::Error e, const QString &reason);

private slots:
    void trans_createMessage(const QByteArray &transactionId);
    void trans_finished(const XMPP::StunMessage &response);
    void trans_error(XMPP::StunTransaction::Error e);

private:
    void cleanup();

    QSharedPointer<StunTransactionPool> m_pool;
    StunTransaction *m_transaction = nullptr;
    TransportAddress m_server;
    // Minus one can't be mistaken for a real channel, as TURN channel numbers start at 0x4000.
    int m_channel = -1;
    bool m_bound = false;
    TransportAddress m_peer;
    bool m_active = false;
    StunTimer m_timer;
};

} // namespace XMPP
