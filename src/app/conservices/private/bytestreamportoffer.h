#pragma once

#include <QtCore/QObject>

#include <functional>

namespace XMPP {
class TcpPortDiscoverer;
}

// Offers each new bytestream port discoverer the configured listening port behind the
// configured external address, and warns when that port cannot be bound.
class BytestreamPortOffer : public QObject {
    Q_OBJECT

public:
    explicit BytestreamPortOffer(QObject *parent = nullptr);

    // The listening port an option value names: 1..65535, else 0 (none).
    static quint16 portFromOption(int value);

    void setListenPort(quint16 port);
    void setExternalAddress(const QString &address);
    // Shows the text; a warning box when unset.
    void setWarning(const std::function<void(const QString &)> &warning);

public slots:
    void handleDiscoverer(XMPP::TcpPortDiscoverer *discoverer);

private:
    quint16 listenPort = 0;
    QString externalAddress;
    std::function<void(const QString &)> warn;
};
