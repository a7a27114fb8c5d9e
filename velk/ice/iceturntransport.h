#pragma once

#include "icetransport.h"
#include "turnclient.h"

#include <QtCore/QEnableSharedFromThis>

namespace QCA {
class SecureArray;
}

namespace XMPP {

// The ICE transport that reaches the peer only through a TURN allocation made over TCP
// (optionally through a proxy). Everything goes through the relay, so the path argument
// is ignored.
class IceTurnTransport : public IceTransport, public QEnableSharedFromThis<IceTurnTransport> {
    Q_OBJECT
public:
    using Ptr = QSharedPointer<IceTurnTransport>;

    enum Error { ErrorTurn = ErrorCustom };

    // Datagrams kept until read; past this the oldest are dropped.
    static constexpr int MaxQueuedDatagrams = 1024;

    explicit IceTurnTransport(QObject *parent = nullptr);
    ~IceTurnTransport() override;

    void setClientSoftwareNameAndVersion(const QString &text);
    void setProxy(const TurnClient::Proxy &proxy);
    void setUsername(const QString &user);
    void setPassword(const QCA::SecureArray &password);

    void start(const TransportAddress &server, TurnClient::Mode mode = TurnClient::PlainMode);

    TransportAddress relayedAddress() const;
    TransportAddress reflexiveAddress() const;
    bool isStarted() const;

    void stop() override;
    bool hasPendingDatagrams(int path) const override;
    QByteArray readDatagram(int path, TransportAddress *from) override;
    void writeDatagram(int path, const QByteArray &data, const TransportAddress &to) override;
    void addChannelPeer(const TransportAddress &peer) override;
    void setDebugLevel(int level) override;
    void changeThread(QThread *thread) override;

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP
