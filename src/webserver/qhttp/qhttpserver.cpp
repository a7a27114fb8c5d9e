/*
 * Listens on a TCP port and turns accepted sockets into QHttpConnection children of the server,
 * which get the callback given to listen().
 */
#include "qhttpserver.h"

#include "qhttpconnection.h"

#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace qhttp::server {

class QHttpServer::Private {
public:
    QTcpServer *tcpServer = nullptr;
    Callback callback;
};

QHttpServer::QHttpServer(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->tcpServer = new QTcpServer(this);
    connect(d->tcpServer, &QTcpServer::newConnection, this, [this]() {
        // One signal may stand for several waiting sockets, so the queue is emptied.
        while (QTcpSocket *socket = d->tcpServer->nextPendingConnection())
            new QHttpConnection(socket, d->callback, this);
    });
}

QHttpServer::~QHttpServer()
{
    // Connections first: they hand their unfinished answers over before those go.
    const QList<QHttpConnection *> connections = findChildren<QHttpConnection *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(connections);
}

bool QHttpServer::listen(const QHostAddress &address, quint16 port, Callback callback)
{
    // Set before listening, because connections are given it as they are accepted.
    d->callback = std::move(callback);
    return d->tcpServer->listen(address, port);
}

QTcpServer *QHttpServer::tcpServer() const
{
    return d->tcpServer;
}

} // namespace qhttp::server
