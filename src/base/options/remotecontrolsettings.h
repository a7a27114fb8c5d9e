#pragma once

#include "optionsettings.h"

// What the user's other clients may see and change of this one through its commands.
class RemoteControlSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit RemoteControlSettings(OptionsTree *options, QObject *parent = nullptr);

    // The commands are offered at all.
    bool enabled() const;
    // The status types the status command offers beside the usual ones.
    bool offersFreeForChat() const;
    bool offersExtendedAway() const;
    bool offersInvisible() const;
    // The options the options command shows and sets.
    bool playsSounds() const;
    bool goesOfflineWhenIdle() const;
    void setGoesOfflineWhenIdle(bool on);
    bool authorizesContacts() const;
    void setAuthorizesContacts(bool on);
    bool opensNewMessages() const;
    void setOpensNewMessages(bool on);
};
