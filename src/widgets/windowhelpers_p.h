#pragma once

#include <QtGui/QGuiApplication>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

// Private stand-ins for the common window and menu helpers of the tools library, used
// here until that library provides them.
namespace WindowHelpers {

// Raises and activates the widget's window, restoring it when minimised.
inline void bringWindowToFront(QWidget *widget)
{
    QWidget *window = widget->window();
    if (QGuiApplication::platformName() == QLatin1String("wayland")
        && (QGuiApplication::applicationState() & Qt::ApplicationInactive)) {
        window->setWindowFlags(window->windowFlags() | Qt::WindowStaysOnTopHint);
        window->setWindowFlags(window->windowFlags() & ~Qt::WindowStaysOnTopHint);
    }
    if (window->isMaximized())
        window->showMaximized();
    else
        window->showNormal();
    window->raise();
    window->activateWindow();
}

// Empties a menu and deletes its sub-menus, which clear() alone would leave behind.
inline void clearMenu(QMenu *menu)
{
    menu->clear();
    const QList<QMenu *> subMenus = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(subMenus);
}

} // namespace WindowHelpers
