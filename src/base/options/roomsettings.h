#pragma once

#include "optionsettings.h"

// How an account joins and leaves rooms.
class RoomSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit RoomSettings(OptionsTree *options, QObject *parent = nullptr);

    // The history a join asks for; -1 leaves each limit to the room.
    int contextMaxChars() const;
    int contextMaxStanzas() const;
    int contextSeconds() const;
    // Rooms joined by themselves open no window.
    bool hiddenOnAutoJoin() const;
    QString leaveStatusMessage() const;
    // Bookmarked rooms marked so are joined after login.
    bool joinsBookmarks() const;
};
