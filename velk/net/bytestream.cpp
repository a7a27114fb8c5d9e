#include "bytestream.h"

namespace {
// Read bytes stay at the front of the buffer until they are this many and at least half
// of it, so many small reads do not move the rest of the buffer each time.
constexpr qsizetype compactAfter = 64 * 1024;
} // namespace

class ByteStream::Private {
public:
    QByteArray readBuf;
    // Where the unread bytes of readBuf start.
    qsizetype readPos = 0;
    QByteArray writeBuf;
    int errorCode = 0;
    QString errorText;
};

ByteStream::ByteStream(QObject *parent)
    : QIODevice(parent)
    , d(new Private)
{
}

ByteStream::~ByteStream()
{
    delete d;
}

qint64 ByteStream::bytesAvailable() const
{
    return QIODevice::bytesAvailable() + (d->readBuf.size() - d->readPos);
}

qint64 ByteStream::bytesToWrite() const
{
    return d->writeBuf.size();
}

int ByteStream::errorCode() const
{
    return d->errorCode;
}

QString ByteStream::errorText() const
{
    return d->errorText;
}

qint64 ByteStream::readData(char *data, qint64 maxSize)
{
    const qint64 count = qMin<qint64>(maxSize, d->readBuf.size() - d->readPos);
    if (count <= 0)
        return 0;
    memcpy(data, d->readBuf.constData() + d->readPos, size_t(count));
    d->readPos += qsizetype(count);
    if (d->readPos == d->readBuf.size()) {
        d->readBuf.clear();
        d->readPos = 0;
    } else if (d->readPos >= compactAfter && d->readPos >= d->readBuf.size() / 2) {
        d->readBuf.remove(0, d->readPos);
        d->readPos = 0;
    }
    return count;
}

qint64 ByteStream::writeData(const char *data, qint64 size)
{
    if (!isOpen())
        return -1;
    // Ask the virtual count so a subclass with its own queue decides when sending starts.
    const bool wasEmpty = bytesToWrite() == 0;
    d->writeBuf.append(data, int(size));
    if (wasEmpty)
        tryWrite();
    return size;
}

int ByteStream::tryWrite()
{
    return -1;
}

void ByteStream::setError(int code, const QString &text)
{
    d->errorCode = code;
    d->errorText = text;
    if (code != StreamOk)
        emit error(code);
}

void ByteStream::clearReadBuffer()
{
    d->readBuf.clear();
    d->readPos = 0;
}

void ByteStream::clearWriteBuffer()
{
    d->writeBuf.clear();
}

void ByteStream::appendRead(const QByteArray &block)
{
    d->readBuf += block;
}

void ByteStream::appendWrite(const QByteArray &block)
{
    d->writeBuf += block;
}

QByteArray ByteStream::takeWrite(int size, bool remove)
{
    return takeFront(&d->writeBuf, size, remove);
}

QByteArray ByteStream::takeFront(QByteArray *from, int size, bool remove)
{
    if (size <= 0 || size > from->size())
        size = int(from->size());
    QByteArray block = from->left(size);
    if (remove)
        from->remove(0, size);
    return block;
}
