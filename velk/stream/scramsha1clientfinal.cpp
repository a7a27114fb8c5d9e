#include "scramsha1clientfinal.h"

#include <jid.h>

#include <QtCore/QRegularExpression>

namespace XMPP {

namespace {
QCA::SecureArray hmacSha1(const QCA::SecureArray &key, const QCA::SecureArray &data)
{
    QCA::MessageAuthenticationCode mac(QStringLiteral("hmac(sha1)"), QCA::SymmetricKey(key));
    mac.update(data);
    return mac.final();
}

// Strict base64 as the layer decodes it; an error gives an empty array.
QCA::SecureArray fromBase64(const QByteArray &text)
{
    QCA::Base64 dec(QCA::Decode);
    return dec.stringToArray(QString::fromLatin1(text));
}
} // namespace

ScramSha1ClientFinal::ScramSha1ClientFinal(const QByteArray &serverFirst, const QByteArray &password,
                                           const QByteArray &clientFirst,
                                           const QString &saltedPasswordBase64)
{
    static const QRegularExpression pattern(QStringLiteral("r=(.*),s=(.+),i=(\\d+)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(serverFirst));
    if (!m.hasMatch()) {
        qWarning("SASL/SCRAM-SHA-1: Failed to match pattern for server-final-message.");
        return;
    }
    const QByteArray serverNonce = m.captured(1).toUtf8();
    const QCA::SecureArray salt = fromBase64(m.captured(2).toLatin1());
    bool countOk = false;
    const quint32 iterations = m.captured(3).toUInt(&countOk);

    QCA::PBKDF2 pbkdf2(QStringLiteral("sha1"));
    if (!pbkdf2.context()) {
        qWarning("SASL/SCRAM-SHA-1: sha1 is not supported by qca.");
        return;
    }
    const unsigned int keyLength = 20;

    QCA::SecureArray salted;
    if (!saltedPasswordBase64.isEmpty())
        salted = fromBase64(saltedPasswordBase64.toLatin1());
    if (salted.isEmpty()) {
        if (salt.isEmpty() || !countOk || iterations == 0 || iterations > MaxIterations)
            return;
        QString prepared;
        if (!StringPrepCache::saslprep(QString::fromUtf8(password), 1023, prepared))
            return;
        salted = pbkdf2.makeKey(QCA::SecureArray(prepared.toUtf8()), QCA::InitializationVector(salt),
                                keyLength, iterations);
        if (salted.isEmpty())
            return;
    }

    const QCA::SecureArray clientKey = hmacSha1(salted, QCA::SecureArray("Client Key"));
    const QCA::SecureArray storedKey = QCA::Hash(QStringLiteral("sha1")).hash(clientKey);

    // The GS2 header ends at the second comma; the escaping keeps commas out of the authzid.
    const int firstComma = int(clientFirst.indexOf(','));
    const int secondComma = firstComma < 0 ? -1 : int(clientFirst.indexOf(',', firstComma + 1));
    if (secondComma < 0)
        return;
    const QByteArray gs2Header = clientFirst.left(secondComma + 1);
    const QByteArray clientFirstBare = clientFirst.mid(secondComma + 1);

    const QByteArray withoutProof = "c=" + gs2Header.toBase64() + ",r=" + serverNonce;
    const QCA::SecureArray authMessage(clientFirstBare + ',' + serverFirst + ',' + withoutProof);

    const QCA::SecureArray clientSignature = hmacSha1(storedKey, authMessage);
    QCA::SecureArray proof(clientKey.size());
    for (int i = 0; i < clientKey.size(); ++i)
        proof[i] = char(clientKey[i] ^ clientSignature[i]);

    const QCA::SecureArray serverKey = hmacSha1(salted, QCA::SecureArray("Server Key"));
    m_serverSignature = hmacSha1(serverKey, authMessage);
    m_saltedPassword = salted;
    m_value = withoutProof + ",p=" + proof.toByteArray().toBase64();
    m_valid = true;
}

QString ScramSha1ClientFinal::saltedPasswordBase64() const
{
    return QString::fromLatin1(m_saltedPassword.toByteArray().toBase64());
}

} // namespace XMPP
