#include "private/ice176addresses.h"

#include <QtNetwork/QNetworkInterface>

namespace XMPP {
namespace Ice176Addresses {

int addressScope(const QHostAddress &address)
{
    if (address.isLoopback())
        return 0;
    if (address.protocol() == QAbstractSocket::IPv6Protocol) {
        const Q_IPV6ADDR a = address.toIPv6Address();
        const quint16 first = quint16((a[0] << 8) | a[1]);
        if ((first & 0xFFC0) == 0xFE80)
            return 1;
        return 3;
    }
    const quint32 v4 = address.toIPv4Address();
    if ((v4 & 0xFFFF0000) == 0xA9FE0000)
        return 1;
    if ((v4 & 0xFF000000) == 0x0A000000 || (v4 & 0xFFF00000) == 0xAC100000 || (v4 & 0xFFFF0000) == 0xC0A80000)
        return 2;
    return 3;
}

QList<QHostAddress> orderByScope(const QList<QHostAddress> &discovered)
{
    QList<QHostAddress> ordered;
    for (const QHostAddress &address : discovered) {
        const int scope = addressScope(address);
        const bool isV6 = address.protocol() == QAbstractSocket::IPv6Protocol;
        qsizetype at = ordered.size();
        for (qsizetype i = 0; i < ordered.size(); ++i) {
            const int placedScope = addressScope(ordered.at(i));
            if (placedScope > scope
                || (placedScope == scope && isV6 && ordered.at(i).protocol() == QAbstractSocket::IPv4Protocol)) {
                at = i;
                break;
            }
        }
        ordered.insert(at, address);
    }
    return ordered;
}

static bool isDiscoveredLinkLocal(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv6Protocol && addressScope(address) == 1;
}

QList<QHostAddress> discover()
{
    QList<QHostAddress> found;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &ni : interfaces) {
        const auto flags = ni.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning)
            || (flags & QNetworkInterface::IsLoopBack))
            continue;
        if (ni.humanReadableName().contains(QLatin1String("VMnet")))
            continue;
        const auto entries = ni.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            if (entry.preferredLifetime().hasExpired() || entry.netmask().isNull())
                continue;
            QHostAddress ip = entry.ip();
            if (ip.isNull() || ip.isLoopback())
                continue;
            if (ip.protocol() == QAbstractSocket::IPv4Protocol) {
                if (ip.toIPv4Address() <= 0x00FFFFFF)
                    continue;
            } else if (ip.protocol() != QAbstractSocket::IPv6Protocol) {
                continue;
            }
            if (isDiscoveredLinkLocal(ip))
                ip.setScopeId(ni.name());
            if (found.contains(ip))
                continue;
            found.append(ip);
        }
    }
    return found;
}

} // namespace Ice176Addresses
} // namespace XMPP
