#pragma once

class GroupChatWindow;

// What the room entries of the contact menus do to a room's window.
namespace RoomWindowActions {

// Out of sight: its tab goes, or the window hides.
void hide(GroupChatWindow *room);
// Back in its tab window, or shown, and in front.
void show(GroupChatWindow *room);
// Closed, which leaves the room.
void leave(GroupChatWindow *room);

} // namespace RoomWindowActions
