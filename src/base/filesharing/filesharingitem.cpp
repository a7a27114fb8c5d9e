/*
 * Keeps one shared file's state and moves it between a contact's offer, a local file, the shares
 * cache and the server's upload service. The constructors settle hashes, type and location, and
 * look the hashes up in the cache, so that a file known from before takes over its stored entry.
 * Publishing runs upload first, then filing in the shares; downloading runs the other way, from a
 * peer's sources into the shares. Both steps change the storage kind and the path together, and
 * the destructor relies on that pair to decide whether a file on disk is the item's to delete.
 */
#include "filesharingitem.h"

#include "bobdata.h"
#include "bobmanager.h"
#include "client.h"
#include "filecache.h"
#include "filehasher.h"
#include "filehelpers.h"
#include "filesharingmanager.h"
#include "httpfileupload.h"
#include "httpfileuploadmanager.h"
#include "reference.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QMimeDatabase>
#include <QtCore/QPointer>
#include <QtCore/QTemporaryFile>
#include <QtGui/QAbstractFileIconProvider>
#include <QtGui/QPainter>
#include <QtGui/QPixmap>

#include <algorithm>
#include <limits>

namespace {

// These strings are the keys of the metadata kept with a cache entry: publish() and download()
// write them and initFromCache() reads type, uris and link back. Renaming one would leave entries
// already stored under the old key without that value.
const QString typeKey = QStringLiteral("type");
const QString urisKey = QStringLiteral("uris");
// An entry with this key points at a file outside the shares directory; without it,
// initFromCache() takes the bytes to lie in the shares under the entry's own file name.
const QString linkKey = QStringLiteral("link");
const QString thumbTypeKey = QStringLiteral("thumb-mt");
const QString thumbUriKey = QStringLiteral("thumb-uri");
const QString amplitudesKey = QStringLiteral("amplitudes");

// The form has to match what isUsableSource() accepts: the query is exactly "jingle-ft" and the
// JID has both a node and a resource. A bare JID passed here gives a source that check refuses.
QString jingleSource(const QString &jid)
{
    return QStringLiteral("xmpp:%1?jingle-ft").arg(jid);
}

// Written by us, kept after closing: the item removes it itself.
QString writeTemporaryFile(const QString &nameTemplate, const QByteArray &data)
{
    QTemporaryFile file(nameTemplate);
    file.setAutoRemove(false);
    if (!file.open())
        return QString();
    if (file.write(data) != data.size()) {
        // Auto-removal is off by now, so a half-written file has to be deleted by hand.
        file.remove();
        return QString();
    }
    return file.fileName();
}

} // namespace

// Storage and fileName belong together: whoever moves the file must set both, or the destructor
// and the cache would work on the wrong path.
class FileSharingItem::Private {
public:
    // Becomes null by itself when the client is deleted, so each use tests it first. The manager
    // below is a plain pointer tested only against null, and so must outlive the item's use of it.
    QPointer<XMPP::Client> client;
    FileSharingManager *manager = nullptr;
    StorageType storage = RemoteFile;
    // Bits of PublishFlag. HttpPublished means the upload step is settled, which includes a server
    // that has no upload service; it does not promise an http address in uris.
    PublishFlags publishFlags = 0;
    // No value means the size is unknown, which differs from a file of 0 bytes; fileSize() returns
    // 0 for both.
    std::optional<qint64> size;
    QDateTime modifyTime;
    QStringList uris;
    QString fileName;
    QList<XMPP::Hash> sums;
    QString mimeType;
    QString description;
    QVariantMap metaData;
    QStringList log;
    QList<XMPP::Jid> jids;
    QString uploadError;
    std::unique_ptr<XMPP::Jingle::FileTransfer::FileHasher> hasher;
    bool hashing = false;
    // Set when publish() is called during hashing; the hasher's finished handler clears it and
    // then publishes.
    bool publishWaiting = false;
    // Whole downloads under way: each writes the same partial file.
};

FileSharingItem::FileSharingItem(QObject *parent)
    : SharedMediaItem(parent)
    , d(std::make_unique<Private>())
{
}

