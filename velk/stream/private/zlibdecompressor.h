#pragma once

#include <QtCore/QObject>

class QIODevice;

namespace XMPP {

class ZLibStream;

// zlib inflate of a compressed stream into a device, as data arrives. A few compressed
// bytes can stand for gigabytes: no call writes more than maxOutputPerCall bytes, and
// the rest waits for inflateMore().
class ZLibDecompressor : public QObject {
    Q_OBJECT
public:
    static constexpr int maxOutputPerCall = 64 * 1024;
    // Compressed input not yet inflated, past which the stream is given up on.
    static constexpr int maxHeldInput = 32 * 1024 * 1024;

    explicit ZLibDecompressor(QIODevice *device);
    ~ZLibDecompressor() override;

    // 0 on success, -2 on a zlib stream error, data that does not inflate or too much
    // compressed input held back.
    int write(const QByteArray &input);
    // Inflates the next part of what write() held back; same results.
    int inflateMore();
    // Whether held input waits for inflateMore().
    bool hasMore() const;

public slots:
    void flush();

private:
    ZLibStream *m_zlib;
};

} // namespace XMPP
