#include "faultyrelay.h"

#include <QtCore/QList>
#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QTcpServer>
#include <QtNetwork/QTcpSocket>

#include <memory>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace KivoraTest {

namespace {

constexpr int drainQuietMs = 20;

struct Link {
    QPointer<QTcpSocket> client;
    QPointer<QTcpSocket> server;
    QByteArray toServer;
    QByteArray toClient;
    bool serverUp = false;
    // The server closed its side while the line to the client was frozen.
    bool serverClosed = false;
    int frozen = 0;
};

// The client's small writes wait in its system for our acknowledgement (Nagle); a
// delayed one would leave them there when the test cuts. The option lapses, so it is
// set again after every read.
void acknowledgeAtOnce(QTcpSocket *socket)
{
    const int on = 1;
    if (socket->socketDescriptor() >= 0)
        ::setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// Closing with a zero linger time sends a reset instead of the orderly close.
void resetConnection(QTcpSocket *socket)
{
    socket->flush();
    const linger noLinger { 1, 0 };
    if (socket->socketDescriptor() >= 0)
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &noLinger, sizeof noLinger);
    socket->abort();
    socket->deleteLater();
}

// Lets the socket send what it holds, then go.
void closeWhenFlushed(QTcpSocket *socket)
{
    socket->disconnect();
    QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater();
}

} // namespace

class FaultyRelay::Private {
public:
    explicit Private(FaultyRelay *q)
        : q(q)
    {
    }

    FaultyRelay *q;
    QTcpServer listener;
    QString targetHost;
    quint16 targetPort = 0;
    quint16 port = 0;
    QList<Link *> links;
    int accepted = 0;
    qint64 forwardedToServer = 0;
    qint64 forwardedToClient = 0;
    Direction cutDirection = ToClient;
    CutMode cutMode = ResetConnection;
    qint64 cutBudget = -1;
    bool serverHearsCuts = false;
    int pieceToServer = 0;
    int pieceToClient = 0;
    // Server sides of cut connections that the server has not closed yet.
    int serverSidesClosing = 0;

    void accept()
    {
        while (QTcpSocket *client = listener.nextPendingConnection()) {
            ++accepted;
            auto *link = new Link;
            links.append(link);
            link->client = client;
            link->server = new QTcpSocket(q);
            client->setParent(q);
            acknowledgeAtOnce(client);
            QObject::connect(client, &QIODevice::readyRead, q, [this, link]() {
                acknowledgeAtOnce(link->client);
                link->toServer += link->client->readAll();
                pump(link);
            });
            QObject::connect(client, &QAbstractSocket::disconnected, q, [this, link]() { clientGone(link); });
            QObject::connect(client, &QIODevice::bytesWritten, q, [this, link]() { pump(link); });
            QObject::connect(link->server, &QAbstractSocket::connected, q, [this, link]() {
                link->serverUp = true;
                pump(link);
            });
            QObject::connect(link->server, &QIODevice::readyRead, q, [this, link]() {
                link->toClient += link->server->readAll();
                pump(link);
            });
            QObject::connect(link->server, &QAbstractSocket::disconnected, q, [this, link]() { serverGone(link); });
            QObject::connect(link->server, &QIODevice::bytesWritten, q, [this, link]() { pump(link); });
            QObject::connect(link->server, &QAbstractSocket::errorOccurred, q, [this, link]() {
                if (!link->serverUp)
                    serverGone(link);
            });
            link->server->connectToHost(targetHost, targetPort);
        }
    }

    int pieceSize(Direction direction) const { return direction == ToServer ? pieceToServer : pieceToClient; }

    // In pieces, the next waits until the one before has left the socket.
    bool readyFor(QTcpSocket *socket, Direction direction) const
    {
        return pieceSize(direction) == 0 || socket->bytesToWrite() == 0;
    }

    void send(QTcpSocket *socket, const QByteArray &bytes, Direction direction)
    {
        // Each piece a segment of its own, not held back to join the next.
        if (pieceSize(direction) > 0)
            socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        socket->write(bytes);
    }