// Built without a parent, unlike the three constructors for local content, so whoever creates it
// owns it.
FileSharingItem::FileSharingItem(
    const XMPP::MediaSharing &mediaSharing, const XMPP::Jid &from, XMPP::Client *client, FileSharingManager *manager)
    : FileSharingItem(static_cast<QObject *>(nullptr))
{
    d->client = client;
    d->manager = manager;
    d->storage = RemoteFile;
    const XMPP::Jingle::FileTransfer::File &file = mediaSharing.file;
    // Unusable and repeated hashes are dropped here because everything later, from cache lookup to
    // checking a download, goes by this list. If none is left, download() returns null.
    for (const XMPP::Hash &hash : file.hashes()) {
        if (isUsableHash(hash) && !d->sums.contains(hash))
            d->sums.append(hash);
    }
    QStringList sources;
    for (const QString &uri : mediaSharing.sources) {
        if (isUsableSource(uri) && !sources.contains(uri))
            sources.append(uri);
    }
    // The message's sources are added after the cache lookup, so they do not count towards
    // publishFlags: those come from the addresses the entry or the item had at that moment. The
    // contains() test keeps an address known to both from being listed twice.
    if (initFromCache()) {
        for (const QString &uri : std::as_const(sources)) {
            if (!d->uris.contains(uri))
                d->uris.append(uri);
        }
    } else {
        // The peer's name is all there is to show until the file is here.
        d->fileName = file.name().isEmpty() ? QString() : FileUtil::cleanFileName(file.name());
        d->mimeType = file.mediaType();
        d->uris = sources;
    }
    // The announced size is unsigned. One above the largest qint64, 9223372036854775807, would
    // turn negative in the cast, so it is treated as unknown.
    const std::optional<quint64> announced = file.size();
    if (announced && *announced <= quint64(std::numeric_limits<qint64>::max()))
        d->size = qint64(*announced);
    else
        d->size.reset();
    // The sender is handed to the downloader as a peer that has the file, and its address goes
    // with the announcement of a finished download.
    if (from.isValid())
        d->jids.append(from);
    if (!file.amplitudes().isEmpty())
        d->metaData.insert(amplitudesKey, file.amplitudes());
    // Only a bits-of-binary thumbnail: fetching an http one would tell its server we
    // looked before the user chose to.
    const XMPP::Thumbnail thumbnail = file.thumbnail();
    const QString thumbUri = thumbnail.uri.toString();
    // Both tests are needed: isUsableSource() alone would let an http address through, and
    // sourceType() alone looks at nothing but the prefix.
    if (sourceType(thumbUri) == BobSource && isUsableSource(thumbUri)) {
        d->metaData.insert(thumbUriKey, thumbUri);
        d->metaData.insert(thumbTypeKey, thumbnail.mimeType);
    }
}

// The hash is taken of the encoded PNG, not of the pixels, so a cache hit needs the same encoded
// bytes. On a hit no temporary file is written. An image that cannot be encoded leaves the item
// without hashes, and publish() then ends with an error.
FileSharingItem::FileSharingItem(const QImage &image, XMPP::Client *client, FileSharingManager *manager)
    : FileSharingItem(static_cast<QObject *>(manager))
{
    d->client = client;
    d->manager = manager;
    d->storage = TemporaryFile;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    buffer.close();
    if (png.isEmpty())
        return;
    // Has to be set before initFromCache(), which finds the entry through these hashes.
    d->sums = { XMPP::Hash(XMPP::Hash::Sha1, png) };
    if (initFromCache())
        return;
    d->mimeType = QStringLiteral("image/png");
    d->size = png.size();
    // The file belongs to the item until publish() moves it into the shares; the destructor
    // deletes it if that has not happened.
    d->fileName = writeTemporaryFile(QDir::tempPath() + QStringLiteral("/kivshare-XXXXXX.png"), png);
}

