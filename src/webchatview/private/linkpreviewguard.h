#pragma once

#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>

class QHostAddress;
class QObject;

// Whether a page may have the program fetch a link's headers for its preview: only web
// addresses whose host resolves to public addresses, so a message cannot make the
// program probe the user's own machine or network. The trusted hosts (the account's own
// upload service) are let through as they are.
namespace LinkPreviewGuard {

bool isPublicAddress(const QHostAddress &address);
// done runs once, on the GUI thread, unless context is gone by then.
void check(const QUrl &url, const QStringList &trustedHosts, QObject *context, std::function<void(bool allowed)> done);

} // namespace LinkPreviewGuard
