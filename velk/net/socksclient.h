#pragma once

#include "bytestream.h"

#include <QtNetwork/QHostAddress>

class QTcpSocket;

class SocksClient;
class SocksServer;

// Datagrams sent next to a SOCKS5 UDP association; the caller frames them.
class SocksUDP : public QObject {
    Q_OBJECT
public:
    ~SocksUDP() override;

    void change(const QString &host, int port);
    void write(const QByteArray &data);
    // Sends the payload behind an RFC 1928 UDP request header naming the current
    // destination, for peers that read the header.
    void writeFramed(const QByteArray &payload);

    // The RFC 1928 UDP request header (no fragmentation) and its reading; a short or
    // fragmented datagram does not read.
    static QByteArray frame(const QString &host, quint16 port, const QByteArray &payload);
    static bool unframe(const QByteArray &datagram, QString *host, quint16 *port, QByteArray *payload);

signals:
    void packetReady(const QByteArray &data);

private slots:
    void socketReadyRead();

private:
    friend class SocksClient;
    SocksUDP(SocksClient *client, const QString &host, int port, const QHostAddress &routeAddress, quint16 routePort);

    class Private;
    Private *d;
};

// A SOCKS5 connection (RFC 1928 with RFC 1929 user/password). As a client it reaches
// a target through a proxy; made by SocksServer it serves one incoming peer and asks
// its owner for every decision.
class SocksClient : public ByteStream {
    Q_OBJECT
public:
    enum Step { StepGreeting = 0, StepAuthentication = 1, StepCommand = 2 };
    enum Method { MethodNoAuth = 1, MethodUserPass = 2 };

    explicit SocksClient(QObject *parent = nullptr);
    ~SocksClient() override;

    void setAuth(const QString &user, const QString &pass = QString());
    void connectToHost(
        const QString &proxyHost, int proxyPort, const QString &targetHost, quint16 targetPort, bool udpMode = false);

    SocksUDP *createUDP(const QString &host, int port, const QHostAddress &routeAddress, quint16 routePort);

    QHostAddress peerAddress() const;
    quint16 peerPort() const;
    // The relay the proxy named for a UDP association; valid after connected().
    QString udpAddress() const;
    quint16 udpPort() const;

    bool isIncoming() const;
    // Server side: the last request's destination, and whether it asked for a UDP
    // association; a request arrived and was neither granted nor denied yet.
    QString requestedHost() const;
    quint16 requestedPort() const;
    bool requestedUdp() const;
    bool isRequestPending() const;
    // Server side: answers to incomingMethods(), incomingAuth() and the requests.
    void chooseMethod(int method);
    void authGrant(bool accept);
    void grantConnect();
    void grantUDPAssociate(const QString &relayHost, int relayPort);
    void requestDeny();

    QAbstractSocket *abstractSocket() const override;
    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    void close() override;
    // Nothing more will be written: the socket's sending half ends once the queued bytes
    // are out, so the far end (or a relay in between) sees the end; reading goes on.
    void endWrites();

signals:
    void connected();

    void incomingMethods(int methods);
    void incomingAuth(const QString &user, const QString &pass);
    void incomingConnectRequest(const QString &host, int port);
    void incomingUDPAssociateRequest();

public slots:
    void serve();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private slots:
    void sock_connected();
    void sock_connectionClosed();
    void sock_delayedCloseFinished();
    void sock_readyRead();
    void sock_bytesWritten(qint64 bytes);
    void sock_error(int code);
    void idleTimeout();

private:
    friend class SocksServer;
    class Private;
    Private *d;

    void startIncoming(QTcpSocket *socket, int idleTimeout);
    void resetState(bool clear = false);
    void writeNegotiation(const QByteArray &block);
    void processClient();
    void serveStep();
    void sendRequest();
    void updateIdleTimer();
    bool overBufferLimit();
    void shutdownWritesWhenFlushed();
};
