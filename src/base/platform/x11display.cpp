/*
 * Opens an X connection and finds the root window of the screen the display name selects; after an
 * error the failed connection is still returned, for the caller to check.
 */
#include "x11display.h"

X11Display connectToX11Display(const QString &displayName)
{
    X11Display display;
    const QByteArray name = displayName.toLocal8Bit();
    int screenNumber = 0;
    display.connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (xcb_connection_has_error(display.connection))
        return display;
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(display.connection));
    // Screen 1 takes one step along the list.
    for (int i = 0; i < screenNumber && screens.rem; ++i)
        xcb_screen_next(&screens);
    if (screens.rem)
        display.root = screens.data->root;
    return display;
}
