#include "tcpportscope.h"

#include "tcpportdiscoverer.h"

#include <QtCore/QHash>
#include <QtCore/QPointer>

namespace XMPP {

class TcpPortScope::Private {
public:
    using Key = QPair<QHostAddress, quint16>;
    QHash<Key, QWeakPointer<TcpPortServer>> registry;
};

TcpPortScope::TcpPortScope()
    : d(new Private)
{
}

TcpPortScope::~TcpPortScope()
{
    delete d;
}

TcpPortDiscoverer *TcpPortScope::disco()
{
    auto *discoverer = new TcpPortDiscoverer(this);
    // By name, so a group that was never registered simply has nobody to tell.
    if (parent())
        QMetaObject::invokeMethod(
            parent(), "newDiscoverer", Qt::DirectConnection, Q_ARG(XMPP::TcpPortDiscoverer *, discoverer));
    QMetaObject::invokeMethod(discoverer, "start", Qt::QueuedConnection);
    return discoverer;
}

TcpPortServerPtr TcpPortScope::bindServer(const QHostAddress &address, quint16 port)
{
    if (port) {
        TcpPortServerPtr shared = d->registry.value(qMakePair(address, port)).toStrongRef();
        if (shared)
            return shared;
    }

    auto *socket = new QTcpServer(this);
    if (!socket->listen(address, port)) {
        delete socket;
        return {};
    }

    TcpPortServer *server = createServerObject(socket);
    const Private::Key key(socket->serverAddress(), socket->serverPort());
    TcpPortServerPtr shared(server, [](TcpPortServer *released) {
        auto *scope = qobject_cast<TcpPortScope *>(released->parent());
        if (!scope) {
            delete released;
            return;
        }
        const Private::Key key(released->localAddress(), released->localPort());
        auto it = scope->d->registry.find(key);
        if (it != scope->d->registry.end() && !it.value().toStrongRef())
            scope->d->registry.erase(it);
        scope->disposeServer(released);
    });
    d->registry.insert(key, shared.toWeakRef());
    return shared;
}

QList<TcpPortServerPtr> TcpPortScope::liveServers() const
{
    QList<TcpPortServerPtr> live;
    for (const QWeakPointer<TcpPortServer> &weak : std::as_const(d->registry)) {
        if (TcpPortServerPtr shared = weak.toStrongRef())
            live.append(shared);
    }
    return live;
}

void TcpPortScope::disposeServer(TcpPortServer *server)
{
    // The listening socket is ours, not the server object's: close it too, or the
    // port stays taken until the group goes.
    QTcpServer *socket = server->serverSocket();
    if (socket && socket->parent() == this)
        delete socket;
    delete server;
}

} // namespace XMPP
