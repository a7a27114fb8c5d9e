/*
 * Stores the four given values without checking host or port.
 */
#include "s5bstreamhost.h"

namespace XMPP {

StreamHost::StreamHost(const Jid &jid, const QString &host, int port, bool proxy)
    : m_jid(jid)
    , m_host(host)
    , m_port(port)
    , m_proxy(proxy)
{
}

} // namespace XMPP
