/*
 * Keeps bits-of-binary items in memory by hash and drops the longest stored first when a new one
 * would pass the byte capacity.
 */
#include "bobmemorycache.h"

namespace XMPP {

BoBMemoryCache::BoBMemoryCache(QObject *parent, qint64 capacityBytes)
    : BoBCache(parent)
    , capacity(capacityBytes)
{
}

void BoBMemoryCache::put(const BoBData &data)
{
    const qint64 size = data.data().size();
    if (data.isNull() || size > capacity || items.contains(data.hash()))
        return;
    // With capacity 100 and items of 60 and 30 stored in that order, a new 50 evicts the 60 and
    // leaves 80.
    while (usedBytes + size > capacity && !order.isEmpty())
        usedBytes -= items.take(order.takeFirst()).data().size();
    items.insert(data.hash(), data);
    order.append(data.hash());
    usedBytes += size;
}

BoBData BoBMemoryCache::get(const Hash &hash)
{
    return items.value(hash);
}

} // namespace XMPP
