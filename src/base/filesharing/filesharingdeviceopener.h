#pragma once

#include "hash.h"
#include "sharedmedia.h"

#include <QtCore/QPointer>
#include <QtCore/QString>
#include <QtCore/QUrl>

#include <functional>

#include "filesharingitem.h"
class FileSharingManager;

// Opens the "share:" URLs of an account's chat text: a cached file as a local file, else
// the local web server's address of it (web build) or a download device (plain build).
class FileSharingDeviceOpener : public SharedMediaOpener {
public:
    // The web server's base URL, empty in the plain build or while it is not listening.
    using ServerUrl = std::function<QUrl()>;

    FileSharingDeviceOpener() = default;
    FileSharingDeviceOpener(FileSharingManager *manager, const QString &accountId, const ServerUrl &serverUrl);

    // The hash a "share:" URL names; an empty hash for any other URL.
    static XMPP::Hash sourceHash(const QUrl &url);

    // Null when no file is shared under the id ("sha-256+" and hexadecimal digits).
    FileSharingItem *sharedItem(const QString &sourceId) override;

    QIODevice *open(QUrl &url) override;
    void close(QIODevice *device) override;
    QVariant metadata(const QUrl &url) override;

private:
    FileSharingItem *itemFor(const QUrl &url) const;

    QPointer<FileSharingManager> m_manager;
    QString m_accountId;
    ServerUrl m_serverUrl;
};
