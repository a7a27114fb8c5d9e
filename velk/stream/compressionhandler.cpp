#include "compressionhandler.h"

#include "zlibcompressor.h"
#include "zlibdecompressor.h"

#include <QtCore/QTimer>

namespace XMPP {

CompressionHandler::CompressionHandler(QObject *parent)
    : QObject(parent)
{
    m_outgoing.open(QIODevice::ReadWrite);
    m_incoming.open(QIODevice::ReadWrite);
    m_compressor = new ZLibCompressor(&m_outgoing);
    m_decompressor = new ZLibDecompressor(&m_incoming);
}

CompressionHandler::~CompressionHandler()
{
    delete m_compressor;
    delete m_decompressor;
}

void CompressionHandler::write(const QByteArray &plain)
{
    m_errorCode = m_compressor->write(plain);
    if (m_errorCode == 0)
        m_plainPending += plain.size();
    QTimer::singleShot(0, this, m_errorCode ? &CompressionHandler::error : &CompressionHandler::readyReadOutgoing);
}

void CompressionHandler::writeIncoming(const QByteArray &compressed)
{
    m_errorCode = m_decompressor->write(compressed);
    QTimer::singleShot(0, this, m_errorCode ? &CompressionHandler::error : &CompressionHandler::readyRead);
}

QByteArray CompressionHandler::read()
{
    const QByteArray out = m_incoming.buffer();
    m_incoming.buffer().clear();
    m_incoming.seek(0);
    // One part per turn of the event loop, and only once the reader took the last one:
    // the parser sees each part and its limits end the stream before a bomb fills memory.
    if (m_decompressor->hasMore() && !m_inflateQueued) {
        m_inflateQueued = true;
        QTimer::singleShot(0, this, &CompressionHandler::inflateMore);
    }
    return out;
}

void CompressionHandler::inflateMore()
{
    m_inflateQueued = false;
    m_errorCode = m_decompressor->inflateMore();
    if (m_errorCode)
        emit error();
    else
        emit readyRead();
}

QByteArray CompressionHandler::readOutgoing(int *plainBytes)
{
    const QByteArray out = m_outgoing.buffer();
    m_outgoing.buffer().clear();
    m_outgoing.seek(0);
    // Every write ends in a sync flush, so the compressed bytes carry exactly the
    // plain bytes written since the last read.
    if (plainBytes)
        *plainBytes = m_plainPending;
    m_plainPending = 0;
    return out;
}

int CompressionHandler::errorCode() const
{
    return m_errorCode;
}

} // namespace XMPP
