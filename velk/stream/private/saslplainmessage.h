#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace XMPP {

// The single message of SASL PLAIN (RFC 4616): authzid NUL user NUL password.
class SaslPlainMessage {
public:
    SaslPlainMessage(const QString &authzid, const QString &user, const QByteArray &password);
    const QByteArray &value() const { return m_value; }

private:
    QByteArray m_value;
};

} // namespace XMPP
