/*
 * Drives a SecureStream over an in-memory socket and checks its zlib compression layer: data in
 * both directions, byte counts, inflation in parts and two kinds of failure. Outgoing text goes in
 * through writeOutgoing and is examined as compressed bytes on the PipeStream, while incoming text
 * is compressed by the test and handed over with deliver. Results may come through the event loop,
 * so the tests wait for a condition before they compare.
 */
#include <compressionhandler.h>
#include <securestream.h>
#include <testregistry.h>
#include <zlibcompressor.h>
#include <zlibdecompressor.h>

#include <QtCore/QBuffer>
#include <QtCore/QTimer>
#include <QtTest/QTest>

#include <zlib.h>

using XMPP::SecureStream;

namespace {

// The socket side of a secure stream: keeps what is written and confirms it only
// when the test says so, as a real socket does later and in pieces.
class PipeStream : public ByteStream {
    Q_OBJECT
public:
    // QIODevice refuses reads and writes on a device that is not open, so the pipe is opened at
    // once.
    PipeStream() { open(QIODevice::ReadWrite); }

    QByteArray written;

    void confirm(int n) { emit bytesWritten(n); }
    void deliver(const QByteArray &a)
    {
        appendRead(a);
        emit readyRead();
    }

protected:
    // Accepts everything but emits no bytesWritten, so the bytes count as unconfirmed until the
    // test calls confirm.
    qint64 writeData(const char *data, qint64 size) override
    {
        written.append(data, int(size));
        return size;
    }
};

// A single write may leave input held back, so inflateMore is repeated until nothing is left.
// Without the loop a long text could come back cut short.
QByteArray inflateAll(const QByteArray &compressed)
{
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    XMPP::ZLibDecompressor z(&out);
    z.write(compressed);
    while (z.hasMore())
        z.inflateMore();
    return out.data();
}

// One zlib stream of plain, flushed, as a server sends it.
QByteArray deflated(const QByteArray &plain, int level = Z_DEFAULT_COMPRESSION)
{
    QBuffer out;
    out.open(QIODevice::ReadWrite);
    XMPP::ZLibCompressor z(&out, level);
    z.write(plain);
    return out.data();
}

// Returns just the bytes this call added. The buffer is emptied and also rewound, or the next
// write would start at the old position. The compressor belongs to the caller and lives on, so
// successive chunks continue one zlib stream and must be delivered in order.
QByteArray deflateChunk(XMPP::ZLibCompressor &z, QBuffer &buf, const QByteArray &plain)
{
    buf.buffer().clear();
    buf.seek(0);
    z.write(plain);
    return buf.data();
}

} // namespace

// The pipe is declared before the stream in these tests, so it is destroyed after the stream that
// points to it.
class TestSecureStream : public QObject {
    Q_OBJECT
private slots:
    void compressionCarriesDataBothWays()
    {
        PipeStream pipe;
        SecureStream ss(&pipe);
        QByteArray readBack;
        connect(&ss, &QIODevice::readyRead, this, [&]() { readBack += ss.readAll(); });
        ss.addCompressionLayer(QByteArray());

        // The long run of one letter shrinks well, so the size check below tells compressed output
        // from text passed through unchanged.
        const QByteArray plain = QByteArray("<message><body>") + QByteArray(5000, 'a') + "</body></message>";
        ss.writeOutgoing(plain);
        QVERIFY(QTest::qWaitFor([&]() { return !pipe.written.isEmpty(); }, 1000));
        QVERIFY(pipe.written.size() < plain.size());
        QCOMPARE(inflateAll(pipe.written), plain);

        QBuffer serverOut;
        serverOut.open(QIODevice::ReadWrite);
        XMPP::ZLibCompressor server(&serverOut);
        pipe.deliver(deflateChunk(server, serverOut, "<presence/>"));
        QVERIFY(QTest::qWaitFor([&]() { return readBack == "<presence/>"; }, 1000));
    }

    void writtenBytesThroughCompressionAreExactPlainCounts()
    {
        PipeStream pipe;
        SecureStream ss(&pipe);
        qint64 reported = 0;
        connect(&ss, &QIODevice::bytesWritten, this, [&](qint64 n) { reported += n; });

        // Written before the layer exists and confirmed after it was added.
        ss.writeOutgoing("<compress/>");
        ss.addCompressionLayer(QByteArray());
        const QByteArray a(3000, 'x');
        const QByteArray b = "<iq type='get' id='1'/>";
        ss.writeOutgoing(a);
        // The first 11 bytes are the uncompressed <compress/>; more than that means a's compressed
        // block has begun to arrive.
        QVERIFY(QTest::qWaitFor([&]() { return pipe.written.size() > 11; }, 3000));
        const int afterA = pipe.written.size();
        ss.writeOutgoing(b);
        QVERIFY(QTest::qWaitFor([&]() { return pipe.written.size() > afterA; }, 3000));
        // The count is in plain bytes, not in the fewer bytes on the pipe: 11 + 3000 + 23 = 3034.
        QCOMPARE(ss.bytesToWrite(), qint64(11 + a.size() + b.size()));

        pipe.confirm(11);
        QCOMPARE(reported, qint64(11));
        // Half of a's compressed block reports nothing yet.
        const int aBlock = afterA - 11;
        pipe.confirm(aBlock / 2);
        QCOMPARE(reported, qint64(11));
        // Subtracting covers odd sizes too: a block of 101 bytes is confirmed as 50 and 51. The
        // last byte of the block releases all 3000 plain bytes at once.
        pipe.confirm(aBlock - aBlock / 2);
        QCOMPARE(reported, qint64(11 + a.size()));
        pipe.confirm(pipe.written.size() - afterA);
        QCOMPARE(reported, qint64(11 + a.size() + b.size()));
        QCOMPARE(ss.bytesToWrite(), qint64(0));
    }

