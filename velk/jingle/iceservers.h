#pragma once

#include "externalservice.h"

#include <functional>

class QObject;

namespace XMPP {

class ExternalServiceDiscovery;

namespace Jingle {
namespace ICE {

// The servers an ICE agent takes from what the own server announces: STUN over UDP,
// TURN over UDP and TURN over TCP. Other kinds (TLS, STUN over TCP) are left out.
struct AnnouncedServers {
    using Callback = std::function<void(const AnnouncedServers &)>;

    ExternalService::Ptr stun;
    ExternalService::Ptr turnUdp;
    ExternalService::Ptr turnTcp;

    // A later entry of a kind replaces an earlier one.
    static AnnouncedServers pick(const ExternalServiceList &services);
    // Asks the own server for its STUN and TURN servers; a TURN server announced without
    // its credentials gets them with a credentials request first. The callback is bound
    // to the context: it is not called once the context is gone.
    static void discover(ExternalServiceDiscovery *discovery, QObject *context, Callback &&done);
};

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
