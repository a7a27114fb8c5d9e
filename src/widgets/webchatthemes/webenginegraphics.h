#pragma once

// The GL context the web engine shares with the widgets. The engine makes one as the
// application starts, which loads the system's GL driver (with software rendering, a
// large part of the program's memory) long before any web page shows; the program holds
// the engine's place with a context that is made only for the first web view.
namespace WebEngineGraphics {

// Before the application object exists: a context that is not made yet stands as the
// shared one, so the engine leaves the making to ensureShareContext().
void reserveShareContext();
// Makes the shared context unless it is made already; called before the engine starts.
// False when the context cannot be made (the engine then draws without the GPU).
bool ensureShareContext();
// Whether the shared context is made.
bool shareContextReady();

} // namespace WebEngineGraphics
