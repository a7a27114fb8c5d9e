#pragma once

#include <QtCore/QMetaType>
#include <QtCore/QString>
#include <QtNetwork/QHostAddress>

namespace XMPP {

// An IP address and a UDP or TCP port: the address of every STUN, TURN and ICE operation.
class TransportAddress {
public:
    TransportAddress() = default;
    TransportAddress(const QHostAddress &address, quint16 port);

    const QHostAddress &address() const { return m_address; }
    quint16 port() const { return m_port; }
    bool isNull() const { return m_address.isNull(); }

    // "address:port", as every debug line writes it.
    QString toString() const;

    bool operator==(const TransportAddress &other) const;
    bool operator!=(const TransportAddress &other) const { return !(*this == other); }

private:
    QHostAddress m_address;
    quint16 m_port = 0;
};

size_t qHash(const TransportAddress &address, size_t seed = 0);

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::TransportAddress)
