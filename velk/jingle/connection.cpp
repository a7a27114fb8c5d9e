/*
 * Gives a connection its defaults: the datagram and write calls log and fail, the queries answer
 * no or zero, and readData() passes reads to readDataInternal() and shows the bytes to the read
 * callback.
 */
#include "connection.h"

namespace XMPP {
namespace Jingle {

bool Connection::hasPendingDatagrams() const
{
    return false;
}

QNetworkDatagram Connection::receiveDatagram(qint64)
{
    qCritical("Calling unimplemented function receiveDatagram");
    return QNetworkDatagram();
}

bool Connection::sendDatagram(const QNetworkDatagram &)
{
    qCritical("Calling unimplemented function sendDatagram");
    return false;
}

quint64 Connection::blockSize() const
{
    return 0;
}

void Connection::endWrites() { }

int Connection::component() const
{
    return 0;
}

qint64 Connection::readData(char *data, qint64 maxSize)
{
    const qint64 n = readDataInternal(data, maxSize);
    // A read of 0 bytes reaches the callback too, so callbacks must cope with that size.
    if (n != -1 && m_readCallback)
        m_readCallback(data, n);
    return n;
}

qint64 Connection::writeData(const char *, qint64)
{
    qCritical("Calling unimplemented function writeData");
    return 0;
}

} // namespace Jingle
} // namespace XMPP
