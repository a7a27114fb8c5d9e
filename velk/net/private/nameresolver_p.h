#pragma once

#include "nameresolver.h"

namespace XMPP {

// The registration of a running query; exists only while the query runs.
class NameResolver::Private {
public:
    NameResolver *resolver = nullptr;
    int type = 0;
    bool longLived = false;
    int id = -1;
};

} // namespace XMPP
