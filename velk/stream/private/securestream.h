#pragma once

#include <bytestream.h>

namespace QCA {
class SASL;
}

namespace XMPP {

class TLSHandler;
class SecureLayer;

// A byte stream over the socket stream that stacks TLS, the SASL security layer and
// zlib compression, and turns the socket's written-byte counts back into plain bytes.
class SecureStream : public ByteStream {
    Q_OBJECT
public:
    enum Error { SecureTlsFailed = 10, SecureSaslFailed = 11, SecureCompressionFailed = 12 };

    explicit SecureStream(ByteStream *below, QObject *parent = nullptr);
    ~SecureStream() override;

    void startTlsLayer(TLSHandler *handler, const QString &host, const QByteArray &spare);
    void addSaslLayer(QCA::SASL *sasl, const QByteArray &spare);
    void addCompressionLayer(const QByteArray &spare);

    void writeOutgoing(const QByteArray &plain);
    void insertIncoming(const QByteArray &data);
    bool isActive() const;
    qint64 bytesToWrite() const override;

signals:
    void tlsHandshaken();
    void tlsClosed();

protected:
    qint64 writeData(const char *data, qint64 size) override;

private slots:
    void bs_readyRead();
    void bs_bytesWritten(qint64 bytes);
    void layer_tlsHandshaken();
    void layer_tlsClosed(const QByteArray &);
    void layer_readyRead(const QByteArray &data);
    void layer_needWrite(const QByteArray &data);
    void layer_error(int code);

private:
    bool canAddLayer(int kind) const;
    void addLayer(SecureLayer *layer);
    void deleteLayers();
    void appendReadable(const QByteArray &data);

    class Private;
    Private *d;
};

} // namespace XMPP
