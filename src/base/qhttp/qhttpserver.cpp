/*
 * Accepts TCP connections and keeps their number under a cap. The listening socket hands each new
 * socket to Private::admit(), which makes room if needed and wraps it in a QHttpConnection; the
 * closed signal of that object takes it off the list again. A new cap takes effect at the next
 * admission, a new idle time-out at once for the connections held.
 */
#include "qhttpserver.h"

#include "qhttpconnection.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <algorithm>

namespace qhttp::server {

class QHttpServer::Private {
public:
    explicit Private(QHttpServer *q)
        : q(q)
    {
    }

    void admit(QTcpSocket *socket);
    bool dropIdlest();

    QHttpServer *q;
    QTcpServer *tcpServer = nullptr;
    Callback callback;
    QList<QHttpConnection *> connections;
    int maxConnections = defaultMaxConnections;
    int idleTimeout = defaultIdleTimeout;
};

void QHttpServer::Private::admit(QTcpSocket *socket)
{
    // Each drop must take the connection off the list, through its closed signal, before
    // dropIdlest() returns, or the loop would not get on. It can run more than once: with 64 idle
    // connections held and the cap lowered to 10, 55 go, which leaves 9 and a place for the
    // newcomer.
    while (connections.size() >= maxConnections && dropIdlest()) { }
    if (connections.size() >= maxConnections) {
        // Every connection is owed an answer: the newcomer waits for none.
        socket->abort();
        socket->deleteLater();
        return;
    }
    auto *connection = new QHttpConnection(socket, callback, idleTimeout, q);
    connections.append(connection);
    QObject::connect(
        connection, &QHttpConnection::closed, q, [this, connection] { connections.removeOne(connection); });
}

bool QHttpServer::Private::dropIdlest()
{
    QHttpConnection *idlest = nullptr;
    for (QHttpConnection *connection : std::as_const(connections)) {
        if (connection->isIdle() && (!idlest || connection->idleTimeLeft() < idlest->idleTimeLeft()))
            idlest = connection;
    }
    if (!idlest)
        return false;
    idlest->drop();
    return true;
}

QHttpServer::QHttpServer(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(this))
{
    d->tcpServer = new QTcpServer(this);
    connect(d->tcpServer, &QTcpServer::newConnection, this, [this]() {
        while (QTcpSocket *socket = d->tcpServer->nextPendingConnection())
            d->admit(socket);
    });
}

QHttpServer::~QHttpServer()
{
    // Connections first: they hand their unfinished answers over before those go.
    const QList<QHttpConnection *> connections = findChildren<QHttpConnection *>(Qt::FindDirectChildrenOnly);
    // Emptied first, so a closed signal sent during the deletion finds nothing to remove.
    d->connections.clear();
    qDeleteAll(connections);
}

bool QHttpServer::listen(const QHostAddress &address, quint16 port, Callback callback)
{
    // Stored before listening starts, since admit() passes it to every connection it creates.
    d->callback = std::move(callback);
    return d->tcpServer->listen(address, port);
}

QTcpServer *QHttpServer::tcpServer() const
{
    return d->tcpServer;
}

void QHttpServer::setMaxConnections(int count)
{
    d->maxConnections = std::max(count, 1);
}

int QHttpServer::maxConnections() const
{
    return d->maxConnections;
}

void QHttpServer::setIdleTimeout(int milliseconds)
{
    d->idleTimeout = std::max(milliseconds, 1);
    for (QHttpConnection *connection : std::as_const(d->connections))
        connection->setIdleTimeout(d->idleTimeout);
}

int QHttpServer::idleTimeout() const
{
    return d->idleTimeout;
}

int QHttpServer::connectionCount() const
{
    return int(d->connections.size());
}

} // namespace qhttp::server
