#pragma once

#include <QtCore/QByteArray>

namespace XMPP {

// A fresh client nonce for DIGEST-MD5 and SCRAM: 32 bytes from a cryptographic random
// source, in base64 (44 characters).
QByteArray makeSaslClientNonce();

} // namespace XMPP
