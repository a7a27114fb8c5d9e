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

// The nonce the client chose: the r attribute of the bare client-first message (the
// escaping keeps commas out of the user name, so the attributes split cleanly).
QByteArray clientNonceOf(const QByteArray &clientFirstBare)
{
    const QList<QByteArray> attributes = clientFirstBare.split(',');
    for (const QByteArray &a : attributes) {
        if (a.startsWith("r="))
            return a.mid(2);
    }
    return QByteArray();
}

// A stored salted password is trusted only for the salt and count it was derived with;
// anything else, the bare form of older versions included, yields nothing.
QCA::SecureArray storedKeyFor(const QString &stored, const QCA::SecureArray &salt, quint32 iterations)
{
    const QStringList fields = stored.split(QLatin1Char(','));
    if (fields.size() != 3 || !fields.at(1).startsWith(QLatin1String("s="))
        || !fields.at(2).startsWith(QLatin1String("i=")))
        return QCA::SecureArray();
    bool countOk = false;
    const quint32 storedIterations = fields.at(2).mid(2).toUInt(&countOk);
    if (!countOk || storedIterations != iterations || fromBase64(fields.at(1).mid(2).toLatin1()) != salt)
        return QCA::SecureArray();
    return fromBase64(fields.at(0).toLatin1());
}
} // namespace

ScramSha1ClientFinal::ScramSha1ClientFinal(const QByteArray &serverFirst, const QByteArray &password,
    const QByteArray &clientFirst, const QString &storedSaltedPassword)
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

    // The GS2 header ends at the second comma; the escaping keeps commas out of the authzid.
    const int firstComma = int(clientFirst.indexOf(','));
    const int secondComma = firstComma < 0 ? -1 : int(clientFirst.indexOf(',', firstComma + 1));
    if (secondComma < 0)
        return;
    const QByteArray gs2Header = clientFirst.left(secondComma + 1);
    const QByteArray clientFirstBare = clientFirst.mid(secondComma + 1);

    // A server nonce that does not carry ours could be replayed from another exchange.
    const QByteArray clientNonce = clientNonceOf(clientFirstBare);
    if (clientNonce.isEmpty() || !serverNonce.startsWith(clientNonce)) {
        qWarning("SASL/SCRAM-SHA-1: server nonce does not start with the client nonce.");
        return;
    }
    if (!countOk || iterations < MinIterations || iterations > MaxIterations) {
        qWarning("SASL/SCRAM-SHA-1: iteration count out of range.");
        return;
    }
    if (salt.isEmpty())
        return;

    QCA::PBKDF2 pbkdf2(QStringLiteral("sha1"));
    if (!pbkdf2.context()) {
        qWarning("SASL/SCRAM-SHA-1: sha1 is not supported by qca.");
        return;
    }
    const unsigned int keyLength = 20;

    QCA::SecureArray salted;
    if (!storedSaltedPassword.isEmpty())
        salted = storedKeyFor(storedSaltedPassword, salt, iterations);
    if (salted.size() != int(keyLength)) {
        QString prepared;
        if (!StringPrepCache::saslprep(QString::fromUtf8(password), 1023, prepared))
            return;
        salted = pbkdf2.makeKey(
            QCA::SecureArray(prepared.toUtf8()), QCA::InitializationVector(salt), keyLength, iterations);
        if (salted.isEmpty())
            return;
    }

    const QCA::SecureArray clientKey = hmacSha1(salted, QCA::SecureArray("Client Key"));
    const QCA::SecureArray storedKey = QCA::Hash(QStringLiteral("sha1")).hash(clientKey);

    const QByteArray withoutProof = "c=" + gs2Header.toBase64() + ",r=" + serverNonce;
    const QCA::SecureArray authMessage(clientFirstBare + ',' + serverFirst + ',' + withoutProof);

    const QCA::SecureArray clientSignature = hmacSha1(storedKey, authMessage);
    QCA::SecureArray proof(clientKey.size());
    for (int i = 0; i < clientKey.size(); ++i)
        proof[i] = char(clientKey[i] ^ clientSignature[i]);

    const QCA::SecureArray serverKey = hmacSha1(salted, QCA::SecureArray("Server Key"));
    m_serverSignature = hmacSha1(serverKey, authMessage);
    m_saltedPassword = salted;
    m_salt = salt.toByteArray();
    m_iterations = iterations;
    m_value = withoutProof + ",p=" + proof.toByteArray().toBase64();
    m_valid = true;
}

QString ScramSha1ClientFinal::saltedPasswordBase64() const
{
    return QString::fromLatin1(m_saltedPassword.toByteArray().toBase64());
}

QString ScramSha1ClientFinal::storedSaltedPassword() const
{
    if (!m_valid)
        return QString();
    return saltedPasswordBase64() + QLatin1String(",s=") + QString::fromLatin1(m_salt.toBase64()) + QLatin1String(",i=")
        + QString::number(m_iterations);
}

} // namespace XMPP
