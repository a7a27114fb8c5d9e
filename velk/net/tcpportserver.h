#pragma once

#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtCore/QVariant>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>

namespace XMPP {

// One published listener: the socket that accepts, and what to announce to peers.
class TcpPortServer : public QObject {
    Q_OBJECT
public:
    enum PortType { NoType = 0, Direct = 0x1, Assisted = 0x2, Tunnel = 0x4 };

    explicit TcpPortServer(QTcpServer *serverSocket, QObject *parent = nullptr)
        : QObject(parent)
        , m_serverSocket(serverSocket)
    {
    }

    QTcpServer *serverSocket() const { return m_serverSocket; }
    QHostAddress localAddress() const { return m_serverSocket->serverAddress(); }
    quint16 localPort() const { return m_serverSocket->serverPort(); }

    int portType() const { return m_type; }
    void setPortType(int type) { m_type = type; }
    QString publishHost() const { return m_publishHost; }
    void setPublishHost(const QString &host) { m_publishHost = host; }
    quint16 publishPort() const { return m_publishPort; }
    void setPublishPort(quint16 port) { m_publishPort = port; }
    QVariant extra() const { return m_extra; }
    void setExtra(const QVariant &extra) { m_extra = extra; }

private:
    QTcpServer *m_serverSocket;
    int m_type = NoType;
    QString m_publishHost;
    quint16 m_publishPort = 0;
    QVariant m_extra;
};

using TcpPortServerPtr = QSharedPointer<TcpPortServer>;

} // namespace XMPP
