/*
 * Hashes blocks or whole files on a private worker thread while the owner's thread goes on. Calls
 * are queued to a worker object in order, so the end marker posted by endData() runs after the
 * data given before it; the worker then stores the result, quits its loop and has the owner emit
 * finished(). The owner may read the result once the thread is joined. The byte count behind the
 * backlog limit is shared by both threads under a mutex.
 */
#include "filehasher.h"
#include "jinglelog_p.h"

#include <QtCore/QFile>
#include <QtCore/QMutex>
#include <QtCore/QThread>
#include <QtCrypto>

#include <atomic>

namespace XMPP::Jingle::FileTransfer {

namespace {
constexpr qint64 fileReadChunk = 1024 * 1024;
}

class FileHasher::Private {
public:
    explicit Private(Hash::Type type)
        : streamHash(type)
    {
    }

    // Owner's thread: the end of data is queued / the worker has ended and was joined.
    bool ended = false;
    bool done = false;

    QThread thread;
    QObject *worker = nullptr;
    // Touched only on the worker thread until it has ended.
    StreamHash streamHash;
    bool failed = false;
    Hash result;
    std::atomic<bool> cancelled { false };

    mutable QMutex backlogMutex;
    qint64 pending = 0;
    bool throttled = false;

    // Reaching the limit sets a flag that stays until hashed() clears it, so a drained signal is
    // owed once per stop.
    void queued(qint64 bytes)
    {
        QMutexLocker lock(&backlogMutex);
        pending += bytes;
        if (pending >= backlogLimit)
            throttled = true;
    }

    // True when a producer that hit the limit may go on.
    bool hashed(qint64 bytes)
    {
        QMutexLocker lock(&backlogMutex);
        pending -= bytes;
        // The gap between the two marks avoids a signal per block: a producer stopped at 8 MiB
        // pending is told to go on when 4 MiB or less are left.
        if (!throttled || pending > backlogLimit / 2)
            return false;
        throttled = false;
        return true;
    }

    void hashFile(const QString &fileName)
    {
        QFile file(fileName);
        if (!file.open(QIODevice::ReadOnly)) {
            qCDebug(lcJingleFileTransfer, "jingle-ft: cannot open %s to hash it: %s", qPrintable(fileName),
                qPrintable(file.errorString()));
            failed = true;
            return;
        }
        QByteArray buffer(fileReadChunk, Qt::Uninitialized);
        // Cancelling is noticed between chunks, so the destructor waits for at most the chunk in
        // hand.
        while (!cancelled) {
            const qint64 n = file.read(buffer.data(), buffer.size());
            if (n < 0) {
                qCDebug(lcJingleFileTransfer, "jingle-ft: cannot read %s to hash it: %s", qPrintable(fileName),
                    qPrintable(file.errorString()));
                failed = true;
                return;
            }
            if (n == 0)
                return;
            // The array is a view on the buffer, good until the next read overwrites it.
            streamHash.addData(QByteArray::fromRawData(buffer.constData(), n));
        }
    }

    // After a failure or a cancel the result keeps its default value, which is how result() comes
    // to return an empty hash.
    void finish()
    {
        if (!failed && !cancelled)
            result = streamHash.final();
        // Freed here, not as the thread exits, which can come after the program's exit.
        QCA::releaseThreadState();
        // The loop ends when control returns to it, so the call to onWorkerDone() that follows
        // finish() is still posted.
        QThread::currentThread()->quit();
    }
};

FileHasher::FileHasher(Hash::Type type, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>(type))
{
    d->worker = new QObject;
    d->worker->moveToThread(&d->thread);
    d->thread.start(QThread::InheritPriority);
}

FileHasher::~FileHasher()
{
    // Set before the end is queued, so blocks still waiting are skipped instead of hashed.
    d->cancelled = true;
    if (!d->ended)
        endData();
    d->thread.wait();
    // The thread has ended, so deleting here also drops its unrun queued calls.
    delete d->worker;
}

void FileHasher::addData(const QByteArray &data)
{
    if (d->ended)
        return;
    if (data.isEmpty()) {
        endData();
        return;
    }
    QByteArray block = data;
    // An array made over foreign memory has no data block of its own and reports itself as not
    // mutable; the buffer could change before the worker gets to it.
    if (!block.data_ptr().isMutable())
        block = QByteArray(data.constData(), data.size());
    d->queued(block.size());
    // The raw pointer stays good in the queued call because the destructor joins the thread before
    // Private is freed.
    Private *p = d.get();
    QMetaObject::invokeMethod(
        d->worker,
        [this, p, block]() {
            if (!p->cancelled && !p->failed)
                p->streamHash.addData(block);
            if (p->hashed(block.size()))
                QMetaObject::invokeMethod(this, &FileHasher::backlogDrained, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void FileHasher::addFile(const QString &fileName)
{
    if (d->ended)
        return;
    // A file's bytes are not added to the pending count, so pendingBytes() says nothing about
    // them.
    Private *p = d.get();
    QMetaObject::invokeMethod(
        d->worker,
        [p, fileName]() {
            if (!p->cancelled && !p->failed)
                p->hashFile(fileName);
        },
        Qt::QueuedConnection);
}

bool FileHasher::isFinished() const
{
    return d->done;
}

qint64 FileHasher::pendingBytes() const
{
    QMutexLocker lock(&d->backlogMutex);
    return d->pending;
}

Hash FileHasher::result()
{
    if (!d->done) {
        if (!d->ended)
            endData();
        d->thread.wait();
        d->done = true;
    }
    return d->result;
}

void FileHasher::endData()
{
    d->ended = true;
    Private *p = d.get();
    QMetaObject::invokeMethod(
        d->worker,
        [this, p]() {
            p->finish();
            QMetaObject::invokeMethod(this, &FileHasher::onWorkerDone, Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void FileHasher::onWorkerDone()
{
    // The worker has quit its loop already: this wait is only for the thread to return.
    d->thread.wait();
    d->done = true;
    emit finished();
}

} // namespace XMPP::Jingle::FileTransfer
