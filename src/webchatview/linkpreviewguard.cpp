/*
 * Decides whether a URL may be fetched for a link preview. check() goes from the cheapest test to
 * the costliest: scheme and host, trusted names, address literals and then a name lookup, with
 * isPublicAddress() judging the addresses. The answer comes through the callback from the event
 * loop, not from within check().
 */
#include "linkpreviewguard.h"

#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtNetwork/QHostAddress>
#include <QtNetwork/QHostInfo>

#include <algorithm>

bool LinkPreviewGuard::isPublicAddress(const QHostAddress &address)
{
    if (address.isNull() || address.isLoopback() || address.isLinkLocal() || address.isMulticast()
        || address.isBroadcast() || address.isUniqueLocalUnicast() || address.isSiteLocal() || !address.isGlobal())
        return false;
    bool v4 = false;
    // This also succeeds for an IPv4 address mapped into IPv6, so the ranges below cover that form
    // too.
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

void LinkPreviewGuard::check(
    const QUrl &url, const QStringList &trustedHosts, QObject *context, std::function<void(bool allowed)> done)
{
    QPointer<QObject> guard(context);
    auto answer = [guard, done](bool allowed) {
        // Always later, so callers see one order whatever the answer.
        QTimer::singleShot(0, guard, [done, allowed] { done(allowed); });
    };
    const QString scheme = url.scheme().toLower();
    const QString host = url.host().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) || host.isEmpty()) {
        answer(false);
        return;
    }
    // Trusted names pass before any address test, so an upload service on a private network works.
    // The scheme test above still applies to them.
    const bool trusted = std::any_of(trustedHosts.cbegin(), trustedHosts.cend(),
        [&](const QString &h) { return !h.isEmpty() && h.compare(host, Qt::CaseInsensitive) == 0; });
    if (trusted) {
        answer(true);
        return;
    }
    const QHostAddress literal(host.startsWith(QLatin1Char('[')) ? host.mid(1, host.size() - 2) : host);
    if (!literal.isNull()) {
        answer(isPublicAddress(literal));
        return;
    }
    if (!context) {
        answer(false);
        return;
    }
    // Every address the name has must be public: the request may reach any of them.
    QHostInfo::lookupHost(host, context, [done](const QHostInfo &info) {
        const QList<QHostAddress> addresses = info.addresses();
        // all_of is true for an empty list, so a name without addresses has to be refused
        // explicitly.
        const bool allowed = info.error() == QHostInfo::NoError && !addresses.isEmpty()
            && std::all_of(addresses.cbegin(), addresses.cend(), isPublicAddress);
        done(allowed);
    });
}
