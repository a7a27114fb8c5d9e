#include "velkqtnet.h"

#include <QtNetwork/QNetworkInterface>

namespace XMPP {

VelkQtNet::VelkQtNet(QObject *parent)
    : NetInterfaceProvider(parent)
{
    connect(&m_monitor, &InterfaceMonitor::changed, this, &VelkQtNet::check);
}

void VelkQtNet::startWatching()
{
    m_interfaces = readInterfaces();
}

QList<NetInterfaceProvider::InterfaceRecord> VelkQtNet::interfaceList() const
{
    return m_interfaces;
}

void VelkQtNet::check()
{
    m_interfaces = readInterfaces();
    emit updated();
}

QList<NetInterfaceProvider::InterfaceRecord> VelkQtNet::readInterfaces()
{
    QList<InterfaceRecord> records;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &ni : interfaces) {
        InterfaceRecord record;
        record.id = ni.name();
        record.name = ni.humanReadableName();
        record.loopback = ni.flags().testFlag(QNetworkInterface::IsLoopBack);
        const QList<QNetworkAddressEntry> entries = ni.addressEntries();
        for (const QNetworkAddressEntry &entry : entries)
            record.addresses.append(entry.ip());
        records.append(record);
    }
    return records;
}

} // namespace XMPP
