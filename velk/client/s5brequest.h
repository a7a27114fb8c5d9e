#pragma once

#include "jid.h"
#include "s5bstreamhost.h"

#include <QtCore/QMetaType>
#include <QtCore/QString>

namespace XMPP {

// A peer's request for a SOCKS5 bytestream, as read from its iq.
struct S5BRequest {
    Jid from;
    // The iq id that every answer carries.
    QString id;
    QString sid;
    // Empty when the request names none.
    QString dstaddr;
    // At most five usable streamhosts, in the order the peer gave them.
    StreamHostList hosts;
    bool fast = false;
    bool udp = false;
};

} // namespace XMPP

Q_DECLARE_METATYPE(XMPP::S5BRequest)
