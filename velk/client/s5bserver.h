#pragma once

#include "tcpportscope.h"
#include "tcpportserver.h"

#include <QtCore/QSet>

class SocksClient;
class SocksServer;
class QUdpSocket;

namespace XMPP {

class S5BIncomingConnection;

// A local SOCKS5 server that peers reach to open bytestreams. It knows the stream keys
// (destination addresses) its sessions wait for; a session takes a client by granting
// it while incomingConnection() runs, and every client nobody granted is refused.
class S5BServer : public TcpPortServer {
    Q_OBJECT
public:
    explicit S5BServer(QTcpServer *serverSocket);
    ~S5BServer() override;

    void addKey(const QString &key);
    void removeKey(const QString &key);
    bool hasKey(const QString &key) const;
    void registerKey(const QString &key) { addKey(key); }
    void unregisterKey(const QString &key) { removeKey(key); }

    // Sends one datagram from this server's datagram port, as answers in datagram mode.
    bool writeUdp(const QHostAddress &address, quint16 port, const QByteArray &datagram);
    // Whether datagrams can arrive: the datagram port shares the listener's number.
    bool hasUdp() const;

    // A client that does not finish greeting and request in time is dropped (30 s).
    void setRequestTimeoutMs(int msecs);
    // Sources that asked for this many unknown keys within the window are refused at
    // once until the window has passed.
    void setDenialLimit(int denials, int windowMs);

signals:
    void incomingConnection(SocksClient *client, const QString &key);
    void incomingUdp(bool isInit, const QHostAddress &addr, int sourcePort, const QString &key, const QByteArray &data);

private slots:
    void takeIncoming();
    void incomingResult(bool ok);
    void readUdp();

private:
    class Private;
    Private *d;
};

// The "s5b" port scope: every listener it binds becomes an S5BServer.
class S5BServersProducer : public TcpPortScope {
    Q_OBJECT
public:
    S5BServersProducer() = default;

protected:
    TcpPortServer *createServerObject(QTcpServer *socket) override;
};

} // namespace XMPP
