#pragma once

#include "optionsettings.h"

#include <QtCore/QStringList>

// What a room's window writes into its log, and how a message there alerts.
class RoomLogSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit RoomLogSettings(OptionsTree *options, QObject *parent = nullptr);

    // A room made by joining takes the server's configuration as it is...
    bool acceptsDefaultConfiguration() const;
    // ...or else opens its configuration form.
    bool configuresNewRooms() const;

    bool showsRoleChanges() const;
    bool showsStatusChanges() const;
    bool showsStatusPriority() const;
    bool showsJoins() const;
    // The joins the room reports while the window joins it.
    bool showsInitialJoins() const;
    // Kicks for a technical reason (a gone connection) are shown as such.
    bool showsTechnicalKicks() const;

    // Messages with the own nick or a highlight word alert.
    bool usesHighlighting() const;
    QStringList highlightWords() const;
    // Every message plays the sound, not only highlighted ones.
    bool soundsEveryMessage() const;
    bool usesEmoticons() const;
    bool rendersHtml() const;
    bool flashesWindows() const;
};
