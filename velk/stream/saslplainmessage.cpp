/*
 * Joins authzid, user and password with NUL bytes; an empty authzid leaves a leading NUL.
 */
#include "saslplainmessage.h"

namespace XMPP {

SaslPlainMessage::SaslPlainMessage(const QString &authzid, const QString &user, const QByteArray &password)
{
    m_value = authzid.toUtf8() + '\0' + user.toUtf8() + '\0' + password;
}

} // namespace XMPP
