#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QIODevice>
#include <QtCore/QObject>
#include <QtCore/QUrl>
#include <QtGui/QImage>

#include "interactivetext.h"

class FileCacheItem;

// Reads a shared file from its sources as they deliver it.
class FileShareDownloader : public QIODevice {
    Q_OBJECT

public:
    explicit FileShareDownloader(QObject *parent = nullptr);

    // Deletes itself later once all data came or the download failed.
    void setSelfDelete(bool selfDelete);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

    void deliver(const QByteArray &data);
    void finish(bool success);

signals:
    void finished(bool success);

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray pending;
    bool selfDelete = false;
};

// One shared file: what is known of it, and the way to fetch it.
class FileSharingItem : public QObject {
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
    virtual FileShareDownloader *download() = 0;

signals:
    void downloadFinished();
};

// Finds the shared files of an account by their source ids.
class FileSharingDeviceOpener : public ITEMediaOpener {
public:
    // Null when no file is shared under the id ("sha-256+" and hexadecimal digits).
    virtual FileSharingItem *sharedItem(const QString &sourceId) = 0;
};
