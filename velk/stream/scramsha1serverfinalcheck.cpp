/*
 * Accepts the server's final message when its v= value decodes to the signature the client
 * computed.
 */
#include "scramsha1serverfinalcheck.h"

#include <QtCore/QRegularExpression>

namespace XMPP {

ScramSha1ServerFinalCheck::ScramSha1ServerFinalCheck(
    const QByteArray &serverFinal, const QCA::SecureArray &serverSignature)
{
    static const QRegularExpression pattern(QStringLiteral("v=([^,]*)"));
    const QRegularExpressionMatch m = pattern.match(QString::fromUtf8(serverFinal));
    if (!m.hasMatch()) {
        qWarning("SASL/SCRAM-SHA-1: Failed to match pattern for server-final-message.");
        return;
    }
    QCA::Base64 dec(QCA::Decode);
    const QCA::SecureArray got = dec.stringToArray(m.captured(1));
    // An empty result is refused, so undecodable base64 cannot equal an expected signature that is
    // itself empty.
    m_valid = !got.isEmpty() && got == serverSignature;
}

} // namespace XMPP
