#pragma once

#include <QtCore/QString>

#include <xcb/xcb.h>

// An xcb connection of its own to a display and the root window of the screen it names.
struct X11Display {
    // Never null, even when connecting failed; the caller disconnects it.
    xcb_connection_t *connection = nullptr;
    // None (0) where the connection failed or the screen is missing.
    xcb_window_t root = 0;
};

// Connects to the given display (empty: $DISPLAY).
X11Display connectToX11Display(const QString &displayName);
