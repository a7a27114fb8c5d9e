#include "bytestream.h"

class ByteStream::Private {
public:
    QByteArray readBuf;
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
    return QIODevice::bytesAvailable() + d->readBuf.size();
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
    const qint64 count = qMin<qint64>(maxSize, d->readBuf.size());
    if (count <= 0)
        return 0;
    memcpy(data, d->readBuf.constData(), size_t(count));
    d->readBuf.remove(0, int(count));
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
