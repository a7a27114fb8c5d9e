#pragma once

#include "bobcache.h"
#include "bobdata.h"

#include <QtCore/QHash>

// A bits-of-binary cache that keeps everything in memory, for the tests of the session.
class MemoryBoBCache : public XMPP::BoBCache {
public:
    void put(const XMPP::BoBData &data) override { items.insert(data.hash(), data); }
    XMPP::BoBData get(const XMPP::Hash &hash) override { return items.value(hash); }

    QHash<XMPP::Hash, XMPP::BoBData> items;
};
