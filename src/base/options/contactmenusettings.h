#pragma once

#include "optionsettings.h"

// What the contact list's context menus show.
class ContactMenuSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit ContactMenuSettings(OptionsTree *options, QObject *parent = nullptr);

    // The menus take the contact list's style sheet.
    QString styleSheet() const;
    // A bold title line names the item.
    bool showsTitles() const;
    // The roster is locked: contacts are neither renamed, regrouped nor removed.
    bool rosterLocked() const;
    bool offersActiveChats() const;
    bool offersCustomPicture() const;
    bool offersAccountAdmin() const;
};
