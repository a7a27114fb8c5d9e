/*
 * Wraps a QUdpSocket that it takes as a child, passing reads and writes straight through but
 * reporting completed writes in batches. Each bytesWritten signal raises a counter and defers
 * processWritten(), which emits the total. Once the socket is released or destroyed, the accessors
 * return empty values.
 */
#include "safeudpsocket.h"

#include "objectsession.h"

#include <QtNetwork/QUdpSocket>

namespace XMPP {

SafeUdpSocket::SafeUdpSocket(QUdpSocket *socket, QObject *parent)
    : QObject(parent)
    , session(new ObjectSession(this))
    , socket(socket)
{
    socket->setParent(this);
    connect(socket, &QUdpSocket::readyRead, this, &SafeUdpSocket::readyRead);
    connect(socket, &QUdpSocket::bytesWritten, this, &SafeUdpSocket::sock_bytesWritten);
}

SafeUdpSocket::~SafeUdpSocket()
{
    if (socket) {
        QUdpSocket *left = release();
        left->deleteLater();
    }
}

QUdpSocket *SafeUdpSocket::release()
{
    QUdpSocket *released = socket;
    if (!released)
        return nullptr;
    released->disconnect(this);
    // Without this the socket would still be a child and be deleted together with this object.
    released->setParent(nullptr);
    socket = nullptr;
    return released;
}

QHostAddress SafeUdpSocket::localAddress() const
{
    return socket ? socket->localAddress() : QHostAddress();
}

quint16 SafeUdpSocket::localPort() const
{
    return socket ? socket->localPort() : 0;
}

bool SafeUdpSocket::hasPendingDatagrams() const
{
    return socket && socket->hasPendingDatagrams();
}

QByteArray SafeUdpSocket::readDatagram(QHostAddress *address, quint16 *port)
{
    if (!socket)
        return QByteArray();
    const qint64 size = socket->pendingDatagramSize();
    // pendingDatagramSize() is -1 when no datagram waits, hence the clamp to zero.
    QByteArray datagram(int(qMax<qint64>(size, 0)), Qt::Uninitialized);
    const qint64 read = socket->readDatagram(datagram.data(), datagram.size(), address, port);
    if (read < 0)
        return QByteArray();
    datagram.resize(int(read));
    if (datagram.isNull())
        datagram = QByteArray("", 0);
    return datagram;
}

bool SafeUdpSocket::writeDatagram(const QByteArray &data, const QHostAddress &address, quint16 port)
{
    return socket && socket->writeDatagram(data, address, port) >= 0;
}

void SafeUdpSocket::sock_readyRead()
{
    emit readyRead();
}

void SafeUdpSocket::sock_bytesWritten(qint64 bytes)
{
    Q_UNUSED(bytes)
    ++writtenCount;
    // Three writes completed before the deferred call runs give a single datagramsWritten(3).
    session->deferExclusive(this, "processWritten");
}

void SafeUdpSocket::processWritten()
{
    const int count = writtenCount;
    // Reset before the signal, so that writes completed while a slot runs count towards the next
    // batch.
    writtenCount = 0;
    emit datagramsWritten(count);
}

} // namespace XMPP
