#pragma once

#include <QtCore/QString>

#include <sys/types.h>

// A D-Bus session bus for this run where the desktop gives none (a bare X display): without
// it, the first library to ask for the bus (the toolkit's accessibility bridge, the
// keychain) has one started by dbus-launch, which outlives the program for as long as the
// display lives. This one ends with the program, however the program ends: the kernel stops
// it when the program is gone, and the services it started end with their bus.
class FallbackSessionBus {
public:
    FallbackSessionBus() = default;
    FallbackSessionBus(const FallbackSessionBus &) = delete;
    FallbackSessionBus &operator=(const FallbackSessionBus &) = delete;

    // Whether the desktop gives a bus: an address in the environment or the user's bus in
    // the runtime folder.
    static bool desktopHasBus();
    // Where the desktop gives none on an X display, starts a bus and points
    // $DBUS_SESSION_BUS_ADDRESS at it for this process and what it starts. False, with the reason in *error, when a bus
    // was needed and could not be started.
    bool provide(QString *error);
    // The bus started here, 0 when none.
    pid_t processId() const { return pid_; }

private:
    pid_t pid_ = 0;
};
