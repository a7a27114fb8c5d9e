#pragma once

// Whose history an entry belongs to; the number is what the store keeps with the contact.
enum class HistoryContactType {
    // An ordinary contact, kept under its bare JID.
    RosterContact = 1,
    // A private chat with a room occupant, kept under the occupant's full JID.
    RoomOccupant = 2,
};