FileSharingItem::FileSharingItem(const QString &mimeType, const QByteArray &data, const QVariantMap &metaData,
    XMPP::Client *client, FileSharingManager *manager)
    : FileSharingItem(static_cast<QObject *>(manager))
{
    d->client = client;
    d->manager = manager;
    d->storage = TemporaryFile;
    d->modifyTime = QDateTime::currentDateTimeUtc();
    d->metaData = metaData;
    d->sums = { XMPP::Hash(XMPP::Hash::Sha1, data) };
    if (initFromCache())
        return;
    d->mimeType = mimeType;
    d->size = data.size();
    // The suffix follows the content, not the mimeType argument: data recognised as a type with
    // the first suffix "png" gives the template kiv-XXXXXX.png. Data whose type has no suffixes
    // gets a name without one.
    const QStringList suffixes = QMimeDatabase().mimeTypeForData(data).suffixes();
    QString nameTemplate = QDir::tempPath() + QStringLiteral("/kiv-XXXXXX");
    if (!suffixes.isEmpty())
        nameTemplate += QLatin1Char('.') + suffixes.first();
    d->fileName = writeTemporaryFile(nameTemplate, data);
}

// A file that cannot be opened leaves size, type and hashes unset and starts no hashing, so
// hashed() is not emitted for it. Test isHashing() before waiting for that signal.
FileSharingItem::FileSharingItem(const QString &fileName, XMPP::Client *client, FileSharingManager *manager)
    : FileSharingItem(static_cast<QObject *>(manager))
{
    d->client = client;
    d->manager = manager;
    d->storage = LinkedFile;
    d->fileName = fileName;
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Only the start of the file is read for its type; the whole is hashed on the worker.
    d->size = file.size();
    d->mimeType = QMimeDatabase().mimeTypeForFileNameAndData(fileName, &file).name();
    file.close();
    using XMPP::Jingle::FileTransfer::FileHasher;
    d->hasher = std::make_unique<FileHasher>(XMPP::Hash::Sha1);
    d->hashing = true;
    // Hashing is marked as ended before anything else, since publish() would otherwise only queue
    // itself again. The hash is stored before initFromCache() uses it, and both precede hashed(),
    // so its receivers see the final hashes and, after a cache hit, the entry's location.
    connect(d->hasher.get(), &FileHasher::finished, this, [this]() {
        d->hashing = false;
        const XMPP::Hash hash = d->hasher->result();
        if (hash.isValid()) {
            d->sums = { hash };
            // Shared before: the entry knows where it was published.
            initFromCache();
        }
        emit hashed();
        if (d->publishWaiting) {
            d->publishWaiting = false;
            publish();
        }
    });
    d->hasher->addFile(fileName);
    d->hasher->addData(QByteArray());
}

bool FileSharingItem::isHashing() const
{
    return d->hashing;
}

FileSharingItem::~FileSharingItem()
{
    // Only a file this item wrote itself is deleted. A linked file is the user's own and a cached
    // one belongs to the shares, which is why publish() changes the storage kind as soon as the
    // move has succeeded.
    if (d->storage == TemporaryFile && !d->fileName.isEmpty() && QFile::exists(d->fileName))
        QFile::remove(d->fileName);
}

// Without an entry passed in, the first of the item's hashes that the manager knows decides. On a
// hit the entry's type, location, size and hashes replace the item's; on a miss nothing changes
// and false is returned.
bool FileSharingItem::initFromCache(FileCacheItem *cacheItem)
{
    FileCacheItem *item = cacheItem;
    if (!item && d->manager) {
        for (const XMPP::Hash &hash : std::as_const(d->sums)) {
            if ((item = d->manager->cacheItem(hash, true)))
                break;
        }
    }
    if (!item)
        return false;
    d->publishFlags = 0;
    const QVariantMap &metadata = item->metadata();
    d->mimeType = metadata.value(typeKey).toString();
    const QString link = metadata.value(linkKey).toString();
    if (link.isEmpty()) {
        d->storage = CachedFile;
        d->fileName = FileSharingManager::sharesDirectory() + QLatin1Char('/') + item->fileName();
        d->size = qint64(item->size());
    } else {
        d->storage = LinkedFile;
        d->fileName = link;
        d->size = QFileInfo(link).size();
    }
    d->sums = item->hashes();
    const QVariant uris = metadata.value(urisKey);
    // QVariant converts a single string to a list as well, so the type is tested too: only a real
    // list replaces the addresses the item already has.
    if (uris.canConvert<QStringList>() && uris.userType() != QMetaType::QString)
        d->uris = uris.toStringList();
    // The flags are worked out anew from the addresses. One https address gives 1; an xmpp address
    // beside it gives 1 | 2 = 3, and the test below then adds PublishDone for 7. With 1 alone,
    // publish() skips the upload but still files the entry.
    for (const QString &uri : std::as_const(d->uris)) {
        const QString scheme = QUrl(uri).scheme();
        if (scheme.startsWith(QLatin1String("http")))
            d->publishFlags |= HttpPublished;
        else if (scheme == QLatin1String("xmpp"))
            d->publishFlags |= XmppPublished;
    }
    if ((d->publishFlags & (HttpPublished | XmppPublished)) == (HttpPublished | XmppPublished))
        d->publishFlags |= PublishDone;
    return true;
}

