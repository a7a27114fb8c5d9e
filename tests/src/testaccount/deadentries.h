#pragma once

#include "notyetavailable.h"

#include <QtGui/QAction>
#include <QtWidgets/QMenu>

namespace KivoraTest {

// The entries of a menu, its submenus included, that would do nothing when chosen: each
// entry must run something, open a submenu, or be marked as not available yet.
inline QStringList deadEntries(const QList<QAction *> &actions)
{
    // What the entry's signals reach; QObject keeps it to its own family, whose member
    // may be named through a pointer to it.
    struct Receivers : QObject {
        static int of(const QAction *action, const char *signal)
        {
            int (QObject::*receivers)(const char *) const = &Receivers::receivers;
            return (action->*receivers)(signal);
        }
    };
    QStringList dead;
    for (QAction *action : actions) {
        if (action->isSeparator() || NotYetAvailable::isMarked(action))
            continue;
        if (QMenu *menu = action->menu()) {
            dead += deadEntries(menu->actions());
            continue;
        }
        if (Receivers::of(action, SIGNAL(triggered(bool))) + Receivers::of(action, SIGNAL(toggled(bool))) == 0)
            dead.append(action->objectName().isEmpty() ? action->text() : action->objectName());
    }
    return dead;
}

} // namespace KivoraTest
