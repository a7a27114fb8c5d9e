#pragma once

#include "icetransport.h"

#include <QtCore/QEnableSharedFromThis>

namespace QCA {
class SecureArray;
}

class QUdpSocket;

namespace XMPP {

class StunClock;

// The ICE transport on one bound UDP socket: the host address, a server-reflexive address
// from a STUN binding server, and optionally a TURN-over-UDP allocation as path 1. STUN,
// TURN and the peer's datagrams share the socket and are told apart by their source.
class IceLocalTransport : public IceTransport, public QEnableSharedFromThis<IceLocalTransport> {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<IceLocalTransport>;

    enum Error { ErrorStun = ErrorCustom + 1, ErrorTurn };

    // Datagrams kept per path until read; past this the oldest are dropped.
    static constexpr int MaxQueuedDatagrams = 1024;

    explicit IceLocalTransport(QObject *parent = nullptr);
    ~IceLocalTransport() override;

    void setClientSoftwareNameAndVersion(const QString &text);
    void setStunBindService(const TransportAddress &server);
    void setStunRelayService(const TransportAddress &server, const QString &user, const QCA::SecureArray &password);

    // STUN and TURN timers run on this clock (null: real time); takes effect at stunStart.
    void setStunClock(StunClock *clock);

    // The socket is bound by the caller and stays the caller's: it is handed back
    // without a parent when the transport stops.
    void start(QUdpSocket *socket);
    void stunStart();

    TransportAddress localAddress() const;
    TransportAddress serverReflexiveAddress() const;
    QHostAddress reflexiveAddressSource() const;
    TransportAddress relayedAddress() const;
    TransportAddress stunBindServiceAddress() const;
    TransportAddress stunRelayServiceAddress() const;
    bool isStunAlive() const;
    bool isTurnAlive() const;

    void stop() override;
    bool hasPendingDatagrams(int path) const override;
    QByteArray readDatagram(int path, TransportAddress *from) override;
    void writeDatagram(int path, const QByteArray &data, const TransportAddress &to) override;
    void addChannelPeer(const TransportAddress &peer) override;
    void setDebugLevel(int level) override;
    void changeThread(QThread *thread) override;

signals:
    void addressesChanged();

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP
