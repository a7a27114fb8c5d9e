#include "bobfilecache.h"

#include "filecache.h"
#include "programdirs.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QPointer>

namespace {

const QString bobTypeKey = QStringLiteral("type");

} // namespace

BoBFileCache::BoBFileCache(const QString &directory, QObject *parent)
    : XMPP::BoBCache(parent)
    , cache_(new FileCache(directory, this))
{
}

BoBFileCache *BoBFileCache::instance()
{
    static QPointer<BoBFileCache> cache;
    if (!cache)
        cache = new BoBFileCache(ProgramInfo::bobCachePath(), QCoreApplication::instance());
    return cache;
}

void BoBFileCache::put(const XMPP::BoBData &data)
{
    // Anyone can send us an item; one whose bytes are not what its cid names would
    // otherwise be handed out under someone else's content id.
    if (!data.matchesHash() || data.data().isEmpty()) {
        qWarning("BoBFileCache: data do not match their content id; not stored");
        return;
    }
    if (cache_->get(data.hash()))
        return;
    // The file cache drops items of age 0 on closing, but to bits of binary 0 means
    // "keep as long as you like".
    const quint32 maxAge = data.maxAge() == 0 ? FileCacheItem::Forever : data.maxAge();
    cache_->append({ data.hash() }, data.data(), { { bobTypeKey, data.type() } }, maxAge);
}

XMPP::BoBData BoBFileCache::get(const XMPP::Hash &hash)
{
    XMPP::BoBData result;
    FileCacheItem *item = cache_->get(hash, false);
    if (!item)
        return result;
    const QByteArray bytes = item->data();
    if (bytes.isEmpty())
        return result;
    result.setHash(hash);
    result.setData(bytes);
    result.setMaxAge(item->maxAge() == FileCacheItem::Forever ? 0 : item->maxAge());
    result.setType(item->metadata().value(bobTypeKey).toString());
    // A file changed on disk behind our back must not be served under the old cid.
    if (!result.matchesHash())
        return XMPP::BoBData();
    return result;
}
