#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

namespace XMPP {

// Reports the system's network interfaces.
class NetInterfaceProvider : public QObject {
    Q_OBJECT
public:
    class InterfaceRecord {
    public:
        QString id;
        QString name;
        bool loopback = false;
        QList<QHostAddress> addresses;
    };

    using QObject::QObject;

    // Reads the current interfaces without emitting anything; called once after creation.
    virtual void startWatching() = 0;
    virtual QList<InterfaceRecord> interfaceList() const = 0;

signals:
    // The list has already been replaced when this comes.
    void updated();
};

// No implementation exists; declared so the provider factory can name it.
class NetGatewayProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void updated();
};

// No implementation exists; declared so the provider factory can name it.
class NetAvailabilityProvider : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void updated();
};

} // namespace XMPP

#define NetInterfaceProvider_iid "com.vantrel.velknet.NetInterfaceProvider/2.0"
Q_DECLARE_INTERFACE(XMPP::NetInterfaceProvider, NetInterfaceProvider_iid)