FileCacheItem *FileSharingItem::cacheItem(bool refresh)
{
    if (!d->manager)
        return nullptr;
    for (const XMPP::Hash &hash : std::as_const(d->sums)) {
        if (FileCacheItem *item = d->manager->cacheItem(hash, refresh))
            return item;
    }
    return nullptr;
}

// The cast is there to share the lookup loop; the other overload changes no field of the item.
FileCacheItem *FileSharingItem::cacheItem() const
{
    return const_cast<FileSharingItem *>(this)->cacheItem(false);
}

// Several outcomes emit publishFinished() before this method returns, such as a file already
// published, a missing hash or a lost connection, so connect to the signal before calling. Success
// and failure use the same signal; uploadError() tells them apart.
void FileSharingItem::publish()
{
    if (d->hashing) {
        d->publishWaiting = true;
        return;
    }
    if (d->publishFlags & PublishDone) {
        emit publishFinished();
        return;
    }
    // Another try after a failed upload starts from the upload.
    d->uploadError.clear();
    // Does nothing until both the http and the Jingle bit are set, then files the item in the
    // shares and marks it done. It captures just the item pointer, so the copy held by the
    // upload's handler still works after publish() has returned.
    auto checkFinished = [this]() {
        if ((d->publishFlags & (HttpPublished | XmppPublished)) != (HttpPublished | XmppPublished)
            || (d->publishFlags & PublishDone))
            return;
        QVariantMap meta = d->metaData;
        meta.insert(typeKey, d->mimeType);
        if (!d->uris.isEmpty())
            meta.insert(urisKey, d->uris);
        if (d->manager) {
            FileCacheItem *stored = nullptr;
            QString error;
            // A temporary file is moved, and the item takes on its new path. In the other branch
            // no bytes are passed: the entry records a link to the path, and the file stays where
            // it is.
            if (d->storage == TemporaryFile) {
                // The sums were taken of the bytes this item wrote itself.
                stored = d->manager->moveIntoShares(
                    d->sums, QFileInfo(d->fileName), meta, TemporaryMaxAge, FileCache::CheckedByCaller, &error);
                if (stored) {
                    d->storage = CachedFile;
                    d->fileName = FileSharingManager::sharesDirectory() + QLatin1Char('/') + stored->fileName();
                }
            } else {
                meta.insert(linkKey, d->fileName);
                stored = d->manager->storeInShares(d->sums, QByteArray(), meta, LongMaxAge);
            }
            if (!stored) {
                // Not in the shares, no peer could fetch it through Jingle: it is not
                // published, and the next publish() tries to file it again.
                d->publishFlags &= ~XmppPublished;
                d->uploadError = tr("Could not be kept in the shares folder: %1")
                                     .arg(error.isEmpty() ? tr("unknown error") : error);
                d->log.append(d->uploadError);
                emit logChanged();
                emit publishFinished();
                return;
            }
        }
        // Set only once the entry is stored, because a later publish() returns at once when it
        // sees this bit.
        d->publishFlags |= PublishDone;
        emit publishFinished();
    };
    // What could not be put on the server is not published: nothing is stored, and the
    // next publish() tries again.
    auto uploadFailed = [this](const QString &reason) {
        d->uploadError = reason;
        d->log.append(QStringLiteral("%1: %2").arg(tr("Failed to publish on HttpUpload service"), reason));
        emit logChanged();
        emit publishFinished();
    };

    if (d->sums.isEmpty()) {
        // Nothing a peer could check the file against, nor anything to file it under.
        uploadFailed(tr("The file could not be read"));
        return;
    }
    // Nothing is sent for this bit. Offering through Jingle needs no more than the entry in the
    // shares, which checkFinished() makes once the upload is settled.
    if (!(d->publishFlags & XmppPublished))
        d->publishFlags |= XmppPublished;
    if (!(d->publishFlags & HttpPublished)) {
        XMPP::HttpFileUploadManager *uploads = d->client ? d->client->httpFileUploadManager() : nullptr;
        // With no client, or after discovery found no upload service, the http step counts as
        // settled, and the file is shared without an http address. A discovery still under way
        // does not end up here; the upload is tried instead.
        if (!uploads || uploads->discoveryStatus() == XMPP::HttpFileUploadManager::DiscoNotFound) {
            d->publishFlags |= HttpPublished;
            checkFinished();
        } else if (!d->client->isActive()) {
            // An upload asked of a session that is gone would never report back.
            uploadFailed(tr("Not connected"));
        } else {
            XMPP::HttpFileUpload *upload = uploads->upload(d->fileName, displayName(), d->mimeType);
            // Ties the upload to the item: deleting the item deletes an unfinished upload too.
            upload->setParent(this);
            connect(upload, &XMPP::HttpFileUpload::progress, this, [this](qlonglong transferred, qlonglong) {
                // The signal carries an unsigned size, where a count of -1 would become a huge
                // number; negative counts are therefore raised to 0.
                emit publishProgress(size_t(qMax<qlonglong>(0, transferred)));
            });
            connect(upload, &XMPP::HttpFileUpload::finished, this, [this, upload, checkFinished, uploadFailed]() {
                upload->deleteLater();
                // A server without any upload service shares through Jingle alone.
                XMPP::HttpFileUploadManager *manager = d->client ? d->client->httpFileUploadManager() : nullptr;
                // Both conditions must hold. A NoUploadService status while discovery has not
                // ended in "not found" counts as a failure, so a later publish() can still upload.
                const bool noService = upload->statusCode() == XMPP::HttpFileUpload::NoUploadService && manager
                    && manager->discoveryStatus() == XMPP::HttpFileUploadManager::DiscoNotFound;
                if (!upload->success() && !noService) {
                    uploadFailed(upload->statusString());
                    return;
                }
                d->publishFlags |= HttpPublished;
                if (upload->success()) {
                    d->log.append(tr("Published on HttpUpload service"));
                    const QString getUrl = upload->getHttpSlot().getUrl;
                    if (!getUrl.isEmpty() && !d->uris.contains(getUrl))
                        d->uris.append(getUrl);
                } else {
                    d->log.append(QStringLiteral("%1: %2").arg(
                        tr("Failed to publish on HttpUpload service"), upload->statusString()));
                }
                emit logChanged();
                checkFinished();
            });
            // Queued, so the upload starts from the event loop, after publish() has returned to
            // its caller.
            QMetaObject::invokeMethod(upload, &XMPP::HttpFileUpload::start, Qt::QueuedConnection);
        }
    } else {
        checkFinished();
    }
}

