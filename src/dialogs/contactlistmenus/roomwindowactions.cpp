/*
 * Hides, shows or closes a room's window, treating a widget that can live in a tab window
 * differently from a plain one; a null room is ignored.
 */
#include "roomwindowactions.h"

#include "groupchatwindow.h"
#include "tabbablewidget.h"

namespace RoomWindowActions {

void hide(GroupChatWindow *room)
{
    if (!room)
        return;
    if (auto *tab = qobject_cast<TabbableWidget *>(room->widget())) {
        // Skips just an untabbed widget that is already hidden.
        if (tab->isTabbed() || !tab->isHidden())
            tab->hideTab();
    } else {
        room->widget()->hide();
    }
}

void show(GroupChatWindow *room)
{
    if (!room)
        return;
    if (auto *tab = qobject_cast<TabbableWidget *>(room->widget())) {
        tab->ensureTabbedCorrectly();
        tab->bringToFront(true);
    } else {
        room->widget()->show();
        room->widget()->raise();
    }
}

void leave(GroupChatWindow *room)
{
    if (room)
        room->widget()->close();
}

} // namespace RoomWindowActions
