#pragma once

#include <QtCore/QString>

struct xcb_connection_t;

// A connection of the program's own to the X display, made before the toolkit opens its
// one and held until it has. An X server resets when its last client leaves and drops a
// connection that comes meanwhile (another program polling a bare display does this all
// the time), and the toolkit gives up at its first failure. The hold tries again for a few
// seconds, and once it is in, the server has a client while the toolkit connects, so it
// cannot be resetting then.
class DisplayHold {
public:
    // Connects only where the toolkit is to use X11: $DISPLAY set, and no other platform
    // asked for or given by a Wayland session.
    DisplayHold();
    ~DisplayHold();
    DisplayHold(const DisplayHold &) = delete;
    DisplayHold &operator=(const DisplayHold &) = delete;

    static bool x11Expected();
    bool isHeld() const { return connection_ != nullptr; }
    void release();

    // How long a start waits for a display that does not answer.
    static constexpr int patienceMs = 4000;

private:
    xcb_connection_t *connection_ = nullptr;
};
