/*
 * Builds the SCRAM-SHA-1 client-first message from an optional authzid, the prepared user name and
 * a given or fresh nonce; a name that saslprep refuses yields no message.
 */
#include "scramsha1clientfirst.h"

#include "saslnonce.h"

#include <jid.h>

namespace XMPP {

namespace {
QString escapeSaslName(QString s)
{
    // The equals sign goes first because the comma's replacement contains one: a,b must become
    // a=2Cb, not a=3D2Cb.
    s.replace(QLatin1Char('='), QLatin1String("=3D"));
    s.replace(QLatin1Char(','), QLatin1String("=2C"));
    return s;
}
} // namespace

ScramSha1ClientFirst::ScramSha1ClientFirst(const QString &authzid, const QString &user, const QByteArray &clientNonce)
{
    QString prepared;
    if (!StringPrepCache::saslprep(user, 1024, prepared))
        return;
    const QByteArray nonce = clientNonce.isEmpty() ? makeSaslClientNonce() : clientNonce;
    QByteArray header = "n,";
    if (!authzid.isEmpty())
        header += "a=" + escapeSaslName(authzid).toUtf8();
    header += ',';
    m_value = header + "n=" + escapeSaslName(prepared).toUtf8() + ",r=" + nonce;
    m_valid = true;
}

} // namespace XMPP
