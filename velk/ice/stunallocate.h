#pragma once

#include "transportaddress.h"

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QSharedPointer>
#include <QtNetwork/QHostAddress>

namespace XMPP {

class StunMessage;
class StunTransactionPool;

// One TURN allocation on a server: Allocate, Refresh before expiry, the zero-lifetime
// Refresh that releases it, its permissions and channel bindings, and the wrapping of
// data for the relay.
class StunAllocate : public QObject {
    Q_OBJECT
public:
    enum Error {
        ErrorGeneric,
        ErrorTimeout,
        ErrorAuth,
        ErrorRejected,
        ErrorProtocol,
        ErrorCapacity,
        ErrorMismatch,
    };
    Q_ENUM(Error)

    explicit StunAllocate(StunTransactionPool *pool);
    ~StunAllocate() override;

    void setClientSoftware(const QString &software);

    void start(const TransportAddress &server);
    void start();
    void stop();

    TransportAddress reflexiveAddress() const;
    TransportAddress relayedAddress() const;
    QString errorString() const;

    QList<QHostAddress> permissions() const;
    void setPermissions(const QList<QHostAddress> &permissions);
    QList<TransportAddress> channels() const;
    void setChannels(const QList<TransportAddress> &channels);

    QByteArray encode(const QByteArray &datagram, const TransportAddress &to);
    QByteArray decode(const QByteArray &channelData, TransportAddress *from);
    QByteArray decode(const StunMessage &dataIndication, TransportAddress *from);

    static QByteArray extractChannelData(const char *data, int size);

signals:
    void started();
    void stopped();
    void error(XMPP::StunAllocate::Error e);
    void permissionsChanged();
    void channelsChanged();
    void debugLine(const QString &line);

private:
    class Private;
    friend class Private;
    Private *d;
};

} // namespace XMPP
