#pragma once

#include <QtCore/QByteArray>
#include <QtCore/QString>

namespace XMPP {

// The client's answer to a DIGEST-MD5 challenge (RFC 2831, qop "auth").
class DigestMd5Response {
public:
    // An empty cnonce means a fresh random one.
    DigestMd5Response(const QByteArray &challenge, const QString &service, const QString &host, const QString &realm,
        const QString &user, const QString &authzid, const QByteArray &password,
        const QByteArray &cnonce = QByteArray());

    bool isValid() const { return m_valid; }
    const QByteArray &value() const { return m_value; }

private:
    bool m_valid = false;
    QByteArray m_value;
};

} // namespace XMPP
