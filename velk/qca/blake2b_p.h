#pragma once

#include <QtCore/QByteArray>

#include <cstdint>

namespace QCA {

// BLAKE2b (RFC 7693) with any digest size. OpenSSL 3.0 only has the 512-bit form, and
// Qt's hasher cannot be copied mid-stream, which Hash copies need.
class Blake2b {
public:
    explicit Blake2b(int digestSize);
    void reset();
    void update(const char *data, size_t len);
    QByteArray final();

private:
    void compress(bool last);

    uint64_t m_h[8];
    uint64_t m_t[2];
    unsigned char m_buf[128];
    size_t m_fill;
    int m_digestSize;
};

} // namespace QCA
