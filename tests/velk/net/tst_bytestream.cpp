/*
 * Tests the buffering of ByteStream without a network. A small subclass opens the stream by hand,
 * makes the buffer calls public and replaces the sending step with a counter, so tests can put in
 * incoming bytes and look at the outgoing queue. Reads and writes go through the public QIODevice
 * interface, so the stream has to be opened first. Several tests run in both buffered and
 * unbuffered mode, because QIODevice may hold a read buffer of its own in front of the stream's.
 */
#include "bytestream.h"

#include <testregistry.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// A buffering transport in miniature: counts the calls that should start a send.
class BufferingStream : public ByteStream {
public:
    using ByteStream::appendRead;
    using ByteStream::clearReadBuffer;
    using ByteStream::setError;
    using ByteStream::takeWrite;

    // Sets the mode directly, as there is no real device to open. Unbuffered makes QIODevice pass
    // reads straight to the stream. Otherwise bytes may also wait in QIODevice's own buffer, and
    // bytesAvailable() has to count both places.
    void openReadWrite(bool unbuffered = false)
    {
        setOpenMode(unbuffered ? QIODevice::ReadWrite | QIODevice::Unbuffered : QIODevice::ReadWrite);
    }

    int tryWriteCalls = 0;

protected:
    // Sends nothing and returns 0, so written bytes stay queued until a test calls takeWrite().
    int tryWrite() override
    {
        ++tryWriteCalls;
        return 0;
    }
};

void addOpenModes()
{
    QTest::addColumn<bool>("unbuffered");
    QTest::newRow("buffered") << false;
    QTest::newRow("unbuffered") << true;
}

} // namespace

class ByteStreamTest : public QObject {
    Q_OBJECT

private slots:
    void readReturnsExactlyTheBufferedBytes()
    {
        BufferingStream stream;
        stream.openReadWrite();
        stream.appendRead("hello");
        QCOMPARE(stream.bytesAvailable(), qint64(5));

        char buffer[64];
        QCOMPARE(stream.read(buffer, sizeof buffer), qint64(5));
        QCOMPARE(QByteArray(buffer, 5), QByteArray("hello"));
        QCOMPARE(stream.bytesAvailable(), qint64(0));
        // An open stream with nothing to read gives 0, not the -1 that stands for an error.
        QCOMPARE(stream.read(buffer, sizeof buffer), qint64(0));
    }

    // Blocks larger than the point where read bytes are dropped, taken in pieces that
    // straddle the blocks: every byte comes once and in order, with appends in between.
    void smallReadsAcrossBlocksKeepEveryByteInOrder_data() { addOpenModes(); }
    void smallReadsAcrossBlocksKeepEveryByteInOrder()
    {
        QFETCH(bool, unbuffered);
        BufferingStream stream;
        stream.openReadWrite(unbuffered);
        QByteArray sent;
        QByteArray received;
        char piece[7];
        for (int block = 0; block < 6; ++block) {
            // The size grows by one per block, so block ends fall at changing places within the
            // 7-byte reads.
            QByteArray bytes(150000 + block, Qt::Uninitialized);
            // The value depends on both position and block: byte 0 is 0 in block 0 and 7 in block
            // 1, and byte 9 of block 0 is 279 & 0xff = 23. A lost, repeated or swapped piece
            // therefore shows up in the final comparison.
            for (int i = 0; i < bytes.size(); ++i)
                bytes[i] = char((i * 31 + block * 7) & 0xff);
            stream.appendRead(bytes);
            sent += bytes;
            // Read only part of what is there, so read and unread bytes share the buffer.
            for (int i = 0; i < 20000; ++i) {
                // 20000 reads of up to 7 bytes take at most 140000 of the 150000 or more just
                // added. At least 10000 stay behind in each round, so the next append meets a
                // partly read buffer.
                const qint64 n = stream.read(piece, sizeof piece);
                QVERIFY(n > 0);
                received.append(piece, int(n));
            }
            QCOMPARE(stream.bytesAvailable(), qint64(sent.size() - received.size()));
        }
        received += stream.readAll();
        QCOMPARE(received.size(), sent.size());
        QVERIFY(received == sent);
        QCOMPARE(stream.bytesAvailable(), qint64(0));
        QCOMPARE(stream.read(piece, sizeof piece), qint64(0));
    }

