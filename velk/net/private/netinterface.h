#pragma once

#include <QtCore/QObject>
#include <QtNetwork/QHostAddress>

namespace XMPP {

class NetInterfaceManager;
class NetInterfaceManagerPrivate;
class NetInterfacePrivate;

// A handle on one network interface; tells its holder once the interface is gone
// or has changed.
class NetInterface : public QObject {
    Q_OBJECT
public:
    // Valid only when the manager knows the interface.
    NetInterface(const QString &id, NetInterfaceManager *manager);
    ~NetInterface() override;

    bool isValid() const;
    QString id() const;

signals:
    void unavailable();

private:
    friend class NetInterfaceManager;
    friend class NetInterfaceManagerPrivate;
    NetInterfacePrivate *d;
};

// Announces the machine's network interfaces (loopback left out) and their changes.
class NetInterfaceManager : public QObject {
    Q_OBJECT
public:
    explicit NetInterfaceManager(QObject *parent = nullptr);
    ~NetInterfaceManager() override;

    QStringList interfaces() const;
    // The id of the interface that carries address, or empty.
    QString interfaceForAddress(const QHostAddress &address) const;

signals:
    void interfaceAvailable(const QString &id);

private:
    friend class NetInterface;
    friend class NetInterfaceManagerPrivate;
    NetInterfaceManagerPrivate *d;
};

// Whether the network is usable at all; nothing reports it yet.
class NetAvailability : public QObject {
    Q_OBJECT
public:
    explicit NetAvailability(QObject *parent = nullptr);
    ~NetAvailability() override;

signals:
    void changed(bool available);

private:
    class Private;
    Private *d;
};

} // namespace XMPP
