// GLib first and alone: its headers use "signals" as a name, which Qt defines away.
#include <gio/gio.h>

#include "sessionbusclose.h"

namespace KivoraTest {

void keepProcessWhenSessionBusCloses()
{
    if (GDBusConnection *connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        g_dbus_connection_set_exit_on_close(connection, FALSE);
        g_object_unref(connection);
    }
}

} // namespace KivoraTest
