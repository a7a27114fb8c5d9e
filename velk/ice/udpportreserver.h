#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

class QUdpSocket;

namespace XMPP {

// Keeps a range of UDP ports bound on the given local addresses and lends the sockets,
// consecutive ports first, to an ICE agent. Held sockets have what arrives thrown away.
class UdpPortReserver : public QObject {
    Q_OBJECT
public:
    explicit UdpPortReserver(QObject *parent = nullptr);
    ~UdpPortReserver() override;

    void setAddresses(const QList<QHostAddress> &addresses);
    void setPorts(int start, int len);
    void setPorts(const QList<int> &ports);

    // Sockets for portCount ports, one per address and port, grouped by port; may be fewer.
    QList<QUdpSocket *> acquireSockets(int portCount, QObject *newParent);
    void releaseSockets(const QList<QUdpSocket *> &sockets);

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP
