#include "stunutil.h"

#include <jid.h>

#include <QtCrypto>

#include <array>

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
constexpr std::array<quint32, 256> makeCrcTable()
{
    std::array<quint32, 256> table {};
    for (quint32 n = 0; n < 256; ++n) {
        quint32 c = n;
        for (int k = 0; k < 8; ++k)
            c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr std::array<quint32, 256> crcTable = makeCrcTable();
} // namespace

quint32 fingerprintCrc(const char *data, int size)
{
    quint32 crc = 0xFFFFFFFFu;
    const auto *bytes = reinterpret_cast<const quint8 *>(data);
    for (int n = 0; n < size; ++n)
        crc = crcTable[(crc ^ bytes[n]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xACABAAB1u;
}

quint32 fingerprintCrc(const QByteArray &bytes)
{
    return fingerprintCrc(bytes.constData(), int(bytes.size()));
}

QByteArray hmacSha1(const QByteArray &bytes, const QByteArray &key)
{
    QCA::MessageAuthenticationCode mac(QStringLiteral("hmac(sha1)"), QCA::SymmetricKey(key));
    mac.update(bytes);
    return mac.final().toByteArray();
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
