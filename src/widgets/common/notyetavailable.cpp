/*
 * Disables actions and widgets and puts the reason in their tooltips, recording the state as a
 * dynamic property on the object itself, so no separate list has to be kept. Code that toggles an
 * action which may be marked should go through setEnabled() here, since the toolkit's own call
 * ignores the mark.
 */
#include "notyetavailable.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QVariant>
#include <QtGui/QAction>
#include <QtWidgets/QMenu>
#include <QtWidgets/QWidget>

namespace {

const char markProperty[] = "kivora-not-yet-available";

} // namespace

namespace NotYetAvailable {

QString text()
{
    return QCoreApplication::translate("NotYetAvailable", "Not available yet in this version of Kivora");
}

void mark(QAction *action)
{
    if (!action)
        return;
    action->setProperty(markProperty, true);
    action->setEnabled(false);
    action->setToolTip(text());
    action->setStatusTip(text());
}

void mark(QWidget *widget)
{
    if (!widget)
        return;
    widget->setProperty(markProperty, true);
    widget->setEnabled(false);
    widget->setToolTip(text());
}

void unmark(QAction *action, const QString &toolTip)
{
    if (!action)
        return;
    action->setProperty(markProperty, false);
    action->setEnabled(true);
    action->setToolTip(toolTip);
    action->setStatusTip(toolTip);
}

void unmark(QWidget *widget, const QString &toolTip)
{
    if (!widget)
        return;
    widget->setProperty(markProperty, false);
    widget->setEnabled(true);
    widget->setToolTip(toolTip);
}

bool isMarked(const QAction *action)
{
    // An action that was never marked has no such property, and the invalid value converts to
    // false.
    return action && action->property(markProperty).toBool();
}

void setEnabled(QAction *action, bool enabled)
{
    // A marked action stays disabled even when true is passed; unmark() has to come first.
    if (action)
        action->setEnabled(enabled && !isMarked(action));
}

void showReasons(QMenu *menu)
{
    if (menu)
        menu->setToolTipsVisible(true);
}

} // namespace NotYetAvailable
