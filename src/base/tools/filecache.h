#pragma once

#include "hash.h"

#include <QtCore/QDateTime>
#include <QtCore/QHash>
#include <QtCore/QObject>
#include <QtCore/QVariantMap>

class FileCache;
class QFileInfo;
class QTimer;

// One blob of a file cache, named on disk after its first hash.
class FileCacheItem : public QObject {
    Q_OBJECT

public:
    enum Flag { OnDisk = 0x1, Registered = 0x2, Used = 0x4 };
    Q_DECLARE_FLAGS(Flags, Flag)

    // Never expires.
    static constexpr quint32 Forever = 0xffffffffu;

    FileCacheItem(FileCache *cache, const QList<XMPP::Hash> &hashes, const QVariantMap &metadata,
        const QDateTime &created, quint32 maxAge, quint64 size, const QByteArray &data = QByteArray());

    XMPP::Hash id() const { return hashes_.first(); }
    const QList<XMPP::Hash> &hashes() const { return hashes_; }
    const QVariantMap &metadata() const { return metadata_; }
    void setMetadata(const QVariantMap &metadata);
    QDateTime created() const { return created_; }
    void setCreated(const QDateTime &created) { created_ = created; }
    quint32 maxAge() const { return maxAge_; }
    quint64 size() const { return size_; }
    QString fileName() const { return fileName_; }
    Flags flags() const { return flags_; }
    bool isOnDisk() const { return flags_ & OnDisk; }
    bool isInIndex() const { return flags_ & Registered; }
    bool inUse() const { return flags_ & Used; }
    void setInUse(bool used) { flags_.setFlag(Used, used); }
    bool isPersistent() const;
    void setPersistent(bool persistent);

    // The blob; read from the cache folder on first use when it is not in memory.
    QByteArray data();
    bool hasDataInMemory() const { return !data_.isEmpty(); }
    void flushToDisk();
    bool isExpired(bool closing) const;

private:
    friend class FileCache;

    QString filePath() const;
    void dropData() { data_.clear(); }
    void setFlag(Flag flag, bool on = true) { flags_.setFlag(flag, on); }
    void appendAlias(const XMPP::Hash &hash) { hashes_.append(hash); }

    FileCache *cache_;
    QList<XMPP::Hash> hashes_;
    QVariantMap metadata_;
    QDateTime created_;
    quint32 maxAge_;
    quint64 size_;
    QByteArray data_;
    Flags flags_;
    QString fileName_;
};

// Blobs kept in one folder under their content hashes, with an index file "cache.xml".
// Changes are written lazily, one second after the last one.
class FileCache : public QObject {
    Q_OBJECT

public:
    // The folder must exist; the cache never creates it.
    explicit FileCache(const QString &cacheDir, QObject *parent = nullptr);
    ~FileCache() override;

    QString cacheDir() const { return cacheDir_; }
    void setMemoryCacheSize(quint32 size) { memoryCacheSize_ = size; }
    void setFileCacheSize(quint64 size) { fileCacheSize_ = size; }
    void setSyncDelay(int ms);

    // Null when data are given and do not match every one of the hashes. Bytes already
    // filed under one of the hashes give back the item that holds them, its metadata
    // updated with the given ones.
    FileCacheItem *append(const QList<XMPP::Hash> &hashes, const QByteArray &data,
        const QVariantMap &metadata = QVariantMap(), quint32 maxAge = FileCacheItem::Forever);
    // How moveToCache() learns that the file has the hashes it is filed under.
    enum HashCheck {
        // Read once, every hash computed in the one pass.
        ReadAndCheck,
        // The caller computed them over these very bytes (as it wrote or received them),
        // so the file is not read again.
        CheckedByCaller
    };
    // Null when the file does not match the hashes or cannot be moved; it then stays where
    // it is, and errorString, when given, says why. A file on another file system is copied
    // in and then removed.
    FileCacheItem *moveToCache(const QList<XMPP::Hash> &hashes, const QFileInfo &source,
        const QVariantMap &metadata = QVariantMap(), quint32 maxAge = FileCacheItem::Forever,
        HashCheck check = ReadAndCheck, QString *errorString = nullptr);
    FileCacheItem *get(const XMPP::Hash &hash, bool renew = false);
    void remove(const XMPP::Hash &hash, bool needSync = true);
    virtual void removeItem(FileCacheItem *item, bool needSync);

    // Every item once, however many hashes name it.
    QList<FileCacheItem *> uniqueItems() const;
    // Replaces the item's metadata and writes the index lazily.
    void storeMetadata(FileCacheItem *item, const QVariantMap &metadata);
    // Sets the item's creation time to now. The index learns of it at most once a day, so
    // that items read all the time do not keep rewriting it.
    void renew(FileCacheItem *item);
    // Files the item under one more hash, that of the data it was made from (a picture
    // before it was scaled): only when source has that digest and no other item has the
    // hash. The index keeps it, so a restart finds the item under it too.
    bool addAlias(FileCacheItem *item, const XMPP::Hash &hash, const QByteArray &source);

public slots:
    void sync();
    void lazySync();

private:
    void sync(bool closing);
    void loadIndex();
    QString indexFileName() const;
    void writeIndexEntry(FileCacheItem *item);
    void removeFromCache(FileCacheItem *item, bool needSync);
    void dropStaleItems();
    void indexItem(FileCacheItem *item, const QList<XMPP::Hash> &hashes);

    QString cacheDir_;
    QHash<XMPP::Hash, FileCacheItem *> items_;
    QHash<XMPP::Hash, FileCacheItem *> pending_;
    quint32 memoryCacheSize_ = 1048576;
    quint64 fileCacheSize_ = 52428800;
    bool indexChanged_ = false;
    bool settled_ = false;
    QTimer *syncTimer_;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileCacheItem::Flags)
