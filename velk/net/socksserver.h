#pragma once

#include <QtCore/QObject>

class QHostAddress;
class QTcpServer;
class SocksClient;

// Turns the connections a listening server accepts into server-side SocksClient
// objects and hands them to the owner one at a time.
class SocksServer : public QObject {
    Q_OBJECT
public:
    explicit SocksServer(QObject *parent = nullptr);
    ~SocksServer() override;

    // Takes ownership of the listening server.
    void setServer(QTcpServer *server);
    QTcpServer *server() const;

    // Peers that do not finish their part of the negotiation in time are dropped.
    void setIdleTimeout(int msecs);
    int idleTimeout() const;

    // Oldest accepted connection, or null; the caller owns it and negotiation
    // starts in a later pass of the event loop.
    SocksClient *takeIncoming();

signals:
    void incomingReady();
    void incomingUDP(const QString &host, int port, const QHostAddress &addr, int sourcePort, const QByteArray &data);

private slots:
    void newConnection();
    void connectionError();

private:
    class Private;
    Private *d;
};
