#include "saslnonce.h"

#include <QtCore/QRandomGenerator>

namespace XMPP {

QByteArray makeSaslClientNonce()
{
    QByteArray bytes(32, Qt::Uninitialized);
    for (char &b : bytes)
        b = char(QRandomGenerator::global()->generate() >> 24);
    return bytes.toBase64();
}

} // namespace XMPP
