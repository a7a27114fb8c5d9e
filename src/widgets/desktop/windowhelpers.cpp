/*
 * Raises windows, closes dialogs, empties menus, swaps widgets in layouts and chains the tab
 * order. The helpers keep no state and stand alone, except that replaceWidgetInLayout relies on
 * layoutHolding.
 */
#include "windowhelpers.h"

#include <QtGui/QGuiApplication>
#include <QtWidgets/QBoxLayout>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace {

// Searches nested layouts depth first and returns the one that holds the widget directly, or null.
QLayout *layoutHolding(QLayout *layout, const QWidget *widget)
{
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (QLayout *inner = item->layout()) {
            if (QLayout *found = layoutHolding(inner, widget))
                return found;
        } else if (item->widget() == widget) {
            return layout;
        }
    }
    return nullptr;
}

} // namespace

void bringWindowToFront(QWidget *widget)
{
    if (!widget)
        return;
    QWidget *window = widget->window();
    // Wayland refuses to raise a window of an inactive program; toggling stay-on-top gets it seen.
    if (QGuiApplication::platformName() == QLatin1String("wayland")
        && (QGuiApplication::applicationState() & Qt::ApplicationInactive)) {
        // setWindowFlags() hides the window, so one of the show calls below has to follow.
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

void closeChildDialogs(QWidget *widget)
{
    // Dialogs deeper down are not reached, and one that refuses to close stays open.
    const QList<QWidget *> children = widget->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *child : children) {
        if (child->inherits("QDialog"))
            child->close();
    }
}

void clearMenu(QMenu *menu)
{
    menu->clear();
    // Submenus with another parent are left alone; deeper ones go with their parent menu.
    const QList<QMenu *> submenus = menu->findChildren<QMenu *>(QString(), Qt::FindDirectChildrenOnly);
    qDeleteAll(submenus);
}

void replaceWidgetInLayout(QWidget *oldWidget, QWidget *newWidget)
{
    if (!oldWidget || !oldWidget->parentWidget() || !oldWidget->parentWidget()->layout())
        return;
    auto *box = qobject_cast<QBoxLayout *>(layoutHolding(oldWidget->parentWidget()->layout(), oldWidget));
    // In any other kind of layout nothing happens, and the new widget stays with the caller.
    if (!box)
        return;
    // Inserted behind the old widget while its index is still known: with the old one at 2 the new
    // one enters at 3 and moves up to 2 on the deletion.
    box->insertWidget(box->indexOf(oldWidget) + 1, newWidget);
    delete oldWidget;
}

// For a, b and c this links a to b, then b to c; fewer than two widgets change nothing.
void setTabOrderChain(std::initializer_list<QWidget *> widgets)
{
    QWidget *previous = nullptr;
    for (QWidget *widget : widgets) {
        if (previous)
            QWidget::setTabOrder(previous, widget);
        previous = widget;
    }
}
