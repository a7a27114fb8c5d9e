#pragma once

#include <QtCore/QString>

namespace XMPP {

class Jid;

// The destination address a SOCKS5 client asks for to reach the stream sid between
// a and b: the SHA-1 of sid, a's and b's full JIDs, in lower-case hex. The order of
// the two JIDs matters.
QString makeS5BKey(const QString &sid, const Jid &a, const Jid &b);

namespace Jingle::S5B {

// The same key for the Jingle SOCKS5 transport's candidates.
QString makeDstAddr(const QString &sid, const Jid &a, const Jid &b);

} // namespace Jingle::S5B

} // namespace XMPP
