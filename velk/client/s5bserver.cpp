/*
 * Accepts SOCKS5 clients and datagrams from peers and passes on those that name a stream key a
 * session has registered. A TCP client goes from takeIncoming() into an S5BIncomingConnection,
 * which runs greeting and request under a timer, stores the key and reports through result().
 * incomingResult() then offers the client to the sessions and denies it if none granted it.
 * Sources that collect too many denials are dropped as soon as they connect. Datagrams arrive on a
 * UDP socket bound to the listener's address and port and are checked against the same key set.
 */
#include "s5bserver.h"

#include "s5bincomingconnection.h"
#include "socksclient.h"
#include "socksserver.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QUdpSocket>

namespace XMPP {

namespace {
const int defaultRequestTimeoutMs = 30000;
// With these defaults, a source's fifth denial within 10 seconds of its first gets its new
// connections dropped until those 10 seconds are over.
const int defaultDenials = 5;
const int defaultDenialWindowMs = 10000;
// A datagram-mode frame is small; anything larger is not ours.
const int maxDatagramBytes = 65536;
const int flushGraceMs = 5000;
const int maxTrackedSources = 1024;
// A refused client goes once its refusal has left: deleting it at once would reset
// the connection with the reply still queued.
void deleteWhenFlushed(SocksClient *client)
{
    // Without a connected socket neither signal below would come, so the client is scheduled for
    // deletion now.
    QAbstractSocket *socket = client->abstractSocket();
    if (!socket || socket->state() == QAbstractSocket::UnconnectedState) {
        client->deleteLater();
        return;
    }
    QObject::connect(socket, &QAbstractSocket::disconnected, client, &QObject::deleteLater);
    QObject::connect(socket, &QAbstractSocket::errorOccurred, client, &QObject::deleteLater);
    // Covers a peer that never closes its end. The client is the timer's context, so nothing fires
    // if it has gone earlier.
    QTimer::singleShot(flushGraceMs, client, &QObject::deleteLater);
}

} // namespace

class S5BServer::Private {
public:
    // The clock starts at a source's first denial and later ones do not restart it, so the window
    // does not slide.
    struct Denials {
        int count = 0;
        QElapsedTimer since;
    };

    SocksServer *socks = nullptr;
    QUdpSocket *udp = nullptr;
    QSet<QString> keys;
    int requestTimeoutMs = defaultRequestTimeoutMs;
    int denialLimit = defaultDenials;
    int denialWindowMs = defaultDenialWindowMs;
    QHash<QString, Denials> denials;

    // An expired entry is erased at the next visit and the source starts again from zero. With
    // limit 5 and window 10000, denials at 0, 1, 2, 3 and 4 seconds refuse the source from then
    // on, and a connection at 11 seconds is let in.
    bool refused(const QHostAddress &source)
    {
        auto it = denials.find(source.toString());
        if (it == denials.end())
            return false;
        if (it->since.hasExpired(denialWindowMs)) {
            denials.erase(it);
            return false;
        }
        return it->count >= denialLimit;
    }

