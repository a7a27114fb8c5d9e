#pragma once

#include <QtCore/QString>

#include <functional>

class KivAccount;
class KivContactList;
class NetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class WebServer;

namespace qhttp::server {
class QHttpRequest;
class QHttpResponse;
} // namespace qhttp::server

// Files shared through an account, addressed as
// "/kiv/account/<account id>/sharedfile/<source id>" on the local host.
class SharedFileRoute {
public:
    struct Target {
        KivAccount *account = nullptr;
        QString sourceId;
    };
    using Downloader = std::function<QNetworkReply *(KivAccount *, const QString &, const QNetworkRequest &)>;
    // Answers the request on the local web server; it ends the response itself, now or later.
    using WebDownloader = std::function<void(
        KivAccount *, const QString &, qhttp::server::QHttpRequest *, qhttp::server::QHttpResponse *)>;

    static QString prefix();
    // Only an enabled account that is active serves its files.
    static Target resolve(const QString &path, const KivContactList *contactList);
    // Registers the prefix; without a downloader every request finds nothing.
    static void install(NetworkAccessManager *manager, const KivContactList *contactList, const Downloader &downloader);
    // The route "/kiv/account" of the web server, for GET only; without a downloader it
    // takes nothing, so the server answers 404.
    static void installWebRoute(WebServer *server, const KivContactList *contactList, const WebDownloader &downloader);
};