    void pump(Link *link)
    {
        if (link->serverUp && serverSidesClosing == 0 && !(link->frozen & ToServer) && !link->toServer.isEmpty()
            && readyFor(link->server, ToServer)) {
            const QByteArray bytes = takeAllowed(link->toServer, ToServer);
            send(link->server, bytes, ToServer);
            forwardedToServer += bytes.size();
            if (cutNow())
                return;
        }
        if (!(link->frozen & ToClient) && !link->toClient.isEmpty() && readyFor(link->client, ToClient)) {
            const QByteArray bytes = takeAllowed(link->toClient, ToClient);
            send(link->client, bytes, ToClient);
            forwardedToClient += bytes.size();
            cutNow();
        }
    }

    // The bytes that may go now: all, one piece, or what is left of the budget before a cut.
    QByteArray takeAllowed(QByteArray &pending, Direction direction)
    {
        qint64 n = pending.size();
        if (pieceSize(direction) > 0)
            n = qMin(n, qint64(pieceSize(direction)));
        if (cutBudget >= 0 && cutDirection == direction) {
            n = qMin(n, cutBudget);
            cutBudget -= n;
        }
        const QByteArray bytes = pending.left(n);
        pending.remove(0, n);
        return bytes;
    }

    bool cutNow()
    {
        if (cutBudget != 0)
            return false;
        cutBudget = -1;
        // What did not fit the budget towards the server never gets there.
        cutAll(cutDirection != ToServer, cutMode);
        return true;
    }

    void drop(Link *link)
    {
        if (link->client)
            link->client->disconnect(q);
        if (link->server)
            link->server->disconnect(q);
        links.removeOne(link);
        delete link;
    }

    void cutAll(bool forwardPending, CutMode mode)
    {
        const QList<Link *> all = links;
        for (Link *link : all) {
            QTcpSocket *client = link->client;
            QTcpSocket *server = link->server;
            const bool held = link->frozen & ToServer;
            drop(link);
            // What the client's system accepted before the cut may still be on its way
            // through the loopback device: take it until the line stays quiet.
            acknowledgeAtOnce(client);
            QByteArray rest = client->readAll();
            while (client->waitForReadyRead(drainQuietMs)) {
                acknowledgeAtOnce(client);
                rest += client->readAll();
            }
            const bool forward = server->state() == QAbstractSocket::ConnectedState && forwardPending && !held;
            if (forward) {
                server->write(rest);
                forwardedToServer += rest.size();
            }
            if (serverHearsCuts && server->state() == QAbstractSocket::ConnectedState) {
                closeTowardsServer(server);
            } else if (forward) {
                // Like a real cut, the server does not hear of it: the connection stays
                // until the server ends it, and what it says goes nowhere.
                QObject::connect(server, &QIODevice::readyRead, server, [server]() { server->readAll(); });
                QObject::connect(server, &QAbstractSocket::disconnected, server, &QObject::deleteLater);
            } else {
                server->abort();
                server->deleteLater();
            }
            if (mode == ResetConnection)
                resetConnection(client);
            else
                closeWhenFlushed(client);
        }
        emit q->connectionsCut();
    }

    // Half-closes the server side once its bytes are written, and holds every other
    // connection's bytes back until the server, having read them all, closes too.
    void closeTowardsServer(QTcpSocket *server)
    {
        ++serverSidesClosing;
        auto finished = std::make_shared<bool>(false);
        const auto closed = [this, server, finished]() {
            if (*finished)
                return;
            *finished = true;
            server->deleteLater();
            if (--serverSidesClosing == 0) {
                for (Link *link : QList<Link *>(links))
                    if (links.contains(link))
                        pump(link);
            }
        };
        const auto shutDownWhenWritten = [server]() {
            if (server->bytesToWrite() == 0 && server->socketDescriptor() >= 0)
                ::shutdown(int(server->socketDescriptor()), SHUT_WR);
        };
        QObject::connect(server, &QIODevice::readyRead, q, [server]() { server->readAll(); });
        QObject::connect(server, &QIODevice::bytesWritten, q, shutDownWhenWritten);
        QObject::connect(server, &QAbstractSocket::disconnected, q, closed);
        QObject::connect(server, &QAbstractSocket::errorOccurred, q, closed);
        server->flush();
        shutDownWhenWritten();
    }

