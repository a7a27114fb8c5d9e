/*
 * Keeps blobs under their digests, in memory or as files beside an index, cache.xml. append and
 * moveToCache enter a new item in items_ under each of its hashes and in pending_ under its id,
 * then start a timer. When it fires, sync writes blobs, drops expired items, trims memory and disk
 * to their limits and rewrites the index if indexChanged_ is set. Clearing an item's Registered
 * flag is how a change asks for a new index entry. Removal goes through removeFromCache, which can
 * delete the item, so copy what is needed from it first.
 */
#include "filecache.h"

#include "filecacheindex.h"
#include "filehelpers.h"
#include "privatefiles.h"
#include "programdirs.h"
#include "programinfo.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QSet>
#include <QtCore/QTemporaryFile>
#include <QtCore/QThreadPool>
#include <QtCore/QTimer>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

#include <unistd.h>

namespace {

// Compares enum values as numbers, so it relies on the accepted types lying without a gap between
// Sha1 and LastType.
bool isKnownType(int type)
{
    return type >= XMPP::Hash::Sha1 && type <= XMPP::Hash::LastType;
}

// A blob is only cached under digests it really has, so a peer cannot plant data
// under someone else's hash.
bool matchesAll(const QList<XMPP::Hash> &hashes, const std::function<XMPP::Hash(XMPP::Hash::Type)> &compute)
{
    // An empty list proves nothing about the data and must not pass as a match.
    if (hashes.isEmpty())
        return false;
    for (const XMPP::Hash &hash : hashes) {
        if (!isKnownType(hash.type()) || hash.data().isEmpty())
            return false;
        const XMPP::Hash actual = compute(hash.type());
        // The type is compared too, so a compute that comes back with another kind of digest
        // counts as a mismatch.
        if (actual.type() != hash.type() || actual.data() != hash.data())
            return false;
    }
    return true;
}

// Every digest of the file from one read of it.
bool fileMatchesAll(const QList<XMPP::Hash> &hashes, const QString &path)
{
    if (hashes.isEmpty())
        return false;
    // One digest per hash, in the same order; the final loop pairs them by index.
    std::vector<std::unique_ptr<XMPP::StreamHash>> digests;
    for (const XMPP::Hash &hash : hashes) {
        if (!isKnownType(hash.type()) || hash.data().isEmpty())
            return false;
        digests.push_back(std::make_unique<XMPP::StreamHash>(hash.type()));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    // A file of 2.5 MiB takes reads of 1, 1 and 0.5 MiB and a last one of 0, which ends the loop.
    // A negative count is a read error and fails the check, as the digests would cover only part
    // of the file.
    for (;;) {
        const qint64 n = file.read(block.data(), block.size());
        if (n < 0)
            return false;
        if (n == 0)
            break;
        // Wraps the block without copying it, so the bytes are valid only until the next read.
        const QByteArray bytes = QByteArray::fromRawData(block.constData(), n);
        for (const auto &digest : digests) {
            if (!digest->addData(bytes))
                return false;
        }
    }
    for (std::size_t i = 0; i < digests.size(); ++i) {
        const XMPP::Hash actual = digests[i]->final();
        if (actual.type() != hashes.at(int(i)).type() || actual.data() != hashes.at(int(i)).data())
            return false;
    }
    return true;
}

// Giving back the blocks of a large file can take the file system a good part of a
// second. Its name goes at once; the last handle on it is closed on a worker, where the
// space is freed. Where an open file cannot be removed it goes here and now.
void removeBlobFile(const QString &path, quint64 size)
{
    constexpr quint64 largeFile = 16 * 1024 * 1024;
    if (size >= largeFile) {
        auto *held = new QFile(path);
        // Opened before the removal, since the open handle is what keeps the blocks alive once the
        // name is gone. The worker then owns the QFile; if either step fails it is deleted here
        // and the plain removal below is tried.
        if (held->open(QIODevice::ReadOnly) && QFile::remove(path)) {
            QThreadPool::globalInstance()->start([held]() {
                held->close();
                delete held;
            });
            return;
        }
        delete held;
    }
    QFile::remove(path);
}

// Copies of files from another file system are written beside the blobs under this
// prefix, which no blob name (a hex digest) and no index file has.
const QString incomingPrefix = QStringLiteral(".incoming-");

// std::filesystem needs the name in the encoding Qt uses for files, not as a QString.
std::string nativePath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString errorText(const std::error_code &error)
{
    return QString::fromLocal8Bit(error.message().c_str());
}

// The source's bytes under a name of their own in the target's folder, on its disk before
// anything names them; the copy keeps the source's modification time. Null on failure,
// with nothing left behind.
std::unique_ptr<QTemporaryFile> copyBeside(const QString &source, const QString &target, QString *error)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        *error = in.errorString();
        return nullptr;
    }
    // Owner-only, as every blob of the cache.
    auto out = std::make_unique<QTemporaryFile>(
        QFileInfo(target).path() + QLatin1Char('/') + incomingPrefix + QStringLiteral("XXXXXX"));
    // The file deletes itself when the pointer goes, so each failing return from here on also
    // removes the partial copy.
    if (!out->open()) {
        *error = out->errorString();
        return nullptr;
    }
    QByteArray block(1024 * 1024, Qt::Uninitialized);
    for (;;) {
        const qint64 n = in.read(block.data(), block.size());
        if (n < 0) {
            *error = in.errorString();
            return nullptr;
        }
        if (n == 0)
            break;
        // A short write counts as a failure too, for instance when the disk is full.
        if (out->write(block.constData(), n) != n) {
            *error = out->errorString();
            return nullptr;
        }
    }
    // Qt's own buffer must reach the system first; fsync knows nothing of bytes still held there.
    if (!out->flush()) {
        *error = out->errorString();
        return nullptr;
    }
    // After the last write, which would set it to now.
    out->setFileTime(in.fileTime(QFileDevice::FileModificationTime), QFileDevice::FileModificationTime);
    if (::fsync(out->handle()) != 0) {
        *error = errorText(std::error_code(errno, std::generic_category()));
        return nullptr;
    }
    return out;
}

