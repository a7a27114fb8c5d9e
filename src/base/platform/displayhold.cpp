/*
 * Tries to connect to the X display until it answers or the patience runs out, then keeps the
 * connection until release or destruction. Running out of time raises no error; isHeld tells
 * whether a connection was made.
 */
#include "displayhold.h"

#include "x11display.h"

#include <QtCore/QDeadlineTimer>
#include <QtCore/QLoggingCategory>

#include <xcb/xcb.h>

#include <time.h>

Q_LOGGING_CATEGORY(lcDisplay, "kivora.display")

namespace {

void pause(int ms)
{
    struct timespec wait {
        ms / 1000, long(ms % 1000) * 1000000L
    };
    // An interrupted sleep leaves the remaining time in wait, so the next round sleeps only the
    // rest.
    while (::nanosleep(&wait, &wait) != 0) { }
}

} // namespace

bool DisplayHold::x11Expected()
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (!platform.isEmpty())
        return platform.startsWith(QLatin1String("xcb"));
    // Left to itself, the toolkit takes Wayland in a Wayland session.
    return qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")
        && qEnvironmentVariable("XDG_SESSION_TYPE") != QLatin1String("wayland");
}

DisplayHold::DisplayHold()
{
    if (!x11Expected())
        return;
    const QDeadlineTimer deadline(patienceMs);
    int nap = 25;
    for (bool first = true;; first = false) {
        const X11Display display = connectToX11Display(QString());
        if (!xcb_connection_has_error(display.connection)) {
            connection_ = display.connection;
            return;
        }
        // Even a connection that failed has to be freed this way.
        xcb_disconnect(display.connection);
        if (deadline.hasExpired())
            return;
        if (first)
            qCInfo(lcDisplay, "display %s does not answer yet; trying again", qgetenv("DISPLAY").constData());
        // The naps run 25, 50, 100, 200, then 250 ms, cut to the time left, so a last attempt
        // follows at the deadline.
        pause(int(qMin<qint64>(nap, deadline.remainingTime())));
        nap = qMin(nap * 2, 250);
    }
}

DisplayHold::~DisplayHold()
{
    release();
}

void DisplayHold::release()
{
    if (connection_)
        xcb_disconnect(connection_);
    connection_ = nullptr;
}
