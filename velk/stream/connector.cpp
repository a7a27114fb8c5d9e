/*
 * Keeps a connector's peer address and port in step with the flag telling whether they are known;
 * host() is empty unless overridden.
 */
#include "connector.h"

namespace XMPP {

Connector::Connector(QObject *parent)
    : QObject(parent)
{
}

Connector::~Connector() = default;

QString Connector::host() const
{
    return QString();
}

void Connector::setPeerAddressNone()
{
    m_havePeer = false;
    m_peerAddress = QHostAddress();
    m_peerPort = 0;
}

void Connector::setPeerAddress(const QHostAddress &address, quint16 port)
{
    m_havePeer = true;
    m_peerAddress = address;
    m_peerPort = port;
}

} // namespace XMPP
