#pragma once

#include "optionsettings.h"

// When OpenPGP is used without being asked for.
class PgpSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit PgpSettings(OptionsTree *options, QObject *parent = nullptr);

    // New chats start encrypted where a key is known.
    bool enabledByDefault() const;
    // The key that signed a contact's presence is offered as the contact's key.
    bool assignsKeysAutomatically() const;
};
