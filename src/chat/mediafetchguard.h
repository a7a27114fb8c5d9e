#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>

class QHostAddress;
class QObject;

// Whether media a message names (an audio note, its side file, a link's preview) may be
// fetched: web addresses only, whose host resolves to public addresses alone, so that a
// message cannot make the program probe the user's own machine or network. Trusted hosts
// (the upload service of the account's own server) pass as they are, with their
// subdomains unless asked otherwise.
namespace MediaFetchGuard {

enum class TrustedMatch { HostAndSubdomains, HostOnly };

bool isWebUrl(const QUrl &url);
bool isPublicAddress(const QHostAddress &address);
bool isTrustedHost(
    const QString &host, const QStringList &trustedHosts, TrustedMatch match = TrustedMatch::HostAndSubdomains);
// done runs once, later, on the GUI thread, unless context is gone by then; without a
// context nothing is allowed.
void check(const QUrl &url, const QStringList &trustedHosts, QObject *context, std::function<void(bool allowed)> done,
    TrustedMatch match = TrustedMatch::HostAndSubdomains);

} // namespace MediaFetchGuard
