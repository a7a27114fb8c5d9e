#include "sessionbusguard.h"

// GLib's headers use "signals" as a name, so no Qt header comes into this file.
#include <gio/gio.h>

void keepRunningWhenSessionBusCloses()
{
    GDBusConnection *bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    // The reference is kept: GLib holds its shared connection weakly, and a new one would
    // end the process on close again.
    g_dbus_connection_set_exit_on_close(bus, FALSE);
}
