/*
 * Checks that a hasher working on its own thread gives the same digest as hashing the joined
 * content in one go. Blocks and files are queued in order, and the input ends with an empty block
 * or with the call for the result. A named pipe holds the worker still where a test has to look at
 * the queue before anything is hashed. The other tests cover a missing file, repeated results and
 * deletion while work is queued.
 */
#include "filehasher.h"
#include "testregistry.h"

#include <QtCore/QFile>
#include <QtCore/QRandomGenerator>
#include <QtCore/QTemporaryDir>
#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace XMPP;
using XMPP::Jingle::FileTransfer::FileHasher;

// Lets the type travel through the QVariant-based test table. It has to stand at global scope and
// before the first addColumn() that uses it.
Q_DECLARE_METATYPE(XMPP::Hash::Type)

namespace {

// Fills whole 32-bit words only, so up to three bytes at the end stay zero. For 3145733 bytes that
// is 786433 words, and the last byte is zero.
QByteArray randomBytes(qsizetype size)
{
    QByteArray bytes(size, '\0');
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    return bytes;
}

// A named pipe: the worker that opens it for reading stays there until the test writes,
// which shows what the caller's thread does while the worker is busy.
class BlockingSource {
public:
    BlockingSource()
    {
        m_path = m_dir.filePath(QStringLiteral("source"));
        m_ok = m_dir.isValid() && ::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0;
    }
    // A worker still waiting in open() is let go without blocking when nobody opened the pipe.
    ~BlockingSource()
    {
        if (m_released || !m_ok)
            return;
        // With O_NONBLOCK this open fails at once when no reader is there. If a worker is waiting,
        // the open succeeds and lets it through, and the close then gives it an end of file
        // without data.
        const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }

    bool isOk() const { return m_ok; }
    QString path() const { return m_path; }

    // Opening the pipe for writing blocks until a reader opens it too, so the file must already be
    // queued in a running hasher. The writer closes at the end of the scope, which ends the file
    // for the worker. A second call does nothing.
    void release(const QByteArray &content)
    {
        if (m_released || !m_ok)
            return;
        m_released = true;
        QFile writer(m_path);
        if (writer.open(QIODevice::WriteOnly))
            writer.write(content);
    }

private:
    // Destroyed after the destructor's body has run, so the pipe still exists when a waiting
    // worker is let go there.
    QTemporaryDir m_dir;
    QString m_path;
    bool m_ok = false;
    bool m_released = false;
};

} // namespace

class FileHasherTest : public QObject {
    Q_OBJECT

private slots:
    void blocksHashLikeTheirConcatenation_data()
    {
        QTest::addColumn<Hash::Type>("type");
        QTest::addColumn<QByteArray>("a");
        QTest::addColumn<QByteArray>("b");

        const QByteArray big = randomBytes(3 * 1024 * 1024 + 5);
        QTest::newRow("sha-1") << Hash::Sha1 << QByteArray("Kivora ") << QByteArray("file");
        QTest::newRow("sha-256 large") << Hash::Sha256 << big << big.left(4097);
        // Splits the data after one byte, so the second block doesn't start on a boundary of the
        // hash's own blocks.
        QTest::newRow("blake2b-512") << Hash::Blake2b512 << big.left(1) << big.mid(1, 65536);
        // Nothing is added in this row; the result must be the hash of empty input.
        QTest::newRow("sha3-256 no data") << Hash::Sha3_256 << QByteArray() << QByteArray();
    }

    void blocksHashLikeTheirConcatenation()
    {
        QFETCH(Hash::Type, type);
        QFETCH(QByteArray, a);
        QFETCH(QByteArray, b);

        FileHasher hasher(type);
        if (!a.isEmpty())
            hasher.addData(a);
        // The second block is a view on a buffer the caller overwrites right after the call.
        QByteArray buffer(b.constData(), b.size());
        if (!b.isEmpty()) {
            // fromRawData() makes no copy, and the fill then writes into the same memory. A hasher
            // that kept only the view could hash zeros instead of the data.
            hasher.addData(QByteArray::fromRawData(buffer.constData(), buffer.size()));
            buffer.fill('\0');
        }
        const Hash expected(type, a + b);
        QCOMPARE(expected.type(), type);
        const Hash got = hasher.result();
        QCOMPARE(got.type(), type);
        QCOMPARE(got.data().toHex(), expected.data().toHex());
    }

