#pragma once

#include <QtCore/QList>

namespace XMPP {

class VelkNetProvider;

// Registers a routine that deletes one of the library's process-wide singletons.
// Routines run when the application object is destroyed, the most recently
// registered first, and always before any network provider is deleted.
// Safe to call from any thread.
void addNetCleanupRoutine(void (*routine)());

// The network providers in priority order (front = highest). Safe to call from any thread.
QList<VelkNetProvider *> netProviders();

} // namespace XMPP