    // A peek shows the next bytes and leaves them; after a partial read it starts at the
    // first unread byte.
    void peekLeavesTheBytes_data() { addOpenModes(); }
    void peekLeavesTheBytes()
    {
        QFETCH(bool, unbuffered);
        BufferingStream stream;
        stream.openReadWrite(unbuffered);
        stream.appendRead("Kivora ");
        stream.appendRead("example.org");
        QCOMPARE(stream.peek(6), QByteArray("Kivora"));
        QCOMPARE(stream.bytesAvailable(), qint64(18));
        QCOMPARE(stream.read(7), QByteArray("Kivora "));
        // Asking for more than is held gives the 11 bytes left, without padding or an error.
        QCOMPARE(stream.peek(100), QByteArray("example.org"));
        QCOMPARE(stream.bytesAvailable(), qint64(11));
        // An append after a partial read has to join the unread rest, not the bytes already taken.
        stream.appendRead("!");
        QCOMPARE(stream.readAll(), QByteArray("example.org!"));
        QCOMPARE(stream.peek(1), QByteArray());
    }

    // Cleared after a partial read, the stream holds nothing; what comes next is all there is.
    void clearAfterPartialReadDropsTheRest()
    {
        BufferingStream stream;
        stream.openReadWrite(true);
        stream.appendRead(QByteArray(100000, 'a'));
        // Leaves 30000 unread bytes behind a read position of 70000. Clearing has to reset both,
        // or the new bytes would be counted or read from the wrong place.
        QCOMPARE(stream.read(70000).size(), 70000);
        stream.clearReadBuffer();
        QCOMPARE(stream.bytesAvailable(), qint64(0));
        stream.appendRead("kivora");
        QCOMPARE(stream.bytesAvailable(), qint64(6));
        QCOMPARE(stream.readAll(), QByteArray("kivora"));
    }

    // Counts calls to tryWrite(): "abc" meets an empty queue and makes the first, "def" joins the
    // queue without one. After takeWrite() has emptied the queue, "g" makes the second. A
    // transport must therefore go on sending by itself while bytes remain.
    void sendStartsOnlyWhenTheQueueWasEmpty()
    {
        BufferingStream stream;
        stream.openReadWrite();
        QCOMPARE(stream.write("abc"), qint64(3));
        QCOMPARE(stream.write("def"), qint64(3));
        QCOMPARE(stream.tryWriteCalls, 1);
        QCOMPARE(stream.bytesToWrite(), qint64(6));

        QCOMPARE(stream.takeWrite(), QByteArray("abcdef"));
        QCOMPARE(stream.write("g"), qint64(1));
        QCOMPARE(stream.tryWriteCalls, 2);
    }

    // The stream is never opened, so QIODevice warns and returns -1, and neither the queue nor
    // tryWrite() is touched.
    void writeToClosedStreamStoresNothing()
    {
        BufferingStream stream;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        QCOMPARE(stream.write("abc"), qint64(-1));
        QCOMPARE(stream.bytesToWrite(), qint64(0));
        QCOMPARE(stream.tryWriteCalls, 0);
    }

    // A size of 0 means the whole queue, and a size beyond it is cut to what is held. Without
    // remove the queue stays as it was.
    void takeWrite_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("remove");
        QTest::addColumn<QByteArray>("taken");
        QTest::addColumn<QByteArray>("left");

        QTest::newRow("peek all") << 0 << false << QByteArray("abcdef") << QByteArray("abcdef");
        QTest::newRow("take all") << 0 << true << QByteArray("abcdef") << QByteArray();
        QTest::newRow("take front") << 2 << true << QByteArray("ab") << QByteArray("cdef");
        QTest::newRow("peek front") << 2 << false << QByteArray("ab") << QByteArray("abcdef");
        QTest::newRow("more than held") << 100 << true << QByteArray("abcdef") << QByteArray();
    }

    void takeWrite()
    {
        QFETCH(int, size);
        QFETCH(bool, remove);
        QFETCH(QByteArray, taken);
        QFETCH(QByteArray, left);

        BufferingStream stream;
        stream.openReadWrite();
        stream.write("abcdef");
        QCOMPARE(stream.takeWrite(size, remove), taken);
        // Size 0 without removal shows the remaining queue and leaves it unchanged.
        QCOMPARE(stream.takeWrite(0, false), left);
    }

    // Code 0 updates the text but emits nothing, so a stream can be reset without its listeners
    // taking it for a failure.
    void errorCodeZeroIsStoredSilently()
    {
        BufferingStream stream;
        QSignalSpy errors(&stream, &ByteStream::error);

        stream.setError(ByteStream::StreamOk, QStringLiteral("fine"));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(stream.errorText(), QStringLiteral("fine"));

        stream.setError(ByteStream::StreamProxyAuthFailed, QStringLiteral("denied"));
        QCOMPARE(errors.count(), 1);
        // The bare 14 pins the numeric value of StreamProxyAuthFailed, so renumbering the enum
        // fails here.
        QCOMPARE(errors.at(0).at(0).toInt(), 14);
        QCOMPARE(stream.errorCode(), 14);
    }
};

KIVORA_TEST(ByteStreamTest)

#include "tst_bytestream.moc"
