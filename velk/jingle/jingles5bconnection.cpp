/*
 * Presents the SocksClient of the chosen candidate as the transport's byte stream.
 * attachSocksClient() takes the client over and forwards its signals; reads and writes then go
 * straight to it, and without a client they return -1. The stream ends through finish() when the
 * client fails or the peer closes, in the latter case only after the received bytes have been
 * read, or through close() when this side is done.
 */
#include "jingles5b.h"
#include "socksclient.h"

#include <QtCore/QTimer>

namespace XMPP {
namespace Jingle {
namespace S5B {

namespace {

constexpr quint32 connectionFeatures = 0x0A68;

} // namespace

class Connection::Private {
public:
    QPointer<SocksClient> client;
    // The peer has closed, but bytes it sent may still be waiting in the client.
    bool peerClosed = false;
    // Set once by finish(), so the closing signals are not sent twice by it.
    bool finished = false;
};

Connection::Connection()
    : d(new Private)
{
}

Connection::~Connection()
{
    if (d->client) {
        // Detached before the delete, so the dying client cannot call into a connection that is
        // itself being destroyed.
        d->client->disconnect(this);
        delete d->client;
    }
}

void Connection::attachSocksClient(SocksClient *client)
{
    if (!client || !client->isOpen()) {
        qCritical("jingle-s5b: a closed SOCKS5 connection cannot carry the transfer");
        return;
    }
    d->client = client;
    // Ours from now on: the server or candidate that made it may go first.
    client->setParent(this);
    connect(client, &SocksClient::readyRead, this, &Connection::readyRead);
    connect(client, &SocksClient::bytesWritten, this, &Connection::bytesWritten);
    connect(client, &SocksClient::aboutToClose, this, &Connection::aboutToClose);
    connect(client, &SocksClient::connectionClosed, this, &Connection::peerClosed);
    connect(client, &SocksClient::delayedCloseFinished, this, &Connection::peerClosed);
    connect(client, &SocksClient::error, this, [this](int code) {
        setError(code, QStringLiteral("SOCKS5 stream failed"));
        finish();
    });
    // Unbuffered: the bytes stay in the client until read, so none is lost at the end.
    setOpenMode(client->openMode() | QIODevice::Unbuffered);
    emit connected();
}

SocksClient *Connection::socksClient() const
{
    return d->client;
}

void Connection::peerClosed()
{
    if (d->finished)
        return;
    d->peerClosed = true;
    // Unread bytes keep the stream open for reading only; readDataInternal() finishes it once they
    // are gone.
    if (bytesAvailable() > 0) {
        setOpenMode(QIODevice::ReadOnly | QIODevice::Unbuffered);
        return;
    }
    finish();
}

void Connection::finish()
{
    if (d->finished)
        return;
    d->finished = true;
    if (d->client) {
        SocksClient *client = d->client;
        d->client = nullptr;
        client->disconnect(this);
        // Deferred, because finish() may be running inside one of the client's own signals.
        client->deleteLater();
    }
    setOpenMode(QIODevice::NotOpen);
    emit connectionClosed();
    emit disconnected();
}

void Connection::close()
{
    if (!d->client)
        return;
    SocksClient *client = d->client;
    // Given up before anything is closed, so signals raised by closing do not come back to this
    // object.
    d->client = nullptr;
    client->disconnect(this);
    XMPP::Jingle::Connection::close();
    // What is still queued leaves first; a client with nothing queued closes at once.
    const bool flushing = client->bytesToWrite() > 0;
    client->close();
    if (flushing && client->isOpen())
        connect(client, &SocksClient::delayedCloseFinished, client, &QObject::deleteLater);
    else
        client->deleteLater();
}

void Connection::endWrites()
{
    if (d->client)
        d->client->endWrites();
}

qint64 Connection::bytesAvailable() const
{
    return d->client ? d->client->bytesAvailable() : 0;
}

qint64 Connection::bytesToWrite() const
{
    return d->client ? d->client->bytesToWrite() : 0;
}

bool Connection::hasPendingDatagrams() const
{
    return false;
}

QNetworkDatagram Connection::receiveDatagram(qint64)
{
    return QNetworkDatagram();
}

TransportFeatures Connection::features() const
{
    return TransportFeatures(connectionFeatures);
}

qint64 Connection::writeData(const char *data, qint64 size)
{
    if (!d->client)
        return -1;
    return d->client->write(data, size);
}

qint64 Connection::readDataInternal(char *data, qint64 maxSize)
{
    if (!d->client)
        return -1;
    const qint64 n = d->client->read(data, maxSize);
    // The deferred check looks again, since finish() may have run in between; it then returns
    // without effect.
    if (d->peerClosed && d->client->bytesAvailable() == 0) {
        // Ends after this read has returned its bytes.
        QTimer::singleShot(0, this, [this]() {
            if (d->peerClosed && bytesAvailable() == 0)
                finish();
        });
    }
    return n;
}

} // namespace S5B
} // namespace Jingle
} // namespace XMPP
