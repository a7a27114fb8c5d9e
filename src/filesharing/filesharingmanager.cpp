#include "filesharingmanager.h"

#include "filecache.h"
#include "programdirs.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

namespace {

const QString sharesLinkKey = QStringLiteral("link");

quint32 cacheAge(int maxAge)
{
    return maxAge < 0 ? FileCacheItem::Forever : static_cast<quint32>(maxAge);
}

} // namespace

class FileSharingManager::Private {
public:
    FileCache *cache = nullptr;
    QStringList trustedHosts;
};

FileSharingManager::FileSharingManager(QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->cache = new FileCache(sharesDirectory(), this);
}

FileSharingManager::~FileSharingManager() = default;

QString FileSharingManager::sharesDirectory()
{
    return ProgramInfo::ensureDataSubdir(QStringLiteral("shares"), ProgramInfo::DataDir);
}

QString FileSharingManager::partialFilePath(const XMPP::Hash &hash)
{
    // The name is our own hex of the digest, never a peer's text, so it cannot leave the
    // folder; the check keeps it that way should the digest ever come from elsewhere.
    const QByteArray hex = hash.data().toHex();
    if (!hash.isValid() || hex.isEmpty())
        return QString();
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return QString();
    }
    const QString shares = sharesDirectory();
    if (shares.isEmpty())
        return QString();
    const QString partial = shares + QStringLiteral("/partial");
    if (!QDir().mkpath(partial))
        return QString();
    return partial + QLatin1Char('/') + QString::fromLatin1(hex);
}

FileCacheItem *FileSharingManager::cacheItem(const XMPP::Hash &hash, bool refresh, QString *filePath)
{
    FileCacheItem *item = d->cache->get(hash, refresh);
    if (!item)
        return nullptr;
    const QString link = item->metadata().value(sharesLinkKey).toString();
    const QString path = link.isEmpty() ? d->cache->cacheDir() + QLatin1Char('/') + item->fileName() : link;
    const QFileInfo info(path);
    if (!info.exists()) {
        // Deleted or moved outside the program: no longer shared. Dropping a link entry
        // only forgets it; the cache never deletes a file it did not write.
        d->cache->remove(hash);
        return nullptr;
    }
    // Present but unreadable may be a moment's lock or a permission being changed; the
    // entry stays for the next lookup.
    if (!info.isFile() || !info.isReadable())
        return nullptr;
    if (filePath)
        *filePath = path;
    return item;
}

FileCacheItem *FileSharingManager::moveIntoShares(
    const QList<XMPP::Hash> &hashes, const QFileInfo &file, const QVariantMap &metadata, int maxAge)
{
    if (hashes.isEmpty() || !file.isFile())
        return nullptr;
    return d->cache->moveToCache(hashes, file, metadata, cacheAge(maxAge));
}

FileCacheItem *FileSharingManager::storeInShares(
    const QList<XMPP::Hash> &hashes, const QByteArray &data, const QVariantMap &metadata, int maxAge)
{
    return d->cache->append(hashes, data, metadata, cacheAge(maxAge));
}

void FileSharingManager::setTrustedHosts(const QStringList &hosts)
{
    d->trustedHosts = hosts;
}

QStringList FileSharingManager::trustedHosts() const
{
    return d->trustedHosts;
}
