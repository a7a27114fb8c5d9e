#pragma once

#include <QtCore/QSize>
#include <QtCore/QString>

class Iconset;
class KivIcon;
class QPixmap;

// The process-wide directory through which the program finds icons by name: the first
// registered iconset that has the name wins.
class IconsetFactory {
public:
    static const KivIcon *iconPtr(const QString &name);
    static KivIcon icon(const QString &name);
    static QPixmap iconPixmap(const QString &name, const QSize &desiredSize = QSize());
    // Drops every registration. Iconsets held only by the factory go when control returns
    // to the event loop, so icon pointers taken in the running call stay valid until then.
    static void reset();

private:
    friend class Iconset;
    static void registerIconset(const Iconset &iconset);
    // Icon pointers taken in the running call stay valid until control returns to the
    // event loop, as after reset().
    static void unregisterIconset(const Iconset &iconset);
};
