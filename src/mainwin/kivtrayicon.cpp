/*
 * Wraps the system tray icon and turns its activations into click signals with a position. Status
 * icons and alerts share one slot, so the latest call decides both the picture and the alert flag.
 */
#include "kivtrayicon.h"

#include "kivicon.h"

#include <QtGui/QCursor>
#include <QtWidgets/QMenu>
#include <QtWidgets/QSystemTrayIcon>

KivTrayIcon::KivTrayIcon(const QString &name, QMenu *menu, QObject *parent)
    : QObject(parent)
    , tray_(new QSystemTrayIcon(this))
{
    tray_->setToolTip(name);
    tray_->setContextMenu(menu);
    connect(tray_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The activation signal carries no position, so the cursor's is used.
        const QPoint pos = QCursor::pos();
        if (reason == QSystemTrayIcon::Trigger)
            emit clicked(pos, 1);
        else if (reason == QSystemTrayIcon::MiddleClick)
            emit clicked(pos, 4);
        else if (reason == QSystemTrayIcon::DoubleClick)
            emit doubleClicked(pos);
    });
}

KivTrayIcon::~KivTrayIcon() = default;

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

// Only the pointer is kept, and currentIcon() hands it out again, so the caller keeps ownership
// and must keep the icon alive while it is set here.
void KivTrayIcon::setIcon(const KivIcon *icon)
{
    icon_ = icon;
    alerting_ = false;
    applyIcon();
}

void KivTrayIcon::setAlert(const KivIcon *icon)
{
    icon_ = icon;
    alerting_ = true;
    applyIcon();
}

void KivTrayIcon::applyIcon()
{
    // A null icon leaves the tray's last picture in place.
    if (icon_)
        tray_->setIcon(icon_->icon());
}

void KivTrayIcon::show()
{
    tray_->show();
}

void KivTrayIcon::hide()
{
    tray_->hide();
}
