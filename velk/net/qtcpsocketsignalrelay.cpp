/*
 * Connects six socket signals to the relay through queued connections, so each is emitted again
 * from the event loop of the relay's thread.
 */
#include "qtcpsocketsignalrelay.h"

QTcpSocketSignalRelay::QTcpSocketSignalRelay(QTcpSocket *socket, QObject *parent)
    : QObject(parent)
{
    // A queued connection stores copies of the arguments, so the type must be known to the
    // meta-type system by name.
    qRegisterMetaType<QAbstractSocket::SocketError>("QAbstractSocket::SocketError");
    connect(socket, &QTcpSocket::hostFound, this, &QTcpSocketSignalRelay::hostFound, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::connected, this, &QTcpSocketSignalRelay::connected, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::disconnected, this, &QTcpSocketSignalRelay::disconnected, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::readyRead, this, &QTcpSocketSignalRelay::readyRead, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::bytesWritten, this, &QTcpSocketSignalRelay::sock_bytesWritten, Qt::QueuedConnection);
    connect(socket, &QTcpSocket::errorOccurred, this, &QTcpSocketSignalRelay::sock_error, Qt::QueuedConnection);
}
