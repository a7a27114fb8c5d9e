#pragma once

#include "servicelocalpublisher.h"

namespace XMPP {

// The publisher's registration with the name manager; lives as long as the publisher.
class ServiceLocalPublisher::Private {
public:
    ServiceLocalPublisher *publisher = nullptr;
    bool active = false; // registered with the manager under id
    int id = 0;
};

} // namespace XMPP