    // A few kilobytes that inflate to megabytes come up in parts, one per turn of the
    // event loop, in order with what arrives meanwhile.
    void compressedInputIsInflatedInBoundedParts()
    {
        PipeStream pipe;
        SecureStream ss(&pipe);
        QByteArray readBack;
        qint64 largestRead = 0;
        connect(&ss, &QIODevice::readyRead, this, [&]() {
            const QByteArray part = ss.readAll();
            largestRead = qMax<qint64>(largestRead, part.size());
            readBack += part;
        });
        int ticks = 0;
        int ticksBeforeTheEnd = -1;
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&]() { ++ticks; });
        // A timer with interval 0 fires as the event loop turns, so ticks shows whether the loop
        // ran between the parts.
        tick.start(0);
        ss.addCompressionLayer(QByteArray());

        QByteArray plain = QByteArray("<message><body>").append(QByteArray(4 * 1024 * 1024, 'k'));
        const QByteArray tail = "</body></message><presence/>";
        QBuffer serverOut;
        serverOut.open(QIODevice::ReadWrite);
        XMPP::ZLibCompressor server(&serverOut);
        server.write(plain);
        const QByteArray first = serverOut.data();
        QVERIFY(first.size() < 64 * 1024);
        pipe.deliver(first);
        // The output is cleared but the compressor goes on, so the tail continues the same zlib
        // stream and has to be inflated after the first chunk.
        serverOut.buffer().clear();
        serverOut.seek(0);
        server.write(tail);
        pipe.deliver(serverOut.data());

        QVERIFY(QTest::qWaitFor(
            [&]() {
                // Taken once, when half of the text has come up; the starting value -1 keeps later
                // calls from overwriting it.
                if (ticksBeforeTheEnd < 0 && readBack.size() >= plain.size() / 2)
                    ticksBeforeTheEnd = ticks;
                return readBack.size() >= plain.size() + tail.size();
            },
            5000));
        QCOMPARE(readBack, plain + tail);
        QVERIFY2(largestRead <= 2 * XMPP::ZLibDecompressor::maxOutputPerCall, qPrintable(QString::number(largestRead)));
        // The event loop turned while the parts came.
        QVERIFY(ticksBeforeTheEnd > 0);
    }

    void tooMuchHeldCompressedInputIsReportedAsError()
    {
        PipeStream pipe;
        SecureStream ss(&pipe);
        QList<int> errors;
        connect(&ss, &ByteStream::error, this, [&](int e) { errors += e; });
        ss.addCompressionLayer(QByteArray());
        // Stored, not compressed: each byte stands for itself.
        const QByteArray stored = deflated(QByteArray(XMPP::ZLibDecompressor::maxHeldInput + 1024, 'a'), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("compressed bytes wait")));
        pipe.deliver(stored);
        QVERIFY(QTest::qWaitFor([&]() { return !errors.isEmpty(); }, 1000));
        // Comparing the whole list also catches an error that is reported twice.
        QCOMPARE(errors, QList<int> { SecureStream::SecureCompressionFailed });
        QVERIFY(!ss.isActive());
    }

    void brokenCompressedInputIsReportedAsError()
    {
        PipeStream pipe;
        SecureStream ss(&pipe);
        QList<int> errors;
        connect(&ss, &ByteStream::error, this, [&](int e) { errors += e; });
        ss.addCompressionLayer(QByteArray());
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("compressor: Error")));
        // The first byte, 't', is 0x74. Its low four bits give method 4 where a zlib header needs
        // 8, so inflation fails at the start.
        pipe.deliver("this is not a zlib stream at all");
        QVERIFY(QTest::qWaitFor([&]() { return !errors.isEmpty(); }, 1000));
        QCOMPARE(errors, QList<int> { SecureStream::SecureCompressionFailed });
        QVERIFY(!ss.isActive());
        // ignoreMessage also fails the test if the message does not come, so this checks that the
        // late write is noticed.
        QTest::ignoreMessage(QtDebugMsg, "Writing to closed stream!");
        ss.writeOutgoing("x");
    }
};

KIVORA_TEST(TestSecureStream)
#include "tst_securestream.moc"