// Puts the file under the target's name in one replacing rename, so a reader of an entry
// already there never finds its name missing. From another file system the bytes are
// copied into the target's folder first, and the rename takes the copy.
bool moveFile(const QString &source, const QString &target, QString *error)
{
    // Within one file system this is all that happens: no bytes are copied and the source name is
    // gone afterwards.
    std::error_code code;
    std::filesystem::rename(nativePath(source), nativePath(target), code);
    if (!code)
        return true;
    // Only a move between file systems is worth a copy; other errors, such as a missing
    // permission, are reported as they are.
    if (code != std::errc::cross_device_link) {
        *error = errorText(code);
        return false;
    }
    const std::unique_ptr<QTemporaryFile> copy = copyBeside(source, target, error);
    if (!copy)
        return false;
    // The copy lies in the target's own folder, so this rename does not cross file systems. If it
    // fails, the copy is deleted on return.
    std::filesystem::rename(nativePath(copy->fileName()), nativePath(target), code);
    if (code) {
        *error = errorText(code);
        return false;
    }
    // The file now lives under the target's name and is no longer temporary.
    copy->setAutoRemove(false);
    // The target is complete by now, so a source that stays behind is only worth a warning and the
    // move still counts as done.
    if (!QFile::remove(source))
        qWarning("FileCache: %s is in the cache but could not be removed", qPrintable(source));
    return true;
}

// Sync trims from the front of lists sorted this way, so the items with the earliest creation time
// go first.
bool olderFirst(const FileCacheItem *a, const FileCacheItem *b)
{
    return a->created() < b->created();
}

} // namespace

