#pragma once

// What a room asks of the window that shows it.
class RoomView {
public:
    virtual ~RoomView() = default;

    // Whether the user has the room in sight now: its messages then go unread and
    // unannounced.
    virtual bool showsRoomInSight() = 0;
};
