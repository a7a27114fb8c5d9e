#include "bytestreamportoffer.h"

#include "tcpportdiscoverer.h"

#include <QtWidgets/QMessageBox>

BytestreamPortOffer::BytestreamPortOffer(QObject *parent)
    : QObject(parent)
{
}

quint16 BytestreamPortOffer::portFromOption(int value)
{
    return value >= 1 && value <= 65535 ? quint16(value) : 0;
}

void BytestreamPortOffer::setListenPort(quint16 port)
{
    listenPort = port;
}

void BytestreamPortOffer::setExternalAddress(const QString &address)
{
    externalAddress = address;
}

void BytestreamPortOffer::setWarning(const std::function<void(const QString &)> &warning)
{
    warn = warning;
}

void BytestreamPortOffer::handleDiscoverer(XMPP::TcpPortDiscoverer *discoverer)
{
    // Only a configured port is forwarded from outside; without one the discoverer's
    // own listeners on random ports are all there is.
    if (externalAddress.isEmpty() || listenPort == 0)
        return;
    if (discoverer->addExternalMapping(externalAddress, listenPort, QHostAddress(QHostAddress::Any), listenPort))
        return;
    const QString text = tr("Unable to bind to port %1 for Data Transfer.\nThis may mean you are already running "
                            "another instance of Kivora. You may experience problems sending and/or receiving files.")
                             .arg(listenPort);
    if (warn)
        warn(text);
    else
        QMessageBox::warning(nullptr, tr("Warning"), text);
}
