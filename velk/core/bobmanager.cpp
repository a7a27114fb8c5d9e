#include "bobmanager.h"

#include "bobcache.h"
#include "client.h"
#include "jt_bobserver.h"

namespace XMPP {

BoBManager::BoBManager(Client *client) : QObject(client)
{
    new JT_BoBServer(client->rootTask());
}

void BoBManager::setCache(BoBCache *cache)
{
    _cache = cache;
}

BoBData BoBManager::append(const QByteArray &data, const QString &type, unsigned int maxAge)
{
    BoBData b;
    b.setHash(Hash(Hash::Sha1, data));
    b.setData(data);
    b.setMaxAge(maxAge);
    b.setType(type);
    if (_cache)
        _cache->put(b);
    return b;
}

void BoBManager::store(const BoBData &data)
{
    // Items are served to others by content id, so an item whose payload does
    // not hash to the id it claims is not kept.
    if (!_cache || data.isNull() || !data.matchesHash())
        return;
    _cache->put(data);
}

BoBData BoBManager::bobData(const QString &cid)
{
    if (!_cache)
        return BoBData();
    return _cache->get(BoBData::hashFromCid(cid));
}

} // namespace XMPP
