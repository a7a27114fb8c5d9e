#pragma once

#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

namespace QCA {
class SASL;
}

namespace XMPP {

class TLSHandler;
class CompressionHandler;

// Which plain bytes an encoded block carries, so written encoded bytes can be
// reported as plain bytes one layer up.
class ByteTracker {
public:
    void addPlain(int n) { m_plainPending += n; }
    void addBlock(int plain, int encoded);
    // Encoded bytes confirmed written; returns the plain bytes they complete.
    int convert(int encoded);

private:
    struct Block {
        int plain;
        int encoded;
    };
    int m_plainPending = 0;
    QList<Block> m_blocks;
};

// One layer of a SecureStream over a TLS handler, a QCA SASL object or a
// compression handler.
class SecureLayer : public QObject {
    Q_OBJECT
public:
    enum Kind { LayerKindTls, LayerKindSasl, LayerKindCompression };

    explicit SecureLayer(TLSHandler *tls);
    explicit SecureLayer(QCA::SASL *sasl);
    explicit SecureLayer(CompressionHandler *compression);

    int kind() const { return m_kind; }
    void write(const QByteArray &plain);
    void writeIncoming(const QByteArray &data);
    // Encoded bytes confirmed below; returns the plain bytes to report one layer up.
    int finished(int encoded);

    bool handshakeDone = false;
    int bytesBefore = 0;

signals:
    void tlsHandshaken();
    void tlsClosed(const QByteArray &);
    void readyRead(const QByteArray &);
    void needWrite(const QByteArray &);
    void error(int);

private slots:
    void tlsHandler_success();
    void tlsHandler_fail();
    void tlsHandler_closed();
    void tlsHandler_readyRead(const QByteArray &a);
    void tlsHandler_readyReadOutgoing(const QByteArray &a, int plainBytes);
    void sasl_readyRead();
    void sasl_readyReadOutgoing();
    void sasl_error();
    void compressionHandler_readyRead();
    void compressionHandler_readyReadOutgoing();
    void compressionHandler_error();

private:
    int m_kind;
    QPointer<QObject> m_object;
    ByteTracker m_tracker;
};

} // namespace XMPP