// The hashes must not be empty, as the first one after sorting by type names the blob file.
// Sorting makes that name independent of the order in which the caller lists the hashes. A first
// digest of bytes 0a ff with the extension png gives "0aff.png".
FileCacheItem::FileCacheItem(FileCache *cache, const QList<XMPP::Hash> &hashes, const QVariantMap &metadata,
    const QDateTime &created, quint32 maxAge, quint64 size, const QByteArray &data)
    : QObject(cache)
    , cache_(cache)
    , hashes_(hashes)
    , metadata_(metadata)
    , created_(created)
    , maxAge_(maxAge)
    , size_(size)
    , data_(data)
{
    std::stable_sort(
        hashes_.begin(), hashes_.end(), [](const XMPP::Hash &a, const XMPP::Hash &b) { return a.type() < b.type(); });
    // An empty item has no blob to write, so it counts as stored from the start.
    if (size_ == 0)
        flags_ |= OnDisk;
    fileName_ = QString::fromLatin1(hashes_.first().data().toHex());
    const QString extension = FileUtil::mimeToFileExt(metadata_.value(QStringLiteral("type")).toString());
    if (!extension.isEmpty())
        fileName_ += QLatin1Char('.') + extension;
}

void FileCacheItem::setMetadata(const QVariantMap &metadata)
{
    metadata_ = metadata;
    // The index still holds the old values; the next sync sees the cleared flag and has them
    // written. This call does not start the timer, storeMetadata does.
    flags_.setFlag(Registered, false);
}

bool FileCacheItem::isPersistent() const
{
    return metadata_.contains(QStringLiteral("fc_persistent"));
}

// The mark is the presence of the key in the metadata, not its value, and so is saved with them.
// Setting the state it already has leaves the index entry alone.
void FileCacheItem::setPersistent(bool persistent)
{
    const QString key = QStringLiteral("fc_persistent");
    if (persistent == metadata_.contains(key))
        return;
    if (persistent)
        metadata_.insert(key, true);
    else
        metadata_.remove(key);
    flags_.setFlag(Registered, false);
}

QString FileCacheItem::filePath() const
{
    return cache_->cacheDir() + QLatin1Char('/') + fileName_;
}

QByteArray FileCacheItem::data()
{
    if (size_ == 0)
        return QByteArray();
    // The blob is read at the first call and stays in data_ for later ones, until sync drops it to
    // keep to the memory limit.
    if (data_.isEmpty()) {
        QFile file(filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            qWarning("Can't open file %s for reading", qPrintable(fileName_));
            return QByteArray();
        }
        data_ = file.readAll();
    }
    return data_;
}

void FileCacheItem::flushToDisk()
{
    if (flags_ & OnDisk)
        return;
    if (!data_.isEmpty()) {
        QFile file(filePath());
        if (!PrivateFiles::open(&file, QIODevice::WriteOnly | QIODevice::Truncate)
            || file.write(data_) != data_.size()) {
            qWarning("Can't open file %s for writing", qPrintable(fileName_));
            // A half-written blob must not stay under a digest it does not have. OnDisk remains
            // unset, so the data are kept in memory and a later sync tries again.
            file.remove();
            return;
        }
    }
    flags_ |= OnDisk;
}

// An age of 0 means the item lasts until the cache closes, and Forever means no limit. Otherwise
// an item created at 12:00:00 with an age of 60 is still good at 12:01:00 and expired after it.
bool FileCacheItem::isExpired(bool closing) const
{
    if (maxAge_ == 0)
        return closing;
    if (maxAge_ == Forever)
        return false;
    return created_.addSecs(maxAge_) < QDateTime::currentDateTime();
}

FileCache::FileCache(const QString &cacheDir, QObject *parent)
    : QObject(parent)
    , cacheDir_(cacheDir)
    , syncTimer_(new QTimer(this))
{
    // Each lazySync restarts the wait, so a burst of changes ends in one sync: changes at 0 and
    // 600 ms are written at 1600 ms.
    syncTimer_->setSingleShot(true);
    syncTimer_->setInterval(1000);
    connect(syncTimer_, &QTimer::timeout, this, qOverload<>(&FileCache::sync));
    // A copy that a crash cut short before its rename is no one's.
    const QDir folder(cacheDir_);
    // The prefix starts with a dot, so the listing needs QDir::Hidden to see these files.
    for (const QString &left : folder.entryList({ incomingPrefix + QLatin1Char('*') }, QDir::Files | QDir::Hidden))
        QFile::remove(folder.filePath(left));
    loadIndex();
    // Set only after the index is loaded; from here on removeFromCache calls removeItem by
    // ordinary dispatch.
    settled_ = true;
}

