/*
 * Decides whether a link from a message may be fetched. check() goes from the cheapest test to the
 * dearest: the form of the link, the trusted hosts, an address written out in the link, and last a
 * name lookup. The answer goes to the callback, not to the caller as a return value.
 */
#include "mediafetchguard.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>

#include <algorithm>

// Refuses other schemes such as file:, relative links, which have no scheme, and links without a
// host.
bool MediaFetchGuard::isWebUrl(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        && !url.host().isEmpty();
}

bool MediaFetchGuard::isPublicAddress(const QHostAddress &address)
{
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isMulticast()
        || address.isBroadcast() || address.isUniqueLocalUnicast() || address.isSiteLocal() || !address.isGlobal())
        return false;
    bool v4 = false;
    const quint32 ip = address.toIPv4Address(&v4);
    if (v4) {
        const auto inRange = [ip](quint32 network, int bits) {
            return (ip >> (32 - bits)) == (network >> (32 - bits));
        };
        // The networks meant for one site only, and the carrier-grade shared range.
        if (inRange(0x0A000000, 8) || inRange(0xAC100000, 12) || inRange(0xC0A80000, 16) || inRange(0x64400000, 10)
            || inRange(0x00000000, 8) || inRange(0x7F000000, 8) || inRange(0xA9FE0000, 16))
            return false;
    }
    return true;
}

// With subdomains allowed, the entry "example.org" takes "files.example.org" but not
// "myexample.org", because the dot is part of the compared ending.
bool MediaFetchGuard::isTrustedHost(const QString &host, const QStringList &trustedHosts, TrustedMatch match)
{
    const QString name = host.toLower();
    return std::any_of(trustedHosts.cbegin(), trustedHosts.cend(), [&](const QString &entry) {
        const QString trusted = entry.trimmed().toLower();
        // A blank entry would otherwise match an empty host or a name that ends in a dot.
        if (trusted.isEmpty())
            return false;
        if (name == trusted)
            return true;
        // Addresses have no subdomains.
        return match == TrustedMatch::HostAndSubdomains && QHostAddress(trusted).isNull()
            && name.endsWith(QLatin1Char('.') + trusted);
    });
}

void MediaFetchGuard::check(const QUrl &url, const QStringList &trustedHosts, QObject *context,
    std::function<void(bool allowed)> done, TrustedMatch match)
{
    QPointer<QObject> guard(context);
    auto answer = [guard, done](bool allowed) {
        // Always later, so callers see one order whatever the answer.
        QTimer::singleShot(0, guard, [done, allowed] { done(allowed); });
    };
    if (!context || !isWebUrl(url)) {
        answer(false);
        return;
    }
    const QString host = url.host();
    // Comes before the address tests, so a trusted host passes even on a private address.
    if (isTrustedHost(host, trustedHosts, match)) {
        answer(true);
        return;
    }
    const QHostAddress literal(host);
    if (!literal.isNull()) {
        answer(isPublicAddress(literal));
        return;
    }
    // Every address the name has must be public: the request may reach any of them.
    QHostInfo::lookupHost(host, context, [done](const QHostInfo &info) {
        const QList<QHostAddress> addresses = info.addresses();
        // The list is tested for being empty because all_of is true for an empty list.
        done(info.error() == QHostInfo::NoError && !addresses.isEmpty()
            && std::all_of(addresses.cbegin(), addresses.cend(), isPublicAddress));
    });
}
