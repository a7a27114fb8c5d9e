#include "tcpportdiscoverer.h"

#include "tcpportscope.h"

#include <QtNetwork/QNetworkInterface>

namespace XMPP {

TcpPortDiscoverer::TcpPortDiscoverer(TcpPortScope *scope)
    : QObject(scope)
    , m_scope(scope)
{
}

void TcpPortDiscoverer::start()
{
    m_started = true;
    if (m_allowedTypes & TcpPortServer::Direct) {
        QList<QHostAddress> addresses;
        const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &ni : interfaces) {
            const QNetworkInterface::InterfaceFlags flags = ni.flags();
            if (!(flags & (QNetworkInterface::IsUp | QNetworkInterface::IsRunning))
                || (flags & QNetworkInterface::IsLoopBack))
                continue;
            const QList<QNetworkAddressEntry> entries = ni.addressEntries();
            for (const QNetworkAddressEntry &entry : entries) {
                QHostAddress address = entry.ip();
                if (address.isLoopback() || addresses.contains(address))
                    continue;
                // A link-local address means nothing without the link it is on.
                if (address.protocol() == QAbstractSocket::IPv6Protocol && address.isLinkLocal())
                    address.setScopeId(ni.name());
                addresses.append(address);
            }
        }

        for (const QHostAddress &address : std::as_const(addresses)) {
            TcpPortServerPtr server = m_scope->bindServer(address, 0);
            if (!server)
                continue;
            QHostAddress published = server->localAddress();
            published.setScopeId(QString());
            server->setPortType(TcpPortServer::Direct);
            server->setPublishHost(published.toString());
            server->setPublishPort(server->localPort());
            server->setExtra(QVariant());
            m_servers.append(server);
        }
    }
    if (!m_servers.isEmpty())
        emit portAvailable();
}

bool TcpPortDiscoverer::addExternalMapping(
    const QString &externalHost, quint16 externalPort, const QHostAddress &localAddress, quint16 localPort)
{
    if (!(m_allowedTypes & TcpPortServer::Assisted))
        return false;
    TcpPortServerPtr server = m_scope->bindServer(localAddress, localPort);
    if (!server)
        return false;
    server->setPortType(TcpPortServer::Assisted);
    server->setPublishHost(externalHost);
    server->setPublishPort(externalPort);
    server->setExtra(QVariant());
    m_servers.append(server);
    if (m_started)
        emit portAvailable();
    return true;
}

int TcpPortDiscoverer::restrictTypes(int mask)
{
    m_allowedTypes = mask;
    int remaining = 0;
    for (auto it = m_servers.begin(); it != m_servers.end();) {
        if ((*it)->portType() & mask) {
            remaining |= (*it)->portType();
            ++it;
        } else {
            it = m_servers.erase(it);
        }
    }
    return remaining;
}

QList<TcpPortServerPtr> TcpPortDiscoverer::takeServers()
{
    const QList<TcpPortServerPtr> taken = m_servers;
    m_servers.clear();
    for (const TcpPortServerPtr &server : taken)
        server->disconnect(this);
    return taken;
}

bool TcpPortDiscoverer::isExhausted() const
{
    return m_started ? m_servers.isEmpty() : m_allowedTypes == 0;
}

} // namespace XMPP
