#include "iceservers.h"

namespace XMPP {
namespace Jingle {
namespace ICE {

AnnouncedServers AnnouncedServers::pick(const ExternalServiceList &services)
{
    AnnouncedServers out;
    for (const ExternalService::Ptr &s : services) {
        if (s->type == QLatin1String("stun") && (s->transport.isEmpty() || s->transport == QLatin1String("udp")))
            out.stun = s;
        else if (s->type == QLatin1String("turn") && s->transport == QLatin1String("tcp"))
            out.turnTcp = s;
        else if (s->type == QLatin1String("turn"))
            out.turnUdp = s;
    }
    return out;
}

} // namespace ICE
} // namespace Jingle
} // namespace XMPP
