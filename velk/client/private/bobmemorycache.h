#pragma once

#include "bobcache.h"

#include <QtCore/QHash>
#include <QtCore/QList>

namespace XMPP {

// The session's own store of bits-of-binary items until the application gives one: the
// items received recently, within a total size, the oldest going first. It keeps a
// second request for the same content id off the wire.
class BoBMemoryCache : public BoBCache {
public:
    explicit BoBMemoryCache(QObject *parent = nullptr, qint64 capacityBytes = 4 * 1024 * 1024);

    void put(const BoBData &data) override;
    BoBData get(const Hash &hash) override;

    qint64 sizeInBytes() const { return usedBytes; }

private:
    qint64 capacity;
    qint64 usedBytes = 0;
    QHash<Hash, BoBData> items;
    // Oldest first.
    QList<Hash> order;
};

} // namespace XMPP
