#pragma once

#include "serviceresolver.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QHostAddress>

class QTcpSocket;
class QTcpSocketSignalRelay;

// Makes one outgoing TCP connection for a BSocket: IPv6 first, IPv4 a moment
// later, and the first socket to connect wins.
class HappyEyeballsConnector : public QObject {
    Q_OBJECT
public:
    enum AttemptState {
        AttemptCreated = 1,
        AttemptResolving = 2,
        AttemptConnecting = 3,
        AttemptConnected = 4,
        AttemptFailed = 5 // this family has no address left to try
    };

    struct ConnectAttempt {
        QTcpSocket *socket = nullptr;
        QTcpSocketSignalRelay *relay = nullptr;
        int state = AttemptCreated;
        QString hostname;
        QString service;
        XMPP::ServiceResolver *resolver = nullptr;
    };

    explicit HappyEyeballsConnector(QObject *parent = nullptr);

    void connectToHost(const QStringList &services, const QString &transport, const QString &domain, quint16 port);
    void connectToHost(const QString &host, quint16 port, QAbstractSocket::NetworkLayerProtocol protocol);
    void connectToAddress(const QHostAddress &address, quint16 port);

    // Hands the connected attempt over; the connector forgets it.
    ConnectAttempt takeWinner();

    // Delay before the second address family starts.
    static constexpr int fallbackDelay = 250;
    void setFallbackDelay(int msecs);

signals:
    void connected();
    void error(QAbstractSocket::SocketError socketError);

private slots:
    void qs_connected();
    void qs_error(QAbstractSocket::SocketError socketError);
    void splitSrvResolvers();
    void handleDnsReady(const QHostAddress &address, quint16 port, const QString &hostname, const QString &service);
    void handleDnsError(XMPP::ServiceResolver::Error e);
    void startFallback();

private:
    void addAttempt();
    void attachResolver(XMPP::ServiceResolver *resolver);
    int indexOfRelay(QObject *relay) const;
    int indexOfResolver(QObject *resolver) const;

    QString m_transport;
    QString m_host;
    quint16 m_port = 0;
    QHostAddress m_address;
    QAbstractSocket::NetworkLayerProtocol m_fallbackProtocol = QAbstractSocket::IPv4Protocol;
    QString m_lastError;
    int m_currentIndex = -1;
    QList<ConnectAttempt> m_attempts;
    QTimer m_fallbackTimer;
};
