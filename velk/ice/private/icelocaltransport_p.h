#pragma once

#include "icelocaltransport.h"
#include "objectsession.h"
#include "turnclient.h"

#include <QtCrypto>

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtCore/QQueue>

namespace XMPP {

class SafeUdpSocket;
class StunBinding;
class StunClock;
class StunTransactionPool;

class IceLocalTransport::Private : public QObject {
    Q_OBJECT
public:
    struct Datagram {
        TransportAddress addr;
        QByteArray data;
    };

    // What each datagram handed to the socket was, so completions can be reported.
    enum WriteKind { WriteDirect = 0, WriteStun = 1, WriteTurn = 2 };
    struct WriteItem {
        int kind = WriteDirect;
        TransportAddress destination;
    };

    explicit Private(IceLocalTransport *q);
    ~Private() override;

    void reset();
    void prepareSocket();
    void turnStart();
    void send(int kind, const QByteArray &data, const TransportAddress &to);
    void enqueue(QQueue<Datagram> *queue, const QList<Datagram> &datagrams);

    IceLocalTransport *q;
    ObjectSession session;
    QUdpSocket *adoptedSocket = nullptr;
    SafeUdpSocket *socket = nullptr;
    QSharedPointer<StunTransactionPool> pool;
    StunBinding *binding = nullptr;
    TurnClient *turn = nullptr;
    bool turnActivated = false;
    TransportAddress localAddress;
    TransportAddress serverReflexiveAddress;
    TransportAddress relayedAddress;
    QHostAddress reflexiveSource;
    TransportAddress bindServer;
    TransportAddress turnServer;
    QString turnUser;
    QCA::SecureArray turnPassword;
    QString clientSoftware;
    QPointer<StunClock> clock;
    QQueue<Datagram> directQueue;
    QQueue<Datagram> relayedQueue;
    QQueue<WriteItem> pendingWrites;
    bool stopping = false;
    int debugLevel = DL_None;

public slots:
    void postStart();
    void postStop();
    void sock_readyRead();
    void sock_datagramsWritten(int count);
    void pool_outgoingMessage(const QByteArray &packet, const XMPP::TransportAddress &toAddress);
    void pool_needAuthParams(const XMPP::TransportAddress &addr);
    void pool_debugLine(const QString &line);
    void binding_success();
    void binding_error();
    void turn_connected();
    void turn_tlsHandshaken();
    void turn_closed();
    void turn_activated();
    void turn_packetsWritten(int count, const XMPP::TransportAddress &addr);
    void turn_error(XMPP::TurnClient::Error e);
    void turn_outgoingDatagram(const QByteArray &buf);
    void turn_debugLine(const QString &line);
};

} // namespace XMPP
