#include "stunutil.h"

#include <jid.h>

#include <QtCrypto>

#include <array>
#include <cstring>

// The plain SHA-1 calls are deprecated in OpenSSL 3 in favour of provider contexts, which
// are too slow to copy per message here.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/sha.h>

namespace XMPP {
namespace StunCodec {

quint16 readBe16(const quint8 *in)
{
    return quint16((quint16(in[0]) << 8) | in[1]);
}

quint32 readBe32(const quint8 *in)
{
    return (quint32(in[0]) << 24) | (quint32(in[1]) << 16) | (quint32(in[2]) << 8) | quint32(in[3]);
}

quint64 readBe64(const quint8 *in)
{
    return (quint64(readBe32(in)) << 32) | readBe32(in + 4);
}

void writeBe16(quint8 *out, quint16 value)
{
    out[0] = quint8(value >> 8);
    out[1] = quint8(value);
}

void writeBe32(quint8 *out, quint32 value)
{
    out[0] = quint8(value >> 24);
    out[1] = quint8(value >> 16);
    out[2] = quint8(value >> 8);
    out[3] = quint8(value);
}

void writeBe64(quint8 *out, quint64 value)
{
    writeBe32(out, quint32(value >> 32));
    writeBe32(out + 4, quint32(value));
}

namespace {
// Four tables, so that the CRC takes four bytes per step (slicing by four).
constexpr std::array<std::array<quint32, 256>, 4> makeCrcTables()
{
    std::array<std::array<quint32, 256>, 4> tables {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        tables[0][n] = c;
    }
    for (quint32 n = 0; n < 256; ++n) {
        for (int t = 1; t < 4; ++t)
            tables[t][n] = (tables[t - 1][n] >> 8) ^ tables[0][tables[t - 1][n] & 0xFF];
    }
    return tables;
}

constexpr std::array<std::array<quint32, 256>, 4> crcTables = makeCrcTables();
} // namespace

quint32 fingerprintCrc(const char *data, int size)
{
    quint32 crc = 0xFFFFFFFFu;
    const auto *bytes = reinterpret_cast<const quint8 *>(data);
    int n = 0;
    for (; size - n >= 4; n += 4) {
        crc ^= quint32(bytes[n]) | (quint32(bytes[n + 1]) << 8) | (quint32(bytes[n + 2]) << 16)
            | (quint32(bytes[n + 3]) << 24);
        crc = crcTables[3][crc & 0xFF] ^ crcTables[2][(crc >> 8) & 0xFF] ^ crcTables[1][(crc >> 16) & 0xFF]
            ^ crcTables[0][crc >> 24];
    }
    for (; n < size; ++n)
        crc = crcTables[0][(crc ^ bytes[n]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xACABAAB1u;
}

quint32 fingerprintCrc(const QByteArray &bytes)
{
    return fingerprintCrc(bytes.constData(), int(bytes.size()));
}

namespace {
// HMAC runs on every ICE check sent and received, and keying a MAC context (or copying a
// provider digest context) per message costs more than the hash itself. OpenSSL's plain
// SHA-1 state is a value: each thread keeps it with the last key's inner and outer pads
// already hashed, and copies it for each message.
class HmacSha1Pads {
public:
    ~HmacSha1Pads()
    {
        OPENSSL_cleanse(&inner, sizeof inner);
        OPENSSL_cleanse(&outer, sizeof outer);
        OPENSSL_cleanse(key.data(), size_t(key.size()));
    }

    void useKey(const QByteArray &newKey)
    {
        if (ready && key == newKey)
            return;
        unsigned char block[SHA_CBLOCK] = {};
        if (newKey.size() > SHA_CBLOCK)
            SHA1(reinterpret_cast<const unsigned char *>(newKey.constData()), size_t(newKey.size()), block);
        else
            std::memcpy(block, newKey.constData(), size_t(newKey.size()));
        unsigned char pad[SHA_CBLOCK];
        for (int i = 0; i < SHA_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x36;
        SHA1_Init(&inner);
        SHA1_Update(&inner, pad, sizeof pad);
        for (int i = 0; i < SHA_CBLOCK; ++i)
            pad[i] = block[i] ^ 0x5c;
        SHA1_Init(&outer);
        SHA1_Update(&outer, pad, sizeof pad);
        OPENSSL_cleanse(block, sizeof block);
        OPENSSL_cleanse(pad, sizeof pad);
        OPENSSL_cleanse(key.data(), size_t(key.size()));
        key = newKey;
        key.detach();
        ready = true;
    }

    QByteArray mac(const QByteArray &bytes) const
    {
        SHA_CTX work = inner;
        unsigned char innerDigest[SHA_DIGEST_LENGTH];
        SHA1_Update(&work, bytes.constData(), size_t(bytes.size()));
        SHA1_Final(innerDigest, &work);
        work = outer;
        SHA1_Update(&work, innerDigest, sizeof innerDigest);
        QByteArray out(SHA_DIGEST_LENGTH, Qt::Uninitialized);
        SHA1_Final(reinterpret_cast<unsigned char *>(out.data()), &work);
        OPENSSL_cleanse(&work, sizeof work);
        return out;
    }

private:
    SHA_CTX inner {};
    SHA_CTX outer {};
    QByteArray key;
    bool ready = false;
};
} // namespace

QByteArray hmacSha1(const QByteArray &bytes, const QByteArray &key)
{
    thread_local HmacSha1Pads pads;
    pads.useKey(key);
    return pads.mac(bytes);
}

namespace {
QString prepared(const QString &text)
{
    QString out;
    return XMPP::StringPrepCache::saslprep(text, 1024, out) ? out : text;
}
} // namespace

QByteArray longTermKey(const QString &username, const QString &realm, const QCA::SecureArray &password)
{
    QCA::SecureArray input(prepared(username).toUtf8() + ':' + prepared(realm).toUtf8() + ':');
    {
        // The named plain copies of the password are overwritten once it is in secure memory.
        QString plain = QString::fromUtf8(password.toByteArray());
        QString preparedPassword = prepared(plain);
        input.append(QCA::SecureArray(preparedPassword.toUtf8()));
        plain.fill(QLatin1Char(' '));
        preparedPassword.fill(QLatin1Char(' '));
    }
    return QCA::Hash(QStringLiteral("md5")).hash(input).toByteArray();
}

} // namespace StunCodec
} // namespace XMPP
