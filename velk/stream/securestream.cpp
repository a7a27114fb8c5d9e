/*
 * Stacks TLS, SASL and compression layers on a ByteStream and presents them as one plain stream.
 * The first layer in the list is next to the transport: received bytes climb from first to last,
 * written bytes enter at the last and descend. Each SecureLayer turns its handler's signals into a
 * common set, and its ByteTracker remembers which encoded blocks stand for which plain bytes, so
 * bytesWritten() can count what the user wrote instead of wire bytes. A TLS close or a layer error
 * makes the stream inactive and drops the layers, and nothing here revives it.
 */
#include "securestream.h"

#include "compressionhandler.h"
#include "securelayer_p.h"
#include "tlshandler.h"

#include <QtCore/QDebug>
#include <QtCrypto>

namespace XMPP {

namespace {
// A handshake takes some kilobytes. Past its end it waits for the owner to judge the
// certificate while TLS keeps whatever arrives, so a peer must not send without bound.
constexpr qint64 maxHandshakeBytes = 1024 * 1024;
} // namespace

void ByteTracker::addBlock(int plain, int encoded)
{
    // A block cannot claim more plain bytes than were announced with addPlain() and not yet
    // assigned, so the total reported later never exceeds what was written.
    if (plain > m_plainPending)
        plain = m_plainPending;
    m_plainPending -= plain;
    m_blocks.append({ plain, encoded });
}

// Plain bytes count as sent when the last encoded byte of their block has gone. With blocks of 100
// plain in 130 encoded and 50 in 80, convert(150) returns 100 and leaves 60 encoded bytes in the
// second block; a later convert(60) returns 50.
int ByteTracker::convert(int encoded)
{
    int plain = 0;
    while (!m_blocks.isEmpty() && encoded > 0) {
        Block &b = m_blocks.first();
        if (encoded >= b.encoded) {
            encoded -= b.encoded;
            plain += b.plain;
            m_blocks.removeFirst();
        } else {
            b.encoded -= encoded;
            break;
        }
    }
    return plain;
}

SecureLayer::SecureLayer(TLSHandler *tls)
    : m_kind(LayerKindTls)
    , m_object(tls)
{
    connect(tls, &TLSHandler::success, this, &SecureLayer::tlsHandler_success);
    connect(tls, &TLSHandler::fail, this, &SecureLayer::tlsHandler_fail);
    connect(tls, &TLSHandler::closed, this, &SecureLayer::tlsHandler_closed);
    connect(tls, &TLSHandler::readyRead, this, &SecureLayer::tlsHandler_readyRead);
    connect(tls, &TLSHandler::readyReadOutgoing, this, &SecureLayer::tlsHandler_readyReadOutgoing);
}

SecureLayer::SecureLayer(QCA::SASL *sasl)
    : m_kind(LayerKindSasl)
    , m_object(sasl)
{
    connect(sasl, &QCA::SecureLayer::readyRead, this, &SecureLayer::sasl_readyRead);
    connect(sasl, &QCA::SecureLayer::readyReadOutgoing, this, &SecureLayer::sasl_readyReadOutgoing);
    connect(sasl, &QCA::SecureLayer::error, this, &SecureLayer::sasl_error);
}

SecureLayer::SecureLayer(CompressionHandler *compression)
    : m_kind(LayerKindCompression)
    , m_object(compression)
{
    // The layer takes ownership here, since addCompressionLayer() creates the handler and keeps no
    // pointer to it. The TLS and SASL objects are not reparented.
    compression->setParent(this);
    connect(compression, &CompressionHandler::readyRead, this, &SecureLayer::compressionHandler_readyRead);
    connect(
        compression, &CompressionHandler::readyReadOutgoing, this, &SecureLayer::compressionHandler_readyReadOutgoing);
    connect(compression, &CompressionHandler::error, this, &SecureLayer::compressionHandler_error);
}

void SecureLayer::write(const QByteArray &plain)
{
    if (!m_object)
        return;
    // Must come before the write: the handler may answer with outgoing data during the call, and
    // addBlock() would cut its plain count down to what is pending.
    m_tracker.addPlain(plain.size());
    switch (m_kind) {
    case LayerKindTls:
        static_cast<TLSHandler *>(m_object.data())->write(plain);
        break;
    case LayerKindSasl:
        static_cast<QCA::SASL *>(m_object.data())->write(plain);
        break;
    default:
        static_cast<CompressionHandler *>(m_object.data())->write(plain);
        break;
    }
}

void SecureLayer::writeIncoming(const QByteArray &data)
{
    if (!m_object)
        return;
    switch (m_kind) {
    case LayerKindTls:
        static_cast<TLSHandler *>(m_object.data())->writeIncoming(data);
        break;
    case LayerKindSasl:
        static_cast<QCA::SASL *>(m_object.data())->writeIncoming(data);
        break;
    default:
        static_cast<CompressionHandler *>(m_object.data())->writeIncoming(data);
        break;
    }
}

// Translates bytes sent below this layer into bytes of the layer above. What was under way before
// the layer existed was never encoded by it and passes one to one: with bytesBefore 40 and 100
// bytes sent, 40 count directly and 60 go through the tracker. During a TLS handshake that
// remainder yields nothing.
int SecureLayer::finished(int encoded)
{
    int direct = 0;
    if (bytesBefore > 0) {
        direct = qMin(bytesBefore, encoded);
        bytesBefore -= direct;
        encoded -= direct;
    }
    // Compression blocks carry their exact plain count too (every write is flushed).
    const bool converts = m_kind != LayerKindTls || handshakeDone;
    return direct + (converts ? m_tracker.convert(encoded) : 0);
}

void SecureLayer::tlsHandler_success()
{
    // Set before the signal, because a slot may write at once and that output must already be
    // tracked.
    handshakeDone = true;
    emit tlsHandshaken();
}

void SecureLayer::tlsHandler_fail()
{
    emit error(0);
}

void SecureLayer::tlsHandler_closed()
{
    emit tlsClosed(QByteArray());
}

void SecureLayer::tlsHandler_readyRead(const QByteArray &a)
{
    emit readyRead(a);
}

void SecureLayer::tlsHandler_readyReadOutgoing(const QByteArray &a, int plainBytes)
{
    // Handshake traffic carries no plain bytes of ours.
    if (handshakeDone)
        m_tracker.addBlock(plainBytes, a.size());
    emit needWrite(a);
}

void SecureLayer::sasl_readyRead()
{
    emit readyRead(static_cast<QCA::SASL *>(m_object.data())->read());
}

void SecureLayer::sasl_readyReadOutgoing()
{
    int plain = 0;
    const QByteArray a = static_cast<QCA::SASL *>(m_object.data())->readOutgoing(&plain);
    m_tracker.addBlock(plain, a.size());
    emit needWrite(a);
}

void SecureLayer::sasl_error()
{
    emit error(static_cast<QCA::SASL *>(m_object.data())->errorCode());
}

void SecureLayer::compressionHandler_readyRead()
{
    const QByteArray a = static_cast<CompressionHandler *>(m_object.data())->read();
    // Input that does not yet decompress to anything is not passed on.
    if (!a.isEmpty())
        emit readyRead(a);
}

void SecureLayer::compressionHandler_readyReadOutgoing()
{
    int plain = 0;
    const QByteArray a = static_cast<CompressionHandler *>(m_object.data())->readOutgoing(&plain);
    if (a.isEmpty())
        return;
    m_tracker.addBlock(plain, a.size());
    emit needWrite(a);
}

void SecureLayer::compressionHandler_error()
{
    emit error(static_cast<CompressionHandler *>(m_object.data())->errorCode());
}

class SecureStream::Private {
public:
    // The transport is not owned; the destructor leaves it alone.
    ByteStream *below = nullptr;
    QList<SecureLayer *> layers;
    // Plain bytes accepted from the user and not yet reported through bytesWritten().
    int pending = 0;
    int lastLayerError = 0;
    bool active = true;
    bool handshakeInProgress = false;
    // Counts what the transport delivered since startTlsLayer(), including the time spent waiting
    // for the owner's decision.
    qint64 handshakeBytes = 0;
};

SecureStream::SecureStream(ByteStream *below, QObject *parent)
    : ByteStream(parent)
    , d(new Private)
{
    d->below = below;
    connect(below, &QIODevice::readyRead, this, &SecureStream::bs_readyRead);
    connect(below, &QIODevice::bytesWritten, this, &SecureStream::bs_bytesWritten);
    open(QIODevice::ReadWrite);
}

SecureStream::~SecureStream()
{
    deleteLayers();
    delete d;
}

bool SecureStream::isActive() const
{
    return d->active;
}

qint64 SecureStream::bytesToWrite() const
{
    return d->pending;
}

bool SecureStream::canAddLayer(int kind) const
{
    // During a handshake a further layer would sit on a TLS layer that cannot carry its data yet.
    // Each kind may be present once.
    if (!d->active || d->handshakeInProgress)
        return false;
    for (SecureLayer *l : d->layers)
        if (l->kind() == kind)
            return false;
    return true;
}

void SecureStream::addLayer(SecureLayer *layer)
{
    // Bytes still pending now were written without this layer, so finished() must not look for
    // them in its tracker. For a first layer added with 40 bytes pending, bytesBefore becomes 40.
    int before = d->pending;
    for (SecureLayer *l : d->layers)
        before -= l->bytesBefore;
    layer->bytesBefore = qMax(0, before);
    connect(layer, &SecureLayer::tlsHandshaken, this, &SecureStream::layer_tlsHandshaken);
    connect(layer, &SecureLayer::tlsClosed, this, &SecureStream::layer_tlsClosed);
    connect(layer, &SecureLayer::readyRead, this, &SecureStream::layer_readyRead);
    connect(layer, &SecureLayer::needWrite, this, &SecureStream::layer_needWrite);
    connect(layer, &SecureLayer::error, this, &SecureStream::layer_error);
    d->layers.append(layer);
}

void SecureStream::startTlsLayer(TLSHandler *handler, const QString &host, const QByteArray &spare)
{
    if (!canAddLayer(SecureLayer::LayerKindTls))
        return;
    auto *layer = new SecureLayer(handler);
    // The layer has to be connected and listed before startClient(), or the first handshake bytes
    // would find no way to the transport; layer_needWrite() ignores layers that are not in the
    // list.
    addLayer(layer);
    d->handshakeInProgress = true;
    d->handshakeBytes = 0;
    handler->startClient(host);
    // The spare bytes were read before the layer existed but belong to it. They follow
    // startClient(), so the handler has been started when it sees them.
    insertIncoming(spare);
}

void SecureStream::addSaslLayer(QCA::SASL *sasl, const QByteArray &spare)
{
    if (!canAddLayer(SecureLayer::LayerKindSasl))
        return;
    addLayer(new SecureLayer(sasl));
    insertIncoming(spare);
}

void SecureStream::addCompressionLayer(const QByteArray &spare)
{
    if (!canAddLayer(SecureLayer::LayerKindCompression))
        return;
    addLayer(new SecureLayer(new CompressionHandler));
    insertIncoming(spare);
}

void SecureStream::writeOutgoing(const QByteArray &plain)
{
    if (!d->active) {
        qDebug("Writing to closed stream!");
        return;
    }
    d->pending += plain.size();
    if (!d->layers.isEmpty())
        d->layers.last()->write(plain);
    else if (d->below->isWritable())
        d->below->write(plain);
}

qint64 SecureStream::writeData(const char *data, qint64 size)
{
    writeOutgoing(QByteArray(data, int(size)));
    return size;
}

// Enters at the newest layer, not at the first: the bytes have already passed through the layers
// below it.
void SecureStream::insertIncoming(const QByteArray &data)
{
    if (data.isEmpty())
        return;
    if (!d->layers.isEmpty())
        d->layers.last()->writeIncoming(data);
    else
        appendReadable(data);
}

void SecureStream::appendReadable(const QByteArray &data)
{
    appendRead(data);
    if (bytesAvailable() > 0)
        emit readyRead();
}

void SecureStream::bs_readyRead()
{
    const QByteArray data = d->below->readAll();
    if (d->layers.isEmpty()) {
        appendReadable(data);
        return;
    }
    if (d->handshakeInProgress) {
        // The limit applies to the sum over all reads, so many small packets reach it just as one
        // large one does.
        d->handshakeBytes += data.size();
        if (d->handshakeBytes > maxHandshakeBytes) {
            setOpenMode(QIODevice::NotOpen);
            d->active = false;
            // The stream is already inactive and without layers when setError() runs, so code
            // reacting to the error finds the final state.
            deleteLayers();
            setError(SecureTlsFailed);
            return;
        }
    }
    d->layers.first()->writeIncoming(data);
}

void SecureStream::bs_bytesWritten(qint64 bytes)
{
    int count = int(bytes);
    // The order matters: each layer's result is the encoded count for the next one up. With a
    // single TLS layer holding a block of 100 plain in 130 encoded bytes, 130 bytes sent become
    // 100 for the user.
    for (SecureLayer *l : d->layers)
        count = l->finished(count);
    // Handshake bytes and unfinished blocks come out as zero and are not announced.
    if (count > 0) {
        d->pending -= count;
        emit bytesWritten(count);
    }
}

void SecureStream::layer_tlsHandshaken()
{
    d->handshakeInProgress = false;
    emit tlsHandshaken();
}

void SecureStream::layer_tlsClosed(const QByteArray &)
{
    // An end of TLS closes the stream but is reported with tlsClosed(), not as an error.
    setOpenMode(QIODevice::NotOpen);
    d->active = false;
    deleteLayers();
    emit tlsClosed();
}

void SecureStream::layer_readyRead(const QByteArray &data)
{
    auto *layer = qobject_cast<SecureLayer *>(sender());
    const int i = d->layers.indexOf(layer);
    // A layer that has been dropped from the list may still exist until its deferred deletion; its
    // data is ignored.
    if (i < 0)
        return;
    if (i == d->layers.size() - 1)
        appendReadable(data);
    else
        d->layers.at(i + 1)->writeIncoming(data);
}

void SecureStream::layer_needWrite(const QByteArray &data)
{
    auto *layer = qobject_cast<SecureLayer *>(sender());
    const int i = d->layers.indexOf(layer);
    if (i < 0)
        return;
    // The lower layer's write() records these bytes as its plain data, which is what lets
    // bs_bytesWritten() translate the counts back upwards.
    if (i > 0)
        d->layers.at(i - 1)->write(data);
    else if (d->below->isWritable()) // a transport already gone takes no TLS goodbye
        d->below->write(data);
}

void SecureStream::layer_error(int code)
{
    auto *layer = qobject_cast<SecureLayer *>(sender());
    // The kind selects the error reported below, since the code alone does not tell which layer
    // failed.
    const int kind = layer ? layer->kind() : -1;
    d->lastLayerError = code;
    setOpenMode(QIODevice::NotOpen);
    d->active = false;
    deleteLayers();
    if (kind == SecureLayer::LayerKindTls)
        setError(SecureTlsFailed);
    else if (kind == SecureLayer::LayerKindSasl)
        setError(SecureSaslFailed);
    else
        // A broken compression stream cannot be read or written any more: say so.
        setError(SecureCompressionFailed);
}

void SecureStream::deleteLayers()
{
    for (SecureLayer *l : d->layers) {
        // These calls often run inside a signal from one of the layers, so deleting it directly
        // would destroy an object still in use. Disconnecting first keeps late signals away from
        // the stream until the event loop deletes it.
        l->disconnect(this);
        l->deleteLater();
    }
    d->layers.clear();
}

} // namespace XMPP
