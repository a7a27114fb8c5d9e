#pragma once

#include "tcpportserver.h"

namespace XMPP {

class TcpPortScope;

// Collects listeners for one use: one on every usable local address, plus those that
// external mappings make reachable.
class TcpPortDiscoverer : public QObject {
    Q_OBJECT
public:
    bool addExternalMapping(
        const QString &externalHost, quint16 externalPort, const QHostAddress &localAddress, quint16 localPort);
    // Keeps only servers of the given types; returns the types that remain.
    int restrictTypes(int mask);
    QList<TcpPortServerPtr> takeServers();
    bool isExhausted() const;

public slots:
    void start();

signals:
    void portAvailable();

private:
    friend class TcpPortScope;
    explicit TcpPortDiscoverer(TcpPortScope *scope);

    bool m_started = false;
    int m_allowedTypes = TcpPortServer::Direct | TcpPortServer::Assisted | TcpPortServer::Tunnel;
    TcpPortScope *m_scope;
    QList<TcpPortServerPtr> m_servers;
};

} // namespace XMPP
