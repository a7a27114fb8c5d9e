#include "idletimesource.h"

#include "x11display.h"

#include <QtCore/QLoggingCategory>
#include <QtGui/QGuiApplication>

#include <xcb/screensaver.h>
#include <xcb/xcb.h>

#include <cstdlib>

Q_LOGGING_CATEGORY(lcIdle, "kivora.platform.idle")

struct X11IdleTimeSource::Private {
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = 0;
    bool valid = false;
};

X11IdleTimeSource::X11IdleTimeSource(const QString &displayName)
    : d(new Private)
{
    const X11Display display = connectToX11Display(displayName);
    d->connection = display.connection;
    if (!display.root)
        return;
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(d->connection, &xcb_screensaver_id);
    if (!extension || !extension->present)
        return;
    d->root = display.root;
    d->valid = true;
}

X11IdleTimeSource::~X11IdleTimeSource()
{
    xcb_disconnect(d->connection);
}

bool X11IdleTimeSource::isValid() const
{
    return d->valid;
}

qint64 X11IdleTimeSource::idleMilliseconds()
{
    if (!d->valid)
        return -1;
    xcb_screensaver_query_info_reply_t *reply
        = xcb_screensaver_query_info_reply(d->connection, xcb_screensaver_query_info(d->connection, d->root), nullptr);
    if (!reply)
        return -1;
    const qint64 idle = reply->ms_since_user_input;
    std::free(reply);
    return idle;
}

std::shared_ptr<IdleTimeSource> IdleTimeSource::system()
{
    static std::weak_ptr<IdleTimeSource> shared;
    if (std::shared_ptr<IdleTimeSource> source = shared.lock())
        return source;
    if (QGuiApplication::platformName() == QLatin1String("xcb")) {
        auto source = std::make_shared<X11IdleTimeSource>();
        if (source->isValid()) {
            shared = source;
            return source;
        }
    }
    static bool logged = false;
    if (!logged) {
        logged = true;
        qCDebug(lcIdle) << "no system idle time on platform" << QGuiApplication::platformName()
                        << "- idleness follows the mouse cursor";
    }
    return nullptr;
}