// Besides building the reference, this hands the icon's PNG to the client's bits-of-binary store,
// so that the cid address in the reference can be answered. The item itself does not change.
XMPP::Reference FileSharingItem::toReference(const QString &ownJid) const
{
    // The sort puts the least preferred kind first, so the list is reversed for the peer. From
    // http A, cid C, http B plus the Jingle source, sorting gives C, Jingle, B, A and reversing
    // gives A, B, Jingle, C. The first of these also becomes the address of the reference itself.
    QStringList sources = d->uris;
    sources.append(jingleSource(ownJid));
    sources = sortSourcesByPriority(sources);
    std::reverse(sources.begin(), sources.end());

    const QFileInfo info(d->fileName);
    XMPP::Jingle::FileTransfer::File file;
    file.setDate(info.exists() ? info.lastModified() : d->modifyTime);
    file.setHashes(d->sums);
    file.setName(info.fileName().isEmpty() ? displayName() : info.fileName());
    // The size on disk wins over the remembered one. With neither, the field is left out rather
    // than sent as 0.
    if (info.exists())
        file.setSize(quint64(info.size()));
    else if (d->size)
        file.setSize(quint64(*d->size));
    file.setMediaType(d->mimeType);
    file.setDescription(d->description);

    const QPixmap pixmap = icon(QSize(64, 64)).pixmap(QSize(64, 64));
    // A file not yet downloaded has an empty icon, and so goes out without a thumbnail.
    if (!pixmap.isNull() && d->client) {
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        pixmap.save(&buffer, "PNG");
        // The thumbnail lives as long as an entry of the same kind: 7 × 86400 = 604800 seconds for
        // a temporary file, 365 × 86400 = 31536000 for others.
        const int maxAge = d->storage == TemporaryFile ? TemporaryMaxAge : LongMaxAge;
        const XMPP::BoBData bob = d->client->bobManager()->append(png, QStringLiteral("image/png"), maxAge);
        XMPP::Thumbnail thumbnail;
        thumbnail.uri = QUrl(QStringLiteral("cid:") + bob.cid());
        thumbnail.mimeType = QStringLiteral("image/png");
        thumbnail.width = 64;
        thumbnail.height = 64;
        file.setThumbnail(thumbnail);
    }
    const QByteArray amplitudes = d->metaData.value(amplitudesKey).toByteArray();
    if (!amplitudes.isEmpty())
        file.setAmplitudes(amplitudes);

    XMPP::Reference reference(XMPP::Reference::Data, sources.value(0));
    XMPP::MediaSharing mediaSharing;
    mediaSharing.file = file;
    mediaSharing.sources = sources;
    reference.setMediaSharing(mediaSharing);
    return reference;
}