FileCache::~FileCache()
{
    // Stale items go first, so that sync does not write them into the index again. With closing
    // set, sync also drops the items whose age is 0.
    settled_ = false;
    dropStaleItems();
    sync(true);
}

void FileCache::setSyncDelay(int ms)
{
    syncTimer_->setInterval(ms);
}

void FileCache::loadIndex()
{
    FileCacheIndex::read(indexFileName(), [this](const QString &node, const QVariantMap &values) {
        // A node is the letter h and the digest in hex: "h0aff" gives the bytes 0a ff. Nodes of
        // another form are skipped.
        const QByteArray digest = QByteArray::fromHex(node.mid(1).toLatin1());
        if (!node.startsWith(QLatin1Char('h')) || digest.isEmpty())
            return;
        const auto type = XMPP::Hash::parseType(values.value(QStringLiteral("ha")).toString());
        if (!isKnownType(type))
            return;
        XMPP::Hash id;
        id.setType(type);
        id.setData(digest);
        // Read twice would make two items of one file: the first one stays.
        if (items_.contains(id))
            return;
        const quint64 size = values.value(QStringLiteral("size")).toULongLong();
        // Read as a signed int, so -1 in the index becomes 4294967295 here.
        const quint32 maxAge = static_cast<quint32>(values.value(QStringLiteral("max-age")).toInt());
        const QDateTime created = QDateTime::fromString(values.value(QStringLiteral("ctime")).toString(), Qt::ISODate);
        const QVariantMap metadata = values.value(QStringLiteral("metadata")).toMap();
        auto *item = new FileCacheItem(this, { id }, metadata, created, maxAge, size);

        const QStringList aliases = values.value(QStringLiteral("aliases")).toStringList();
        for (const QString &alias : aliases) {
            // An alias is a type name, a plus sign and the digest in hex; a malformed one is
            // skipped without losing the item.
            const int plus = alias.indexOf(QLatin1Char('+'));
            if (plus < 0)
                continue;
            const auto aliasType = XMPP::Hash::parseType(QStringView(alias).left(plus));
            const QByteArray aliasDigest = QByteArray::fromHex(alias.mid(plus + 1).toLatin1());
            if (!isKnownType(aliasType) || aliasDigest.isEmpty())
                continue;
            XMPP::Hash hash;
            hash.setType(aliasType);
            hash.setData(aliasDigest);
            item->appendAlias(hash);
        }
        // The index is taken at its word that the blob exists; dropStaleItems looks for the file
        // when the cache closes.
        item->setFlag(FileCacheItem::OnDisk);
        item->setFlag(FileCacheItem::Registered);
        // Aliases were verified when the item was added; a restart must still find them.
        indexItem(item, item->hashes());
        // Done last, when the item is in items_ and its flags are set, because removeItem needs
        // both to find the blob and the hashes to clear.
        if (item->isExpired(false))
            removeFromCache(item, true);
    });
}

QString FileCache::indexFileName() const
{
    return cacheDir_ + QStringLiteral("/cache.xml");
}

// An item is listed once per hash, which is why whole-cache loops go through uniqueItems. A hash
// that already led to another item now leads to this one.
void FileCache::indexItem(FileCacheItem *item, const QList<XMPP::Hash> &hashes)
{
    for (const XMPP::Hash &hash : hashes)
        items_.insert(hash, item);
}

