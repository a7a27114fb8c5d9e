#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace QCA {
class SecureArray;
}
#include <QtCore/QString>

namespace QCA {
class SecureArray;
}

namespace XMPP {
namespace StunCodec {

quint16 readBe16(const quint8 *in);
quint32 readBe32(const quint8 *in);
quint64 readBe64(const quint8 *in);
void writeBe16(quint8 *out, quint16 value);
void writeBe32(quint8 *out, quint32 value);
void writeBe64(quint8 *out, quint64 value);

// CRC-32 (as in zlib) XORed with 0x5354554E: the value of the FINGERPRINT attribute.
quint32 fingerprintCrc(const QByteArray &bytes);
quint32 fingerprintCrc(const char *data, int size);

// HMAC-SHA1 of the bytes: the value of MESSAGE-INTEGRITY.
QByteArray hmacSha1(const QByteArray &bytes, const QByteArray &key);

// The long-term MESSAGE-INTEGRITY key: MD5 of "user:realm:password", each prepared with
// SASLprep (a value SASLprep refuses is taken as it is).
QByteArray longTermKey(const QString &username, const QString &realm, const QCA::SecureArray &password);

} // namespace StunCodec
} // namespace XMPP
