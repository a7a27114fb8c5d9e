#pragma once

#include <QtCrypto>

namespace XMPP {

// Checks the server signature in the SCRAM-SHA-1 server-final message.
class ScramSha1ServerFinalCheck {
public:
    ScramSha1ServerFinalCheck(const QByteArray &serverFinal, const QCA::SecureArray &serverSignature);
    bool isValid() const { return m_valid; }

private:
    bool m_valid = false;
};

} // namespace XMPP
