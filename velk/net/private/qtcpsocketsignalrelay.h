#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QTcpSocket>

// Re-emits a socket's signals from the event loop, so a stream never handles a socket
// notification inside the socket call that caused it.
class QTcpSocketSignalRelay : public QObject {
    Q_OBJECT
public:
    explicit QTcpSocketSignalRelay(QTcpSocket *socket, QObject *parent = nullptr);

signals:
    void hostFound();
    void connected();
    void disconnected();
    void readyRead();
    void bytesWritten(qint64 bytes);
    void error(QAbstractSocket::SocketError socketError);

public slots:
    void sock_bytesWritten(qint64 bytes) { emit bytesWritten(bytes); }
    void sock_error(QAbstractSocket::SocketError socketError) { emit error(socketError); }
};