    void clientGone(Link *link)
    {
        if (link->server) {
            if (link->serverUp && serverSidesClosing == 0 && !(link->frozen & ToServer))
                link->server->write(link->toServer);
            closeWhenFlushed(link->server);
        }
        if (link->client)
            link->client->deleteLater();
        drop(link);
    }

    void serverGone(Link *link)
    {
        link->toClient += link->server->readAll();
        link->serverUp = false;
        // A frozen line carries no close either: the client hears of it when the line
        // comes back, or of the cut.
        if (link->client && (link->frozen & ToClient)) {
            link->serverClosed = true;
            return;
        }
        if (link->client) {
            if (!(link->frozen & ToClient))
                link->client->write(link->toClient);
            closeWhenFlushed(link->client);
        }
        link->server->deleteLater();
        drop(link);
    }
};

FaultyRelay::FaultyRelay(QObject *parent)
    : QObject(parent)
    , d(new Private(this))
{
    connect(&d->listener, &QTcpServer::newConnection, this, [this]() { d->accept(); });
}

FaultyRelay::~FaultyRelay()
{
    qDeleteAll(d->links);
}

bool FaultyRelay::listen(const QString &targetHost, quint16 targetPort)
{
    d->targetHost = targetHost;
    d->targetPort = targetPort;
    if (!d->listener.listen(QHostAddress::LocalHost, 0))
        return false;
    d->port = d->listener.serverPort();
    return true;
}

QString FaultyRelay::host() const
{
    return QStringLiteral("127.0.0.1");
}

quint16 FaultyRelay::port() const
{
    return d->port;
}

void FaultyRelay::cut(CutMode mode)
{
    d->cutAll(true, mode);
}

void FaultyRelay::cutAfter(Direction direction, qint64 bytes, CutMode mode)
{
    d->cutDirection = direction;
    d->cutMode = mode;
    d->cutBudget = bytes;
    if (bytes == 0) {
        d->cutNow();
        return;
    }
    for (Link *link : QList<Link *>(d->links)) {
        if (d->cutBudget < 0)
            break;
        d->pump(link);
    }
}

void FaultyRelay::freeze(Direction directions)
{
    for (Link *link : std::as_const(d->links))
        link->frozen |= directions;
}

void FaultyRelay::release()
{
    for (Link *link : QList<Link *>(d->links)) {
        if (!d->links.contains(link))
            continue;
        link->frozen = 0;
        if (link->serverClosed)
            d->serverGone(link);
        else
            d->pump(link);
    }
}

bool FaultyRelay::refuseConnections(bool refuse)
{
    if (refuse) {
        d->listener.close();
        return true;
    }
    return d->listener.isListening() || d->listener.listen(QHostAddress::LocalHost, d->port);
}

void FaultyRelay::setPieceSize(Direction directions, int bytes)
{
    if (directions & ToServer)
        d->pieceToServer = bytes;
    if (directions & ToClient)
        d->pieceToClient = bytes;
    for (Link *link : QList<Link *>(d->links)) {
        if (d->links.contains(link))
            d->pump(link);
    }
}

void FaultyRelay::setServerHearsCuts(bool hears)
{
    d->serverHearsCuts = hears;
}

int FaultyRelay::connectionCount() const
{
    return d->accepted;
}

int FaultyRelay::openConnectionCount() const
{
    return d->links.size();
}

qint64 FaultyRelay::bytesForwarded(Direction direction) const
{
    return direction == ToServer ? d->forwardedToServer : d->forwardedToClient;
}

} // namespace KivoraTest
