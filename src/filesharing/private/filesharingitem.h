#pragma once

#include <QtCore/QIODevice>
#include <QtCore/QObject>
#include <QtCore/QUrl>

#include "sharedmedia.h"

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

// One shared file: what is known of it (SharedMediaItem), and the way to fetch it.
class FileSharingItem : public SharedMediaItem {
    Q_OBJECT

public:
    using SharedMediaItem::SharedMediaItem;

    virtual FileShareDownloader *download() = 0;
    // Downloads into the cache, reading nothing itself; the downloader deletes itself.
    void startDownload() override;
};

// Finds the shared files of an account by their source ids.
class FileSharingDeviceOpener : public SharedMediaOpener {
public:
    // Null when no file is shared under the id ("sha-256+" and hexadecimal digits).
    FileSharingItem *sharedItem(const QString &sourceId) override = 0;
};
