#include "bytestream.h"

#include <testregistry.h>

#include <QtTest/QSignalSpy>
#include <QtTest/QTest>

namespace {

// A buffering transport in miniature: counts the calls that should start a send.
class BufferingStream : public ByteStream {
public:
    using ByteStream::appendRead;
    using ByteStream::setError;
    using ByteStream::takeWrite;

    void openReadWrite() { setOpenMode(QIODevice::ReadWrite); }

    int tryWriteCalls = 0;

protected:
    int tryWrite() override
    {
        ++tryWriteCalls;
        return 0;
    }
};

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
        QCOMPARE(stream.read(buffer, sizeof buffer), qint64(0));
    }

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

    void writeToClosedStreamStoresNothing()
    {
        BufferingStream stream;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("device not open"));
        QCOMPARE(stream.write("abc"), qint64(-1));
        QCOMPARE(stream.bytesToWrite(), qint64(0));
        QCOMPARE(stream.tryWriteCalls, 0);
    }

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
        QCOMPARE(stream.takeWrite(0, false), left);
    }

    void errorCodeZeroIsStoredSilently()
    {
        BufferingStream stream;
        QSignalSpy errors(&stream, &ByteStream::error);

        stream.setError(ByteStream::StreamOk, QStringLiteral("fine"));
        QCOMPARE(errors.count(), 0);
        QCOMPARE(stream.errorText(), QStringLiteral("fine"));

        stream.setError(ByteStream::StreamProxyAuthFailed, QStringLiteral("denied"));
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toInt(), 14);
        QCOMPARE(stream.errorCode(), 14);
    }
};

KIVORA_TEST(ByteStreamTest)

#include "tst_bytestream.moc"
