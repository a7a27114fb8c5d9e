/*
 * Formats, compares and hashes an address with its port; equality and hash use the same two
 * fields, so equal values always hash alike under one seed.
 */
#include "transportaddress.h"

namespace XMPP {

TransportAddress::TransportAddress(const QHostAddress &address, quint16 port)
    : m_address(address)
    , m_port(port)
{
}

QString TransportAddress::toString() const
{
    return QStringLiteral("%1:%2").arg(m_address.toString()).arg(m_port);
}

bool TransportAddress::operator==(const TransportAddress &other) const
{
    return m_address == other.m_address && m_port == other.m_port;
}

size_t qHash(const TransportAddress &address, size_t seed)
{
    return qHashMulti(seed, qHash(address.address()), address.port());
}

} // namespace XMPP
