#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtNetwork/QHostAddress>

#include <QtNetwork/QUdpSocket>

namespace XMPP {

class ObjectSession;

// A bound UDP socket whose completed writes are reported in one batch per pass of the
// event loop. Takes the socket as a child; release() hands it back untouched.
class SafeUdpSocket : public QObject {
    Q_OBJECT
public:
    SafeUdpSocket(QUdpSocket *socket, QObject *parent = nullptr);
    ~SafeUdpSocket() override;

    // Disconnects the socket, gives up its ownership and forgets it.
    QUdpSocket *release();

    QHostAddress localAddress() const;
    quint16 localPort() const;

    bool hasPendingDatagrams() const;
    // A null array when nothing could be read; an empty one for an empty datagram.
    QByteArray readDatagram(QHostAddress *address, quint16 *port);
    bool writeDatagram(const QByteArray &data, const QHostAddress &address, quint16 port);

signals:
    void readyRead();
    void datagramsWritten(int count);

private slots:
    void sock_readyRead();
    void sock_bytesWritten(qint64 bytes);
    void processWritten();

private:
    ObjectSession *session;
    QPointer<QUdpSocket> socket;
    int writtenCount = 0;
};

} // namespace XMPP