FileCacheItem *FileCache::append(
    const QList<XMPP::Hash> &hashes, const QByteArray &data, const QVariantMap &metadata, quint32 maxAge)
{
    // Empty data stores no blob, so there is nothing a digest could be checked against.
    if (!data.isEmpty() && !matchesAll(hashes, [&data](XMPP::Hash::Type type) { return XMPP::Hash(type, data); })) {
        qWarning("FileCache: data do not match their hashes; not cached");
        return nullptr;
    }
    // Reached with no hashes only when the data are empty too; the item's constructor needs at
    // least one.
    if (hashes.isEmpty())
        return nullptr;
    // The same bytes filed twice would leave the first item reachable by none of its
    // hashes but still on disk and in the index: the one already there takes the rest.
    for (const XMPP::Hash &hash : hashes) {
        FileCacheItem *held = items_.value(hash);
        // An expired item is not revived: it is removed, and the search goes on with the next
        // hash.
        if (held && held->isExpired(false)) {
            removeFromCache(held, true);
            held = nullptr;
        }
        // A different size means different content, so the item cannot stand for these bytes.
        if (!held || held->size() != static_cast<quint64>(data.size()))
            continue;
        for (const XMPP::Hash &other : hashes) {
            // A hash that already leads to some item is left as it is; only unclaimed ones become
            // aliases.
            if (!items_.contains(other)) {
                held->appendAlias(other);
                indexItem(held, { other });
                held->setFlag(FileCacheItem::Registered, false);
            }
        }
        // What the caller tells of the bytes now is the newer word; the rest stays.
        QVariantMap merged = held->metadata();
        // With type and name held and only a new type given, the type is replaced and the name
        // stays.
        for (auto it = metadata.cbegin(); it != metadata.cend(); ++it)
            merged.insert(it.key(), it.value());
        if (merged != held->metadata())
            held->setMetadata(merged);
        renew(held);
        lazySync();
        return held;
    }
    auto *item = new FileCacheItem(
        this, hashes, metadata, QDateTime::currentDateTime(), maxAge, static_cast<quint64>(data.size()), data);
    indexItem(item, hashes);
    // Queued under its id until sync has written the blob and marked the index entry.
    pending_.insert(item->id(), item);
    lazySync();
    return item;
}

FileCacheItem *FileCache::moveToCache(const QList<XMPP::Hash> &hashes, const QFileInfo &source,
    const QVariantMap &metadata, quint32 maxAge, HashCheck check, QString *errorString)
{
    const QString sourcePath = source.absoluteFilePath();
    // Returns a null pointer, so each failure can store its reason and leave in one statement.
    const auto fail = [errorString](const QString &why) {
        if (errorString)
            *errorString = why;
        return nullptr;
    };
    if (hashes.isEmpty())
        return fail(tr("The file has no hash"));
    // Any other value of check skips the reading, and the caller then vouches for the hashes.
    if (check == ReadAndCheck && !fileMatchesAll(hashes, sourcePath))
        return fail(tr("The file does not match its hashes"));
    // The creation time is the file's modification time, not now as in append, so its age counts
    // from then. The item is made before the move because it works out the blob's name.
    auto *item
        = new FileCacheItem(this, hashes, metadata, source.lastModified(), maxAge, static_cast<quint64>(source.size()));
    const QString target = QStringLiteral("%1/%2").arg(cacheDir_, item->fileName());
    QString error;
    if (!moveFile(sourcePath, target, &error)) {
        qWarning("FileCache: cannot move %s to %s: %s", qPrintable(sourcePath), qPrintable(target), qPrintable(error));
        // Nothing refers to the item yet, so a plain delete is enough.
        delete item;
        return fail(error);
    }
    item->setFlag(FileCacheItem::OnDisk);
    // An entry of the same file gives way; its file is the new one's when they share the name.
    if (FileCacheItem *held = items_.value(item->id()); held && held != item) {
        // By now that name holds the new bytes, and removeItem would delete them if the old item
        // still counted as on disk.
        if (held->filePath() == item->filePath())
            held->setFlag(FileCacheItem::OnDisk, false);
        removeFromCache(held, false);
    }
    indexItem(item, hashes);
    // After the removal above, which clears pending_ under the same id and would take this entry
    // with it.
    pending_.insert(item->id(), item);
    lazySync();
    return item;
}

