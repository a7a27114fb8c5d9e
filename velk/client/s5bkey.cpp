#include "s5bkey.h"

#include "hash.h"
#include "jid.h"

#include <QtCore/QDebug>

namespace XMPP {

QString makeS5BKey(const QString &sid, const Jid &a, const Jid &b)
{
    const Hash sha1(Hash::Sha1, (sid + a.full() + b.full()).toUtf8());
    return QString::fromLatin1(sha1.data().toHex());
}

namespace Jingle::S5B {

QString makeDstAddr(const QString &sid, const Jid &a, const Jid &b)
{
    const QString key = makeS5BKey(sid, a, b);
    qDebug().noquote().nospace() << "Generated key from: " << sid << ' ' << a.full() << ' ' << b.full() << " = " << key;
    return key;
}

} // namespace Jingle::S5B

} // namespace XMPP
