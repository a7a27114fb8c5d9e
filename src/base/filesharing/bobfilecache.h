#pragma once

#include "bobcache.h"

class FileCache;

// Bits-of-binary items of every account, kept on disk so that they outlive the program.
class BoBFileCache : public XMPP::BoBCache {
    Q_OBJECT

public:
    // A cache over its own folder, which must exist; the program uses instance().
    explicit BoBFileCache(const QString &directory, QObject *parent = nullptr);

    // The process-wide cache in the "bob" folder of the cache directory.
    static BoBFileCache *instance();

    void put(const XMPP::BoBData &data) override;
    XMPP::BoBData get(const XMPP::Hash &hash) override;

    FileCache *fileCache() const { return cache_; }

private:
    FileCache *cache_;
};
