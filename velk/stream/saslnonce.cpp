#include "saslnonce.h"

#include <QtCrypto>

#include <QtCore/QRandomGenerator>

namespace XMPP {

QByteArray makeSaslClientNonce()
{
    // Nonces must not be predictable, so they come from a cryptographic source; the
    // operating system's generator stands in if the crypto layer gives nothing.
    const int size = 32;
    QByteArray bytes = QCA::Random::randomArray(size).toByteArray();
    if (bytes.size() != size) {
        bytes.resize(size);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
    }
    return bytes.toBase64();
}

} // namespace XMPP
