#pragma once

#include <QtCore/QList>
#include <QtCore/QMutex>

#include "providerregistry_p.h"

namespace XMPP {

// The network library's process-wide state: the clean-up list, and the
// provider registry once providers exist. Exactly one instance or none.
class NetGlobal {
public:
    QMutex mutex;
    ProviderRegistry registry;
    QList<void (*)()> cleanupRoutines; // front runs first at teardown

    // Creates the state on first use; every public operation of the shared state starts here.
    static NetGlobal *ensure();
    static NetGlobal *instance();
};

// Runs the clean-up routines and frees the state. The application object calls it
// from its destructor; after it, the next use creates a fresh state.
void teardownNetGlobal();

} // namespace XMPP
