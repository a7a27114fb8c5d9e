#pragma once

#include <QtCrypto>

namespace XMPP {

// The SCRAM-SHA-1 client-final message with its proof, and the server signature
// the server's final message must carry (RFC 5802).
class ScramSha1ClientFinal
{
public:
    // A stored salted password (base64) skips the key derivation.
    ScramSha1ClientFinal(const QByteArray &serverFirst, const QByteArray &password,
                         const QByteArray &clientFirst, const QString &saltedPasswordBase64 = QString());

    bool isValid() const { return m_valid; }
    const QByteArray &value() const { return m_value; }
    const QCA::SecureArray &serverSignature() const { return m_serverSignature; }
    const QCA::SecureArray &saltedPassword() const { return m_saltedPassword; }
    QString saltedPasswordBase64() const;

    // Server iteration counts outside this range are refused: a hostile server could
    // otherwise stall the client with an enormous count.
    static constexpr quint32 MaxIterations = 10000000;

private:
    bool m_valid = false;
    QByteArray m_value;
    QCA::SecureArray m_serverSignature;
    QCA::SecureArray m_saltedPassword;
};

} // namespace XMPP
