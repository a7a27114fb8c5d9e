#include "socksserver.h"

#include "socksclient.h"

#include <QtCore/QTimer>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

namespace {
const int defaultIdleTimeout = 30000;
} // namespace

class SocksServer::Private {
public:
    QTcpServer *server = nullptr;
    QList<SocksClient *> incoming;
    int idleTimeout = defaultIdleTimeout;
};

SocksServer::SocksServer(QObject *parent)
    : QObject(parent)
    , d(new Private)
{
}

SocksServer::~SocksServer()
{
    delete d->server;
    qDeleteAll(d->incoming);
    delete d;
}

void SocksServer::setServer(QTcpServer *server)
{
    delete d->server;
    d->server = server;
    if (!server)
        return;
    server->setParent(this);
    connect(server, &QTcpServer::newConnection, this, &SocksServer::newConnection);
}

QTcpServer *SocksServer::server() const
{
    return d->server;
}

void SocksServer::setIdleTimeout(int msecs)
{
    d->idleTimeout = msecs;
}

int SocksServer::idleTimeout() const
{
    return d->idleTimeout;
}

SocksClient *SocksServer::takeIncoming()
{
    if (d->incoming.isEmpty())
        return nullptr;
    SocksClient *client = d->incoming.takeFirst();
    disconnect(client, &SocksClient::error, this, &SocksServer::connectionError);
    QTimer::singleShot(0, client, &SocksClient::serve);
    return client;
}

void SocksServer::newConnection()
{
    while (d->server && d->server->hasPendingConnections()) {
        QTcpSocket *socket = d->server->nextPendingConnection();
        // The owner takes connections as they come; a backlog it never takes is a
        // peer flooding us, so the surplus is turned away at once.
        if (d->incoming.size() >= d->server->maxPendingConnections()) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        auto *client = new SocksClient(this);
        client->startIncoming(socket, d->idleTimeout);
        connect(client, &SocksClient::error, this, &SocksServer::connectionError);
        d->incoming.append(client);
        emit incomingReady();
    }
}

void SocksServer::connectionError()
{
    auto *client = qobject_cast<SocksClient *>(sender());
    if (!client || !d->incoming.removeOne(client))
        return;
    client->deleteLater();
}