    void resultTwiceGivesTheSameHash()
    {
        FileHasher hasher(Hash::Sha256);
        QSignalSpy finished(&hasher, &FileHasher::finished);
        hasher.addData(QByteArray("abc"));
        const Hash first = hasher.result();
        QVERIFY(hasher.isFinished());
        // The first result() ended the input, so this block must not change the hash.
        hasher.addData(QByteArray("more, after the end"));
        QCOMPARE(hasher.result(), first);
        QCOMPARE(first, Hash(Hash::Sha256, QByteArray("abc")));
        // The hasher is already finished, yet the signal is still to come: it is delivered through
        // the event loop, and only once.
        QVERIFY(finished.wait());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(hasher.result(), first);
    }

    void callerNeverWaitsForTheWorker()
    {
        const QByteArray fileContent = randomBytes(2 * 1024 * 1024);
        const QByteArray tail = randomBytes(FileHasher::backlogLimit + 4096);
        FileHasher hasher(Hash::Sha256);
        QSignalSpy finished(&hasher, &FileHasher::finished);
        QSignalSpy drained(&hasher, &FileHasher::backlogDrained);
        // Declared after the hasher, so that it lets the worker go before the hasher joins it.
        BlockingSource source;
        QVERIFY(source.isOk());
        hasher.addFile(source.path());
        // The two blocks add up to 4096 bytes more than the backlog limit. The empty block after
        // them ends the input.
        hasher.addData(tail.left(4096));
        hasher.addData(tail.mid(4096));
        hasher.addData(QByteArray());

        // The worker still waits for the file, so nothing of the above was hashed yet.
        QVERIFY(!hasher.isFinished());
        QCOMPARE(hasher.pendingBytes(), qint64(tail.size()));
        QVERIFY(hasher.pendingBytes() >= FileHasher::backlogLimit);
        QVERIFY(finished.isEmpty());

        source.release(fileContent);
        QVERIFY(finished.wait());
        QVERIFY(hasher.isFinished());
        QCOMPARE(drained.count(), 1);
        QCOMPARE(hasher.pendingBytes(), qint64(0));
        // The file was queued first, so its content comes before the blocks although it became
        // readable last.
        QCOMPARE(hasher.result(), Hash(Hash::Sha256, fileContent + tail));
    }

    void fileIsHashedOnTheWorker_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("existing file") << true;
        QTest::newRow("missing file") << false;
    }

    void fileIsHashedOnTheWorker()
    {
        QFETCH(bool, exists);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("kivora-offer.bin"));
        const QByteArray content = randomBytes(3 * 1024 * 1024 + 17);
        if (exists) {
            // The inner scope closes the file, so all of its content is written before the worker
            // opens it.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(content), qint64(content.size()));
        }

        FileHasher hasher(Hash::Sha1);
        QSignalSpy finished(&hasher, &FileHasher::finished);
        hasher.addFile(path);
        hasher.addData(QByteArray());
        QVERIFY(finished.wait());
        const Hash h = hasher.result();
        if (exists) {
            QCOMPARE(h, Hash(Hash::Sha1, content));
        } else {
            // A missing file still leads to the finished signal, but the hash has the type Unknown
            // and no data.
            QCOMPARE(h.type(), Hash::Unknown);
            QVERIFY(h.data().isEmpty());
        }
    }

    void deletingARunningHasherJoinsItsWorker()
    {
        const QByteArray block = randomBytes(1024 * 1024);
        auto *hasher = new FileHasher(Hash::Sha512);
        // The 64 blocks share one buffer, so the worker gets 64 MiB of work while the queue holds
        // just 1 MiB of data. The input is never ended, so the destructor has to stop a worker
        // that still expects more.
        for (int i = 0; i < 64; ++i)
            hasher->addData(block);
        delete hasher;
        // Only a joined worker with its queue gone gives every shared block back.
        QVERIFY(block.isDetached());

        BlockingSource source;
        QVERIFY(source.isOk());
        auto *waiting = new FileHasher(Hash::Sha256);
        waiting->addFile(source.path());
        waiting->addData(block);
        // Comes before the delete, because the destructor joins the worker, which can't leave its
        // open() until someone writes to the pipe.
        source.release(QByteArray(1024, 'k'));
        delete waiting;
        QVERIFY(block.isDetached());
    }
};

KIVORA_TEST(FileHasherTest)
#include "tst_filehasher.moc"
