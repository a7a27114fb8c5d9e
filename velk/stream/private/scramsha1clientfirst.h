#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace XMPP {

// The SCRAM-SHA-1 client-first message (RFC 5802, no channel binding).
class ScramSha1ClientFirst {
public:
    // An empty nonce means a fresh random one.
    ScramSha1ClientFirst(const QString &authzid, const QString &user, const QByteArray &clientNonce = QByteArray());

    bool isValid() const { return m_valid; }
    const QByteArray &value() const { return m_value; }

private:
    bool m_valid = false;
    QByteArray m_value;
};

} // namespace XMPP
