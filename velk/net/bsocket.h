#pragma once

#include "bytestream.h"

#include <QtNetwork/QAbstractSocket>
#include <QtNetwork/QHostAddress>

#include <limits>

class QTcpSocket;

// The byte stream over one TCP socket: connects to an SRV service, a host name or
// an address (racing IPv6 and IPv4), or adopts a socket a server accepted.
class BSocket : public ByteStream {
    Q_OBJECT
public:
    enum State { Idle = 0, Connecting = 2, Connected = 3, Closing = 4 };

    explicit BSocket(QObject *parent = nullptr);
    ~BSocket() override;

    void connectToHost(const QStringList &services, const QString &transport, const QString &domain,
        quint16 port = std::numeric_limits<quint16>::max());
    void connectToHost(const QString &host, quint16 port,
        QAbstractSocket::NetworkLayerProtocol protocol = QAbstractSocket::UnknownNetworkLayerProtocol);
    void connectToHost(const QHostAddress &address, quint16 port);
    // Takes over a socket that is already connected.
    void adoptSocket(QTcpSocket *socket);
    // How long IPv6 has alone before IPv4 starts too (by name); tests make it short.
    void setFallbackDelay(int msecs);

    QAbstractSocket *abstractSocket() const override;
    int state() const;
    QString host() const;
    QString service() const;
    QHostAddress address() const;
    QHostAddress peerAddress() const;
    quint16 peerPort() const;

    qint64 bytesAvailable() const override;
    qint64 bytesToWrite() const override;
    void close() override;

signals:
    void connected();

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 size) override;

private slots:
    void qs_connected();
    void qs_closed();
    void qs_readyRead();
    void qs_bytesWritten(qint64 bytes);
    void qs_error(QAbstractSocket::SocketError socketError);

private:
    class Private;
    Private *d;

    void resetConnection(bool clear = false);
    void qs_connected_step2(bool signal = true);
    void startConnector();
};