FileCacheItem *FileCache::get(const XMPP::Hash &hash, bool renew)
{
    if (!isKnownType(hash.type()))
        return nullptr;
    FileCacheItem *item = items_.value(hash);
    if (!item)
        return nullptr;
    // Expiry is also checked on access, so an item past its age is not handed out while a sync is
    // still due.
    if (item->isExpired(false)) {
        removeFromCache(item, true);
        return nullptr;
    }
    if (renew && item->maxAge() != 0) {
        const qint64 age = item->created().secsTo(QDateTime::currentDateTime());
        const qint32 half = static_cast<qint32>(item->maxAge()) / 2;
        if (age < half) {
            item->setCreated(QDateTime::currentDateTime());
            writeIndexEntry(item);
        }
    }
    return item;
}

void FileCache::remove(const XMPP::Hash &hash, bool needSync)
{
    if (FileCacheItem *item = items_.value(hash))
        removeFromCache(item, needSync);
}

// While the cache is being loaded or closed, the qualified call runs this class's own removal and
// bypasses any override.
void FileCache::removeFromCache(FileCacheItem *item, bool needSync)
{
    if (settled_)
        removeItem(item, needSync);
    else
        FileCache::removeItem(item, needSync);
}

void FileCache::removeItem(FileCacheItem *item, bool needSync)
{
    // Items that never reached the disk or the index leave no trace there, so the index need not
    // be rewritten for them.
    if (item->isOnDisk() || item->isInIndex())
        indexChanged_ = true;
    if (item->isOnDisk() && item->size() != 0)
        removeBlobFile(item->filePath(), item->size());
    for (const XMPP::Hash &hash : item->hashes()) {
        auto it = items_.find(hash);
        // The hash may have passed to a newer item, as in moveToCache; that entry must stay.
        if (it != items_.end() && it.value() == item)
            items_.erase(it);
    }
    pending_.remove(item->id());
    delete item;
    if (needSync)
        lazySync();
}

void FileCache::writeIndexEntry(FileCacheItem *item)
{
    // Only marks the entry as due; the file itself is written at the end of sync, once for all
    // items.
    item->setFlag(FileCacheItem::Registered);
    pending_.remove(item->id());
    indexChanged_ = true;
}

void FileCache::storeMetadata(FileCacheItem *item, const QVariantMap &metadata)
{
    item->setMetadata(metadata);
    lazySync();
}

// The new time always counts in memory, but the index is rewritten only if the old one was more
// than a day back: 25 hours are 90000 seconds, over 86400, while 2 hours cause no write.
void FileCache::renew(FileCacheItem *item)
{
    const QDateTime now = QDateTime::currentDateTime();
    const bool stale = item->created().secsTo(now) > 86400;
    item->setCreated(now);
    if (stale) {
        item->setFlag(FileCacheItem::Registered, false);
        lazySync();
    }
}

bool FileCache::addAlias(FileCacheItem *item, const XMPP::Hash &hash, const QByteArray &source)
{
    if (!matchesAll({ hash }, [&source](XMPP::Hash::Type type) { return XMPP::Hash(type, source); }))
        return false;
    FileCacheItem *holder = items_.value(hash);
    // A hash already known is a success only if it leads to this very item; one that belongs to
    // another item is not taken away from it.
    if (holder)
        return holder == item;
    item->appendAlias(hash);
    indexItem(item, { hash });
    item->setFlag(FileCacheItem::Registered, false);
    lazySync();
    return true;
}

// Returns a list of its own, so callers may remove items from the cache while they walk through
// it. The pending items are added because an item there may have lost its hashes to another.
QList<FileCacheItem *> FileCache::uniqueItems() const
{
    QList<FileCacheItem *> list;
    QSet<FileCacheItem *> seen;
    for (FileCacheItem *item : items_) {
        if (!seen.contains(item)) {
            seen.insert(item);
            list.append(item);
        }
    }
    for (FileCacheItem *item : pending_) {
        if (!seen.contains(item)) {
            seen.insert(item);
            list.append(item);
        }
    }
    return list;
}

void FileCache::lazySync()
{
    syncTimer_->start();
}

