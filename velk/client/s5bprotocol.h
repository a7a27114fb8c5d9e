#pragma once

#include <QtCore/QString>

namespace XMPP {

class Jid;
class Task;

// The namespace of SOCKS5 bytestreams.
extern const QString s5bNS;
// The one namespace of this library's own "fast", "proxy" and "activate" elements.
extern const QString s5bFastModeNS;

// Refuses a request: an iq error of type cancel with one condition and a text, sent
// through the task's session.
void respondIqError(Task *task, const Jid &to, const QString &id, int condition, const QString &text);

} // namespace XMPP
