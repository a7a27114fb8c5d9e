#pragma once

#include "netinterfaceprovider.h"

namespace XMPP {

// Source of interface change notices; nothing on this platform feeds it yet.
class InterfaceMonitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void changed();
};

// Reports the system's interfaces as the toolkit enumerates them, unfiltered.
class VelkQtNet : public NetInterfaceProvider {
    Q_OBJECT
    Q_INTERFACES(XMPP::NetInterfaceProvider)
public:
    explicit VelkQtNet(QObject *parent = nullptr);

    void startWatching() override;
    QList<InterfaceRecord> interfaceList() const override;

    static QList<InterfaceRecord> readInterfaces();

public slots:
    void check();

private:
    QList<InterfaceRecord> m_interfaces;
    InterfaceMonitor m_monitor;
};

} // namespace XMPP
