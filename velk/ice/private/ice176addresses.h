#pragma once

#include <QtCore/QList>
#include <QtNetwork/QHostAddress>

namespace XMPP {
namespace Ice176Addresses {

// 0 loopback, 1 link-local, 2 private, 3 everything else.
int addressScope(const QHostAddress &address);
// Link-local first, then private, then global; IPv6 ahead of IPv4 within a scope,
// otherwise in discovery order.
QList<QHostAddress> orderByScope(const QList<QHostAddress> &discovered);
// The usable addresses of the running, non-loopback interfaces, in discovery order.
QList<QHostAddress> discover();

} // namespace Ice176Addresses
} // namespace XMPP
