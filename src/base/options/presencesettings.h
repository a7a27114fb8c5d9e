#pragma once

#include "optionsettings.h"

// What an account tells of itself beside its status, and how it shows the presence
// changes of its contacts.
class PresenceSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit PresenceSettings(OptionsTree *options, QObject *parent = nullptr);

    // Presences carry the entity capabilities.
    bool sendsCapabilities() const;
    // The tune the user plays is published.
    bool publishesTunes() const;
    // A contact's icon blinks as its status changes.
    bool animatesStatusChanges() const;
    // Passive popups announce a contact coming online, other changes, going offline.
    bool announcesOnline() const;
    bool announcesOtherChanges() const;
    bool announcesOffline() const;
};
