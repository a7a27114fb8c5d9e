#pragma once

#include "hash.h"

#include <QtCore/QObject>

#include <memory>

namespace XMPP::Jingle::FileTransfer {

// Hashes a file's bytes on a worker thread of its own while they are sent or received,
// so that the thread driving the transfer never hashes. Every call below only queues
// work for the worker and returns at once; the one exception is result() before
// finished(), which has to wait for the worker to hash the blocks still queued. A
// producer that keeps pendingBytes() under backlogLimit (pausing until backlogDrained())
// bounds that wait as well as the memory the queue holds.
class FileHasher : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 backlogLimit = 8 * 1024 * 1024;

    explicit FileHasher(Hash::Type type, QObject *parent = nullptr);
    // Whatever is still queued is dropped, since nobody can read the result any more;
    // the worker thread is joined before the hasher is gone.
    ~FileHasher() override;

    // One block of the file, in file order; blocks are hashed in the order given. The
    // queue keeps its own copy of a block whose bytes the array does not own (a view on
    // a buffer). An empty block ends the data; finished() follows once the worker is done.
    void addData(const QByteArray &data);
    // The whole content of a local file, read and hashed on the worker thread.
    void addFile(const QString &fileName);

    bool isFinished() const;
    qint64 pendingBytes() const;
    // The hash of everything given; an empty hash when hashing failed. Ends the data first
    // if that was not done yet and waits for the queued blocks; after finished() it only
    // returns the stored value.
    Hash result();

signals:
    void finished();
    void backlogDrained();

private:
    void endData();
    void onWorkerDone();

    class Private;
    std::unique_ptr<Private> d;
};

} // namespace XMPP::Jingle::FileTransfer
