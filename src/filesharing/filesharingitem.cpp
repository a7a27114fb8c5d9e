/*
 * Buffers a download in memory: deliver appends to pending and signals, and readData takes bytes
 * from the front.
 */
#include "filesharingitem.h"

FileShareDownloader::FileShareDownloader(QObject *parent)
    : QIODevice(parent)
{
}

void FileShareDownloader::setSelfDelete(bool enabled)
{
    selfDelete = enabled;
}

qint64 FileShareDownloader::bytesAvailable() const
{
    // The base count covers bytes QIODevice has already moved from pending into its own read
    // buffer.
    return pending.size() + QIODevice::bytesAvailable();
}

void FileShareDownloader::deliver(const QByteArray &data)
{
    pending += data;
    emit readyRead();
}

void FileShareDownloader::finish(bool success)
{
    emit finished(success);
    if (selfDelete)
        deleteLater();
}

qint64 FileShareDownloader::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, pending.size());
    memcpy(data, pending.constData(), size_t(count));
    pending.remove(0, count);
    return count;
}

void FileSharingItem::startDownload()
{
    FileShareDownloader *downloader = download();
    if (!downloader)
        return;
    downloader->setSelfDelete(true);
    // Reads and discards each delivery, so pending does not grow while nobody else reads the
    // device.
    connect(downloader, &QIODevice::readyRead, downloader, [downloader]() { downloader->readAll(); });
    downloader->open(QIODevice::ReadOnly);
}
