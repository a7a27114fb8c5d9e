#pragma once

#include "tcpportserver.h"

namespace XMPP {

class TcpPortDiscoverer;

// A named group of listeners (for example all SOCKS5 bytestream ports). Listeners on
// the same address and non-zero port are shared while anyone holds them.
class TcpPortScope : public QObject {
    Q_OBJECT
public:
    TcpPortScope();
    ~TcpPortScope() override;

    // A new discoverer of this group; the caller owns it. It starts in a later pass
    // of the event loop, after the registry's newDiscoverer() handlers ran.
    TcpPortDiscoverer *disco();
    // Port 0 always opens a fresh listener. Null when listening fails.
    TcpPortServerPtr bindServer(const QHostAddress &address, quint16 port);
    QList<TcpPortServerPtr> liveServers() const;

protected:
    virtual TcpPortServer *createServerObject(QTcpServer *socket) = 0;
    virtual void disposeServer(TcpPortServer *server);

private:
    class Private;
    Private *d;
};

} // namespace XMPP
