#pragma once

#include <QtCore/QString>

#include <functional>

class KivAccount;
class KivContactList;
class NetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;

// Files shared through an account, addressed as
// "/kiv/account/<account id>/sharedfile/<source id>" on the local host.
class SharedFileRoute {
public:
    struct Target {
        KivAccount *account = nullptr;
        QString sourceId;
    };
    using Downloader = std::function<QNetworkReply *(KivAccount *, const QString &, const QNetworkRequest &)>;

    static QString prefix();
    // Only an enabled account that is active serves its files.
    static Target resolve(const QString &path, const KivContactList *contactList);
    // Registers the prefix; without a downloader every request finds nothing.
    static void install(NetworkAccessManager *manager, const KivContactList *contactList, const Downloader &downloader);
};
