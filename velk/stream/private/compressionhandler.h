#pragma once

#include <QtCore/QBuffer>
#include <QtCore/QObject>

namespace XMPP {

class ZLibCompressor;
class ZLibDecompressor;

// The compression layer's engine: zlib both ways, reporting through queued signals.
class CompressionHandler : public QObject {
    Q_OBJECT
public:
    explicit CompressionHandler(QObject *parent = nullptr);
    ~CompressionHandler() override;

    void write(const QByteArray &plain);
    void writeIncoming(const QByteArray &compressed);
    QByteArray read();
    // The compressed bytes so far; plainBytes gets how many plain bytes they carry.
    QByteArray readOutgoing(int *plainBytes);
    int errorCode() const;

signals:
    // Inflated bytes wait for read(); what follows them is inflated once they are read.
    void readyRead();
    void readyReadOutgoing();
    void error();

private:
    void inflateMore();

    QBuffer m_outgoing;
    QBuffer m_incoming;
    ZLibCompressor *m_compressor;
    ZLibDecompressor *m_decompressor;
    int m_errorCode = 0;
    int m_plainPending = 0;
    bool m_inflateQueued = false;
};

} // namespace XMPP
