#pragma once

#include "itemediaopener.h"

#include <QtCore/QIODevice>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QImage>

class FileCacheItem;

// A shared file as a text view shows it: what is known of it, its preview and the way to
// fetch it. File sharing implements it.
class SharedMediaItem : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    virtual QString mimeType() const = 0;
    virtual bool isSizeKnown() const = 0;
    virtual qint64 fileSize() const = 0;
    // Null while the file is not in the local cache.
    virtual FileCacheItem *cacheItem() const = 0;
    virtual QImage thumbnail(const QSize &size) const = 0;
    // The last source when it is an http or https URL, else empty.
    virtual QUrl remoteUrl() const = 0;
    // Fetches the file into the cache; downloadFinished tells when it is there.
    virtual void startDownload() = 0;

signals:
    void downloadFinished();
};

// Finds the shared files a text view shows by their source ids.
class SharedMediaOpener : public ITEMediaOpener {
public:
    // File sharing gives these the shared items' files and data; until then a shared
    // note has no device of its own and no stored amplitudes.
    QIODevice *open(QUrl &) override { return nullptr; }
    void close(QIODevice *device) override;
    QVariant metadata(const QUrl &) override { return QVariant(); }

    // Null when no file is shared under the id ("sha-256+" and hexadecimal digits).
    virtual SharedMediaItem *sharedItem(const QString &sourceId) = 0;
};

inline void SharedMediaOpener::close(QIODevice *device)
{
    device->close();
    device->deleteLater();
}