QImage FileSharingItem::thumbnail(const QSize &maxSize) const
{
    const QImage image = FileUtil::readScaledImage(d->fileName, maxSize);
    if (image.isNull())
        return image;
    // Bounding the target by the image's own size stops small images from being enlarged. With a
    // limit of 100×100, a 40×30 image stays as it is, and one of 300×100 becomes 100×33.
    return image.scaled(image.size().boundedTo(maxSize), Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// Images are centred on a transparent 64×64 canvas: for a maxSize of 64×64, a 200×100 picture is
// scaled to 64×32 and drawn at (0, 16). An image that cannot be read falls through to the icon for
// its file type.
QIcon FileSharingItem::icon(const QSize &maxSize) const
{
    if (d->storage == RemoteFile)
        return QIcon();
    if (d->mimeType.startsWith(QLatin1String("image"))) {
        const QImage image = FileUtil::readScaledImage(d->fileName, maxSize);
        if (!image.isNull()) {
            const QImage scaled = image.scaled(maxSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            QImage canvas(64, 64, QImage::Format_ARGB32_Premultiplied);
            canvas.fill(Qt::transparent);
            QPainter painter(&canvas);
            painter.drawImage((canvas.width() - scaled.width()) / 2, (canvas.height() - scaled.height()) / 2, scaled);
            // Painting has to end before the canvas is turned into a pixmap.
            painter.end();
            return QIcon(QPixmap::fromImage(canvas));
        }
    }
    const QFileInfo info(d->fileName);
    if (d->manager)
        return d->manager->fileIconProvider()->icon(info);
    return QAbstractFileIconProvider().icon(info);
}

// Looks at the single most preferred source and, within a kind, at the one listed first. Jingle
// ranks above ftp, so a list with these two and no http address gives an empty URL.
QUrl FileSharingItem::remoteUrl() const
{
    const QStringList sorted = sortSourcesByPriority(d->uris);
    if (sorted.isEmpty())
        return QUrl();
    const SourceType type = sourceType(sorted.last());
    if (type == HttpSource || type == FtpSource)
        return QUrl(sorted.last());
    return QUrl();
}

QString FileSharingItem::displayName() const
{
    if (!d->fileName.isEmpty())
        return QFileInfo(d->fileName).fileName();
    const QString hex = d->sums.isEmpty() ? QString() : QString::fromLatin1(d->sums.first().data().toHex());
    // Without a file name, one is made from the first hash and the type's extension. Slashes are
    // removed because the type can come from a contact's message, and the result must stay a
    // single path component.
    QString name = QStringLiteral("kiv-%1.%2").arg(hex, FileUtil::mimeToFileExt(d->mimeType));
    return name.remove(QLatin1Char('/'));
}

FileShareDownloader *FileSharingItem::download()
{
    return download(std::nullopt);
}

// The downloader is returned unopened, so the caller can connect and configure it before starting.
// It is a child of the item and is deleted with it.
FileShareDownloader *FileSharingItem::download(const std::optional<FileShareDownloader::Range> &range)
{
    if (d->sums.isEmpty() || d->uris.isEmpty())
        return nullptr;
    XMPP::Jingle::FileTransfer::File file;
    if (d->modifyTime.isValid())
        file.setDate(d->modifyTime);
    file.setMediaType(d->mimeType);
    file.setName(d->fileName);
    if (d->size)
        file.setSize(quint64(*d->size));
    file.setHashes(d->sums);
    auto *downloader = new FileShareDownloader(d->client, d->sums, file, d->jids, d->uris, this);
    if (d->manager) {
        downloader->setTrustedHosts(d->manager->trustedHosts());
        downloader->setOccupantCheck(d->manager->occupantCheck(d->client));
    }
    // Part of a file cannot be filed under the hashes of the whole, so a ranged download returns
    // before the handlers that store it are connected.
    if (range) {
        downloader->setRange(range);
        return downloader;
    }
    connect(downloader, &FileShareDownloader::cacheReady, this, [this, downloader]() {
        // Cuts the signals from this downloader to the item, so that downloadFinished() is emitted
        // once per download.
        downloader->disconnect(this);
        // Without shares to keep it, the file goes with the downloader.
        if (!d->manager) {
            emit downloadFinished();
            return;
        }
        // From here the file is the item's responsibility: it either moves into the shares or is
        // removed below.
        const QString path = downloader->takeFile();
        // Done before the move, while the path is still valid.
        if (d->modifyTime.isValid())
            FileUtil::setModificationTime(path, d->modifyTime);
        QVariantMap meta { { typeKey, d->mimeType }, { urisKey, d->uris } };
        if (!d->metaData.value(thumbUriKey).toString().isEmpty()) {
            meta.insert(thumbTypeKey, d->metaData.value(thumbTypeKey));
            meta.insert(thumbUriKey, d->metaData.value(thumbUriKey));
        }
        if (!d->metaData.value(amplitudesKey).toByteArray().isEmpty())
            meta.insert(amplitudesKey, d->metaData.value(amplitudesKey));
        // The downloader checked every sum over the bytes as it wrote them, into a partial
        // file no other download writes.
        QString error;
        if (FileCacheItem *item = d->manager->moveIntoShares(
                d->sums, QFileInfo(path), meta, LongMaxAge, FileCache::CheckedByCaller, &error)) {
            // Reached only when the move succeeded; otherwise storage and path keep their old
            // values.
            d->storage = CachedFile;
            d->fileName = FileSharingManager::sharesDirectory() + QLatin1Char('/') + item->fileName();
            d->manager->announceDownload(d->client, d->jids.value(0), d->fileName);
        } else {
            // Not ours to keep: a partial file that did not go in is not left behind.
            QFile::remove(path);
            d->log.append(tr("The download could not be kept in the shares folder: %1").arg(error));
            emit logChanged();
        }
        emit downloadFinished();
    });
    connect(downloader, &FileShareDownloader::failed, this, [this, downloader]() {
        downloader->disconnect(this);
        d->log.append(downloader->lastError());
        emit logChanged();
        emit downloadFinished();
    });
    return downloader;
}

// The bytes are read and thrown away, since the stored file comes from the downloader's own
// partial file. The reading handler has the downloader as its context, so it is not affected when
// download()'s handlers disconnect the item. Everything is set up before open(), so no early
// signal is missed.
void FileSharingItem::startDownload()
{
    FileShareDownloader *downloader = download();
    if (!downloader)
        return;
    downloader->setSelfDelete(true);
    connect(downloader, &QIODevice::readyRead, downloader, [downloader]() { downloader->readAll(); });
    downloader->open(QIODevice::ReadOnly);
}

// Returns the least preferred kind first and drops unknown ones, so callers take the best source
// from the end. Walking the list backwards matters there: of two http addresses A, B the result
// ends in B, A, which makes the one listed first the last entry.
QStringList FileSharingItem::sortSourcesByPriority(const QStringList &uris)
{
    // Later entries of a type first, then the stable sort by type keeps that order.
    QStringList known;
    for (auto it = uris.crbegin(); it != uris.crend(); ++it) {
        if (sourceType(*it) != UnknownSource)
            known.append(*it);
    }
    std::stable_sort(
        known.begin(), known.end(), [](const QString &a, const QString &b) { return sourceType(a) < sourceType(b); });
    return known;
}

// A plain, case-sensitive prefix test that sorts addresses into kinds; "https" falls under "http"
// this way. It does not show that the address is well-formed, which is left to isUsableSource().
FileSharingItem::SourceType FileSharingItem::sourceType(const QString &uri)
{
    if (uri.startsWith(QLatin1String("http")))
        return HttpSource;
    if (uri.startsWith(QLatin1String("xmpp")))
        return JingleSource;
    if (uri.startsWith(QLatin1String("ftp")))
        return FtpSource;
    if (uri.startsWith(QLatin1String("cid")))
        return BobSource;
    return UnknownSource;
}

bool FileSharingItem::isUsableSource(const QString &uri)
{
    const QUrl url(uri, QUrl::StrictMode);
    if (!url.isValid())
        return false;
    const QString scheme = url.scheme();
    switch (sourceType(uri)) {
    case HttpSource:
        // The scheme is compared in full because the prefix test also lets through anything that
        // merely begins with "http".
        return (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty();
    case FtpSource:
        return scheme == QLatin1String("ftp") && !url.host().isEmpty();
    case JingleSource: {
        // The JID has to stand in the path, as in xmpp:node@domain/resource. Written with "//"
        // after the scheme, part of it would be parsed as a host, and the source is refused.
        if (scheme != QLatin1String("xmpp") || url.query() != QLatin1String("jingle-ft") || !url.host().isEmpty())
            return false;
        const XMPP::Jid jid(url.path(QUrl::FullyDecoded));
        return jid.isValid() && !jid.node().isEmpty() && !jid.resource().isEmpty();
    }
    case BobSource:
        return scheme == QLatin1String("cid") && isUsableHash(XMPP::BoBData::hashFromCid(url.path()));
    case UnknownSource:
        break;
    }
    return false;
}

bool FileSharingItem::isUsableHash(const XMPP::Hash &hash)
{
    if (!hash.isValid())
        return false;
    // Hashing an empty array with the same algorithm gives the right digest length to compare
    // with, for example 20 bytes for SHA-1. An algorithm that yields no digest here is refused.
    const XMPP::Hash empty(hash.type(), QByteArray());
    return !empty.data().isEmpty() && empty.data().size() == hash.data().size();
}

QString FileSharingItem::fileName() const
{
    return d->fileName;
}

QString FileSharingItem::mimeType() const
{
    return d->mimeType;
}

std::optional<qint64> FileSharingItem::size() const
{
    return d->size;
}

bool FileSharingItem::isSizeKnown() const
{
    return d->size.has_value();
}

// Returns 0 for an unknown size too; isSizeKnown() tells the two cases apart.
qint64 FileSharingItem::fileSize() const
{
    return d->size.value_or(0);
}

QDateTime FileSharingItem::modifyTime() const
{
    return d->modifyTime;
}

QList<XMPP::Hash> FileSharingItem::sums() const
{
    return d->sums;
}

QStringList FileSharingItem::uris() const
{
    return d->uris;
}

QList<XMPP::Jid> FileSharingItem::jids() const
{
    return d->jids;
}

QVariantMap FileSharingItem::metaData() const
{
    return d->metaData;
}

QStringList FileSharingItem::log() const
{
    return d->log;
}

FileSharingItem::StorageType FileSharingItem::storage() const
{
    return d->storage;
}

FileSharingItem::PublishFlags FileSharingItem::publishFlags() const
{
    return d->publishFlags;
}

// Cleared when publish() makes a new attempt, so it describes the latest one; a call that merely
// waits for the hash leaves it as it was.
QString FileSharingItem::uploadError() const
{
    return d->uploadError;
}

QString FileSharingItem::description() const
{
    return d->description;
}

FileSharingManager *FileSharingItem::manager() const
{
    return d->manager;
}
