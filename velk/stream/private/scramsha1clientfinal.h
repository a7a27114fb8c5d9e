#pragma once

#include <QtCrypto>

namespace XMPP {

// The SCRAM-SHA-1 client-final message with its proof, and the server signature
// the server's final message must carry (RFC 5802).
class ScramSha1ClientFinal {
public:
    // A stored salted password (as storedSaltedPassword gives it) skips the key derivation
    // when it was made from the salt and iteration count the server sends now.
    ScramSha1ClientFinal(const QByteArray &serverFirst, const QByteArray &password, const QByteArray &clientFirst,
        const QString &storedSaltedPassword = QString());

    bool isValid() const { return m_valid; }
    const QByteArray &value() const { return m_value; }
    const QCA::SecureArray &serverSignature() const { return m_serverSignature; }
    const QCA::SecureArray &saltedPassword() const { return m_saltedPassword; }
    QString saltedPasswordBase64() const;
    // The salted password in base64 followed by the salt and count it was made from:
    // "<salted password>,s=<salt>,i=<count>".
    QString storedSaltedPassword() const;

    // Server iteration counts outside this range are refused: fewer make the password
    // cheap to guess from a captured exchange, more let a hostile server stall the client.
    static constexpr quint32 MinIterations = 4096;
    static constexpr quint32 MaxIterations = 10000000;

private:
    bool m_valid = false;
    QByteArray m_value;
    QCA::SecureArray m_serverSignature;
    QCA::SecureArray m_saltedPassword;
    QByteArray m_salt;
    quint32 m_iterations = 0;
};

} // namespace XMPP
