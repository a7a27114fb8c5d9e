#pragma once

#include "optionsettings.h"

// What a contact's tooltip shows.
class ContactTipSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit ContactTipSettings(OptionsTree *options, QObject *parent = nullptr);

    bool showsPgp() const;
    bool showsAvatar() const;
    bool showsGeolocation() const;
    bool showsClientVersion() const;
    bool showsLastStatus() const;
    // How the status messages in it are formatted.
    bool usesEmoticons() const;
    bool legacyFormatting() const;
};
