#pragma once

#include "externalservice.h"

namespace XMPP {
namespace Jingle {
namespace ICE {

// The servers an ICE agent takes from what the own server announces: STUN over UDP,
// TURN over UDP and TURN over TCP. Other kinds (TLS, STUN over TCP) are left out.
struct AnnouncedServers {
    ExternalService::Ptr stun;
    ExternalService::Ptr turnUdp;
    ExternalService::Ptr turnTcp;

    // A later entry of a kind replaces an earlier one.
    static AnnouncedServers pick(const ExternalServiceList &services);
};

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