void FileCache::sync()
{
    sync(false);
}

void FileCache::sync(bool closing)
{
    // This run covers whatever the timer was waiting for.
    syncTimer_->stop();
    QList<FileCacheItem *> inMemory;
    QList<FileCacheItem *> onDisk;
    quint64 memoryTotal = 0;
    quint64 diskTotal = 0;
    for (FileCacheItem *item : uniqueItems()) {
        item->flushToDisk();
        if (item->isExpired(closing)) {
            removeFromCache(item, false);
            // The item may be deleted by now, so nothing below may touch it.
            continue;
        }
        if (item->size() != 0) {
            // An item whose data are in memory and on disk counts towards both totals.
            if (item->hasDataInMemory()) {
                memoryTotal += item->size();
                inMemory.append(item);
            }
            if (item->isOnDisk()) {
                diskTotal += item->size();
                onDisk.append(item);
            }
        }
        if (!item->isInIndex())
            writeIndexEntry(item);
    }

    if (memoryTotal > memoryCacheSize_) {
        // With a limit of 10 and items of 6, 5 and 3 from oldest to newest, the total is 14;
        // dropping the 6 leaves 8, and the loop stops.
        std::stable_sort(inMemory.begin(), inMemory.end(), olderFirst);
        for (FileCacheItem *item : inMemory) {
            if (memoryTotal <= memoryCacheSize_)
                break;
            const bool wasOnDisk = item->isOnDisk();
            item->flushToDisk();
            // Data whose file could not be written are the only copy: keep them.
            if (!item->isOnDisk())
                continue;
            // A blob written only now was not counted in the first loop; the disk limit below must
            // include it.
            if (!wasOnDisk) {
                onDisk.append(item);
                diskTotal += item->size();
            }
            item->dropData();
            memoryTotal -= item->size();
        }
    }

    const QList<FileCacheItem *> pending = pending_.values();
    // Emptied before the loop, which works on a copy because writeIndexEntry also removes from
    // pending_.
    pending_.clear();
    for (FileCacheItem *item : pending) {
        writeIndexEntry(item);
        item->flushToDisk();
    }

    if (diskTotal > fileCacheSize_) {
        std::stable_sort(onDisk.begin(), onDisk.end(), olderFirst);
        for (FileCacheItem *item : onDisk) {
            if (diskTotal <= fileCacheSize_)
                break;
            // Items in use or marked persistent are passed over, so the total can stay above the
            // limit.
            if (item->inUse() || item->isPersistent())
                continue;
            // Taken before the removal, which can delete the item.
            const XMPP::Hash id = item->id();
            const quint64 size = item->size();
            removeFromCache(item, false);
            // Space counts as freed only if the id is really gone from the cache; otherwise the
            // loop goes on to the next item.
            if (!items_.contains(id))
                diskTotal -= size;
        }
    }

    if (indexChanged_) {
        QList<FileCacheItem *> registered;
        // Collected afresh, as the earlier lists may point to items deleted above.
        for (FileCacheItem *item : uniqueItems()) {
            if (item->isInIndex())
                registered.append(item);
        }
        // The items are written in the order of their ids, so an unchanged cache writes
        // the same file.
        std::sort(registered.begin(), registered.end(),
            [](const FileCacheItem *a, const FileCacheItem *b) { return a->id().data() < b->id().data(); });
        FileCacheIndex::write(
            indexFileName(), ProgramInfo::fileCacheNamespace(), ProgramInfo::programVersion(), registered);
        indexChanged_ = false;
    }
}

void FileCache::dropStaleItems()
{
    for (FileCacheItem *item : uniqueItems()) {
        // An entry whose blob has vanished can serve nothing, so it goes even if it is persistent.
        // An empty item never had a file and is not judged by this test.
        if (item->isOnDisk() && item->size() != 0 && !QFile::exists(item->filePath()))
            removeFromCache(item, false);
        else if (item->isExpired(false) && !item->inUse() && !item->isPersistent())
            removeFromCache(item, false);
    }
}