    void countDenial(const QHostAddress &source)
    {
        // Many guessing sources must not grow the table without end.
        if (denials.size() >= maxTrackedSources) {
            for (auto it = denials.begin(); it != denials.end();)
                it = it->since.hasExpired(denialWindowMs) ? denials.erase(it) : std::next(it);
        }
        Denials &entry = denials[source.toString()];
        // A new entry's clock has not been started, so isValid() is false and the window opens
        // with this denial.
        if (!entry.since.isValid() || entry.since.hasExpired(denialWindowMs)) {
            entry.count = 0;
            entry.since.start();
        }
        ++entry.count;
    }
};

// The socket must already be listening, because its address and port are read here for the
// datagram socket. A failed bind is not fatal: udp stays null and streams still work.
S5BServer::S5BServer(QTcpServer *serverSocket)
    : TcpPortServer(serverSocket)
    , d(new Private)
{
    d->socks = new SocksServer(this);
    d->socks->setServer(serverSocket);
    connect(d->socks, &SocksServer::incomingReady, this, &S5BServer::takeIncoming);

    // Datagram mode sends to the listener's own address and port.
    d->udp = new QUdpSocket(this);
    if (d->udp->bind(serverSocket->serverAddress(), serverSocket->serverPort())) {
        connect(d->udp, &QUdpSocket::readyRead, this, &S5BServer::readUdp);
    } else {
        qInfo("SOCKS5 bytestream server on port %u takes no datagrams: %s", unsigned(serverSocket->serverPort()),
            qPrintable(d->udp->errorString()));
        delete d->udp;
        d->udp = nullptr;
    }
}

S5BServer::~S5BServer()
{
    delete d;
}

// Keys form a set and are not counted: after adding one twice, a single removeKey() makes it
// unknown.
void S5BServer::addKey(const QString &key)
{
    d->keys.insert(key);
}

void S5BServer::removeKey(const QString &key)
{
    d->keys.remove(key);
}

bool S5BServer::hasKey(const QString &key) const
{
    return d->keys.contains(key);
}

// False without a datagram port, or when the socket did not take the whole datagram.
bool S5BServer::writeUdp(const QHostAddress &address, quint16 port, const QByteArray &datagram)
{
    return d->udp && d->udp->writeDatagram(datagram, address, port) == datagram.size();
}

bool S5BServer::hasUdp() const
{
    return d->udp != nullptr;
}

// Applies to clients taken from now on; timers already running keep their old limit.
void S5BServer::setRequestTimeoutMs(int msecs)
{
    d->requestTimeoutMs = msecs;
}

void S5BServer::setDenialLimit(int denials, int windowMs)
{
    d->denialLimit = denials;
    d->denialWindowMs = windowMs;
}

void S5BServer::takeIncoming()
{
    while (SocksClient *client = d->socks->takeIncoming()) {
        if (d->refused(client->peerAddress())) {
            client->deleteLater();
            continue;
        }
        auto *incoming = new S5BIncomingConnection(client, d->requestTimeoutMs, this);
        connect(incoming, &S5BIncomingConnection::result, this, &S5BServer::incomingResult);
    }
}

void S5BServer::incomingResult(bool ok)
{
    auto *incoming = qobject_cast<S5BIncomingConnection *>(sender());
    if (!incoming)
        return;
    // Deletion is deferred because this slot runs inside the connection's own signal and still
    // reads from it below.
    incoming->deleteLater();
    if (!ok)
        return;
    const QString key = incoming->requestedKey();
    QPointer<SocksClient> client = incoming->takeClient();
    // A session that grants the client takes it from here.
    client->setParent(this);
    const QHostAddress source = client->peerAddress();
    QPointer<S5BServer> self(this);
    // Only streams a session waits for reach the sessions at all.
    if (d->keys.contains(key))
        emit incomingConnection(client, key);
    // A slot may have deleted this server or the client.
    if (!self || !client)
        return;
    // Still pending means that nobody granted it, either because the key is unknown or because no
    // session wanted the client. Both count as a denial.
    if (client->isRequestPending()) {
        qInfo("SOCKS5 bytestream: refused %s, no stream waits for its key", qPrintable(source.toString()));
        d->countDenial(source);
        client->requestDeny();
    }
    if (!client->isOpen())
        deleteWhenFlushed(client);
}

void S5BServer::readUdp()
{
    QPointer<S5BServer> self(this);
    while (self && d->udp->hasPendingDatagrams()) {
        // An oversized datagram is read into the capped buffer just to take it off the queue, and
        // is then dropped.
        const qint64 size = d->udp->pendingDatagramSize();
        QByteArray datagram(int(qBound(qint64(0), size, qint64(maxDatagramBytes))), Qt::Uninitialized);
        QHostAddress from;
        quint16 fromPort = 0;
        const qint64 read = d->udp->readDatagram(datagram.data(), datagram.size(), &from, &fromPort);
        if (read < 0 || size > maxDatagramBytes)
            continue;
        datagram.truncate(int(read));
        QString key;
        quint16 port = 0;
        QByteArray payload;
        // The frame's port field serves as a flag: 1 marks an init datagram, 0 ordinary payload,
        // and higher values are dropped.
        if (!SocksUDP::unframe(datagram, &key, &port, &payload) || port > 1 || !d->keys.contains(key))
            continue;
        emit incomingUdp(port == 1, from, fromPort, key, payload);
    }
}

TcpPortServer *S5BServersProducer::createServerObject(QTcpServer *socket)
{
    // Parentless: the scope's shared references decide when it goes, and the SOCKS5
    // server takes the listening socket with it.
    return new S5BServer(socket);
}

// One timer covers greeting and request together, so a slow client cannot gain time by finishing
// the first step.
S5BIncomingConnection::S5BIncomingConnection(SocksClient *socksClient, int timeoutMs, QObject *parent)
    : QObject(parent)
    , client(socksClient)
{
    client->setParent(this);
    connect(client, &SocksClient::incomingMethods, this, &S5BIncomingConnection::incomingMethods);
    connect(client, &SocksClient::incomingConnectRequest, this, &S5BIncomingConnection::incomingConnectRequest);
    // This signal's host and port are read back from the client, so both kinds of request go
    // through the same check.
    connect(client, &SocksClient::incomingUDPAssociateRequest, this,
        [this] { incomingConnectRequest(client->requestedHost(), client->requestedPort()); });
    connect(client, &SocksClient::error, this, &S5BIncomingConnection::doError);
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, this, &S5BIncomingConnection::doError);
    timer.start(timeoutMs);
}

S5BIncomingConnection::~S5BIncomingConnection()
{
    delete client;
}

// Ownership passes to the caller, but the client is still this object's child: it must get a new
// parent before this object is deleted.
SocksClient *S5BIncomingConnection::takeClient()
{
    SocksClient *taken = client;
    client = nullptr;
    return taken;
}

QString S5BIncomingConnection::requestedKey() const
{
    return key;
}

void S5BIncomingConnection::incomingMethods(int methods)
{
    if (methods & SocksClient::MethodNoAuth)
        client->chooseMethod(SocksClient::MethodNoAuth);
    else
        doError();
}

// The host field carries the stream key, and only port 0 is accepted with it. The key is stored
// before result(true), since the receiver reads it while the signal runs.
void S5BIncomingConnection::incomingConnectRequest(const QString &host, int port)
{
    if (port != 0) {
        doError();
        return;
    }
    key = host;
    timer.stop();
    // Cuts the client's signals to this object, so a later socket error cannot report a second
    // result.
    client->disconnect(this);
    emit result(true);
}

// Does nothing once the client was handed over or has already failed. The client may be the one
// signalling, hence deleteLater(), and clearing the pointer keeps the destructor from deleting it
// again.
void S5BIncomingConnection::doError()
{
    if (!client)
        return;
    timer.stop();
    client->disconnect(this);
    client->deleteLater();
    client = nullptr;
    emit result(false);
}

} // namespace XMPP
