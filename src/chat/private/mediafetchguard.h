#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>

class QHostAddress;
class QObject;

// Whether an audio note or its side file may be fetched: web addresses only, whose host
// resolves to public addresses alone, so that a message cannot make the program probe the
// user's own machine or network. Trusted hosts (the upload service of the account's own
// server) and their subdomains pass as they are.
namespace MediaFetchGuard {

bool isWebUrl(const QUrl &url);
bool isPublicAddress(const QHostAddress &address);
bool isTrustedHost(const QString &host, const QStringList &trustedHosts);
// done runs once, later, on the GUI thread, unless context is gone by then.
void check(const QUrl &url, const QStringList &trustedHosts, QObject *context, std::function<void(bool allowed)> done);

} // namespace MediaFetchGuard
