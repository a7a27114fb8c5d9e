#pragma once

#include "filesharedownloader.h"
#include "hash.h"
#include "jid.h"
#include "sharedmedia.h"

#include <QtCore/QDateTime>
#include <QtCore/QIODevice>
#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QUrl>
#include <QtCore/QVariantMap>
#include <QtGui/QIcon>

#include <memory>
#include <optional>

class FileSharingManager;

namespace XMPP {
class Client;
class MediaSharing;
class Reference;
} // namespace XMPP

// One shared file, the user's or a contact's: its hashes, type, size and name, where its
// bytes live, where peers can fetch it, and how far publishing it got.
class FileSharingItem : public SharedMediaItem {
    Q_OBJECT

public:
    enum StorageType : quint8 { RemoteFile = 0, LinkedFile = 1, TemporaryFile = 2, CachedFile = 3 };
    enum PublishFlag { HttpPublished = 1, XmppPublished = 2, PublishDone = 4 };
    using PublishFlags = int;
    // A higher number is a more preferred source.
    enum SourceType { UnknownSource = 0, BobSource = 1, FtpSource = 2, JingleSource = 3, HttpSource = 4 };

    // Seconds an entry of the shares cache (and a thumbnail's bits of binary) is kept.
    static constexpr int TemporaryMaxAge = 604800;
    static constexpr int LongMaxAge = 31536000;

    // An item known by nothing yet; the file-sharing manager makes real ones.
    explicit FileSharingItem(QObject *parent = nullptr);
    // A file a contact shared with us. Only what checks out of the reference is kept:
    // hashes whose digest has its algorithm's length, a size that fits, and sources
    // of the four kinds that parse.
    FileSharingItem(const XMPP::MediaSharing &mediaSharing, const XMPP::Jid &from, XMPP::Client *client,
        FileSharingManager *manager);
    FileSharingItem(const QImage &image, XMPP::Client *client, FileSharingManager *manager);
    FileSharingItem(const QString &mimeType, const QByteArray &data, const QVariantMap &metaData, XMPP::Client *client,
        FileSharingManager *manager);
    // A file of the user's own: its hash is computed on a worker thread, so sums() stays
    // empty until hashed() says it is known. Deleting the item stops the hashing.
    FileSharingItem(const QString &fileName, XMPP::Client *client, FileSharingManager *manager);
    ~FileSharingItem() override;

    // Whether the file's hash is still being computed.
    bool isHashing() const;

    bool initFromCache(FileCacheItem *cacheItem = nullptr);
    FileCacheItem *cacheItem(bool refresh);
    FileCacheItem *cacheItem() const override;

    // Publishes on the server's upload service and offers the file through Jingle. A
    // failed upload, or a file that cannot be kept in the shares, ends it too, with
    // uploadError() set; calling it again tries again. While the hash is being computed it starts once it is known; a
    // file that could not be read ends it with uploadError() set.
    void publish();
    XMPP::Reference toReference(const QString &ownJid) const;

    QImage thumbnail(const QSize &maxSize) const override;
    QIcon icon(const QSize &maxSize) const;
    QUrl remoteUrl() const override;
    QString displayName() const;

    // Null without sources or hashes. With a range nothing is connected; without one the
    // finished download moves into the shares and downloadFinished() follows, also on failure.
    virtual FileShareDownloader *download();
    FileShareDownloader *download(const std::optional<FileShareDownloader::Range> &range);
    // Downloads into the cache, reading nothing itself; the downloader deletes itself.
    void startDownload() override;

    static QStringList sortSourcesByPriority(const QStringList &uris);
    static SourceType sourceType(const QString &uri);
    // Whether a source from someone else's message is one we could use: one of the four
    // kinds, and well-formed for its kind.
    static bool isUsableSource(const QString &uri);
    // Whether the hash names a known algorithm and its digest has that algorithm's length.
    static bool isUsableHash(const XMPP::Hash &hash);

    QString fileName() const;
    QString mimeType() const override;
    std::optional<qint64> size() const;
    bool isSizeKnown() const override;
    qint64 fileSize() const override;
    QDateTime modifyTime() const;
    QList<XMPP::Hash> sums() const;
    QStringList uris() const;
    QList<XMPP::Jid> jids() const;
    QVariantMap metaData() const;
    QStringList log() const;
    StorageType storage() const;
    PublishFlags publishFlags() const;
    // Why the last publish() failed: the upload, or keeping the file in the shares, without
    // which the Jingle source could not be served. Empty when it did not fail.
    QString uploadError() const;
    QString description() const;
    FileSharingManager *manager() const;

signals:
    // The hash is known, or could not be computed and sums() stays empty.
    void hashed();
    void publishFinished();
    void publishProgress(size_t transferredBytes);
    void logChanged();

private:
    class Private;
    std::unique_ptr<Private> d;
};
