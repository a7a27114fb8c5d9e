/*
 * Derives the SOCKS5 destination key that names a stream between two JIDs, for bytestreams and for
 * Jingle candidates.
 */
#include "s5bkey.h"

#include "hash.h"
#include "jid.h"

#include <QtCore/QDebug>
#include <QtCore/QLoggingCategory>

namespace XMPP {

QString makeS5BKey(const QString &sid, const Jid &a, const Jid &b)
{
    // Joined without separators, so both sides must use the same text in the same order.
    const Hash sha1(Hash::Sha1, (sid + a.full() + b.full()).toUtf8());
    return QString::fromLatin1(sha1.data().toHex());
}

namespace Jingle::S5B {

Q_LOGGING_CATEGORY(lcS5bKey, "velk.s5b.key")

QString makeDstAddr(const QString &sid, const Jid &a, const Jid &b)
{
    const QString key = makeS5BKey(sid, a, b);
    qCDebug(lcS5bKey).noquote().nospace()
        << "Generated key from: " << sid << ' ' << a.full() << ' ' << b.full() << " = " << key;
    return key;
}

} // namespace Jingle::S5B

} // namespace XMPP
