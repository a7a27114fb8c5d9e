/*
 * Resolves share URLs for a media player. The hash in the URL leads to an item of the manager, and
 * open() picks the cheapest way to its bytes: a cached file, the local web server, or a downloader
 * device. The first two are handed back by rewriting the URL, the last as a device that must be
 * returned through close().
 */
#include "filesharingdeviceopener.h"

#include "filesharedownloader.h"
#include "filesharingitem.h"
#include "filesharingmanager.h"

#include <QtCore/QFileInfo>

FileSharingDeviceOpener::FileSharingDeviceOpener(
    FileSharingManager *manager, const QString &accountId, const ServerUrl &serverUrl)
    : m_manager(manager)
    , m_accountId(accountId)
    , m_serverUrl(serverUrl)
{
}

XMPP::Hash FileSharingDeviceOpener::sourceHash(const QUrl &url)
{
    if (url.scheme() != QLatin1String("share"))
        return XMPP::Hash();
    // Both "share:abc" and "share:/abc" yield "abc".
    QString path = url.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const XMPP::Hash hash = XMPP::Hash::from(path);
    return hash.isValid() ? hash : XMPP::Hash();
}

FileSharingItem *FileSharingDeviceOpener::sharedItem(const QString &sourceId)
{
    if (!m_manager)
        return nullptr;
    const XMPP::Hash hash = XMPP::Hash::from(sourceId);
    return hash.isValid() ? m_manager->item(hash) : nullptr;
}

FileSharingItem *FileSharingDeviceOpener::itemFor(const QUrl &url) const
{
    const XMPP::Hash hash = sourceHash(url);
    if (!hash.isValid() || !m_manager)
        return nullptr;
    return m_manager->item(hash);
}

// A null result has two meanings: if the URL was changed, the player should open the new one; if
// it was not, there is nothing to play.
QIODevice *FileSharingDeviceOpener::open(QUrl &url)
{
    const XMPP::Hash hash = sourceHash(url);
    FileSharingItem *item = itemFor(url);
    if (!item)
        return nullptr;
    QString path;
    for (const XMPP::Hash &sum : item->sums()) {
        if (m_manager->cacheItem(sum, false, &path)) {
            url = QUrl::fromLocalFile(path);
            return nullptr;
        }
    }
    const QUrl server = m_serverUrl ? m_serverUrl() : QUrl();
    if (server.isValid() && !server.isEmpty()) {
        QUrl target = server;
        QString base = target.path(QUrl::FullyDecoded);
        if (!base.endsWith(QLatin1Char('/')))
            base += QLatin1Char('/');
        // The path is given decoded, so QUrl encodes whatever characters of the hash need it. A
        // server path of "/base" becomes "/base/kiv/account/" and so on.
        target.setPath(
            base + QStringLiteral("kiv/account/%1/sharedfile/%2").arg(m_accountId, hash.toString()), QUrl::DecodedMode);
        url = target;
        return nullptr;
    }
    FileShareDownloader *downloader = item->download(std::nullopt);
    if (!downloader)
        return nullptr;
    // The player owns the device until close(); the item only keeps what it caches.
    downloader->setParent(nullptr);
    downloader->open(QIODevice::ReadOnly);
    return downloader;
}

void FileSharingDeviceOpener::close(QIODevice *device)
{
    if (!device)
        return;
    device->close();
    // Deferred, so that a device closed from one of its own signals survives until the handler
    // returns.
    device->deleteLater();
}

QVariant FileSharingDeviceOpener::metadata(const QUrl &url)
{
    FileSharingItem *item = itemFor(url);
    if (!item)
        return QVariant();
    QVariantMap map = item->metaData();
    const QByteArray bytes = map.value(QStringLiteral("amplitudes")).toByteArray();
    // Each byte is read as unsigned and scaled to a float: 0 stays 0, 128 becomes about 0.502 and
    // 255 about 0.9996.
    if (!bytes.isEmpty()) {
        QList<float> values;
        values.reserve(bytes.size());
        // 255.1 keeps the loudest sample below 1.
        for (const char byte : bytes)
            values.append(float(quint8(byte)) / 255.1f);
        map.insert(QStringLiteral("amplitudes"), QVariant::fromValue(values));
    }
    return map;
}
