/*
 * Drives a QSystemTrayIcon from an icon that may have several frames. setIcon makes a private
 * copy, or an alert built from the icon, and each pixmapChanged from it leads to animate, which
 * paints the current frame through the pixmap cache. Activations of the tray turn into clicked and
 * doubleClicked with a button number, and a tooltip event becomes the doToolTip signal.
 */
#include "kivtrayicon.h"

#include "alerticon.h"
#include "kivicon.h"
#include "systeminfo.h"

#include <QtGui/QHelpEvent>
#include <QtGui/QPixmapCache>
#include <QtWidgets/QMenu>

KivTrayIcon::KivTrayIcon(const QString &toolTip, QMenu *menu, QObject *parent)
    : QObject(parent)
    , tray_(new QSystemTrayIcon(this))
{
    tray_->setToolTip(toolTip);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, &KivTrayIcon::trayicon_activated);
    tray_->installEventFilter(this);
}

KivTrayIcon::~KivTrayIcon()
{
    // tray_ goes before the icon and is set to null, which animate checks.
    delete tray_;
    tray_ = nullptr;
    dropOwnIcon();
}

void KivTrayIcon::setContextMenu(QMenu *menu)
{
    tray_->setContextMenu(menu);
}

void KivTrayIcon::setToolTip(const QString &text)
{
    tray_->setToolTip(text);
}

QString KivTrayIcon::toolTip() const
{
    return tray_->toolTip();
}

void KivTrayIcon::dropOwnIcon()
{
    // Disconnecting comes first, so that stopping or deleting the icon can no longer reach
    // animate.
    if (!icon_)
        return;
    disconnect(icon_, nullptr, this, nullptr);
    icon_->stop();
    delete icon_;
    icon_ = nullptr;
}

void KivTrayIcon::setIcon(const KivIcon *icon, bool alert)
{
    dropOwnIcon();
    // The caller's icon is only remembered, for currentIcon and for the cache key; it is never
    // deleted here.
    realIcon_ = icon;
    // A null icon is not an alert, even when one is asked for.
    alerting_ = alert && icon;
    if (icon) {
        icon_ = alert ? new AlertIcon(icon) : icon->copy();
        connect(icon_, &KivIcon::pixmapChanged, this, &KivTrayIcon::animate);
        // The events and the connection make their own sounds; the tray only shows them.
        icon_->activated(false);
    } else {
        icon_ = new KivIcon;
    }
    animate();
}

void KivTrayIcon::setAlert(const KivIcon *icon)
{
    setIcon(icon, true);
}

void KivTrayIcon::animate()
{
    if (!icon_ || !tray_)
        return;
    // Each frame of each icon is drawn once; the icon given and its name keep frames apart.
    const QString key
        = QStringLiteral("KivTray/%1/%2/%3").arg(icon_->frameNumber()).arg(quintptr(realIcon_)).arg(icon_->name());
    QPixmap pixmap;
    if (!QPixmapCache::find(key, &pixmap)) {
        pixmap = icon_->pixmap(tray_->geometry().size());
        QPixmapCache::insert(key, pixmap);
    }
    tray_->setIcon(QIcon(pixmap));
}

void KivTrayIcon::show()
{
    tray_->show();
}

void KivTrayIcon::hide()
{
    tray_->hide();
}

void KivTrayIcon::trayicon_activated(QSystemTrayIcon::ActivationReason reason)
{
    switch (reason) {
    case QSystemTrayIcon::Trigger:
        emit clicked(QPoint(), 1);
        break;
    case QSystemTrayIcon::MiddleClick:
        emit clicked(QPoint(), 4);
        break;
    case QSystemTrayIcon::Context:
        // Plasma's tray shows the menu itself; its context request stands for the middle button.
        if (isPlasmaSession())
            emit clicked(QPoint(), 4);
        break;
    case QSystemTrayIcon::DoubleClick:
        emit doubleClicked(QPoint());
        break;
    default:
        break;
    }
}

bool KivTrayIcon::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == tray_ && event->type() == QEvent::ToolTip) {
        emit doToolTip(this, static_cast<QHelpEvent *>(event)->globalPos());
        // Returning true keeps the tray from handling the event too, so only the receiver of
        // doToolTip decides what is shown.
        return true;
    }
    return QObject::eventFilter(watched, event);
}
