#pragma once

#include "optionsettings.h"

// Which parts of the account dialogs a profile shows: a locked-down setup hides those its
// users are not to change.
class AccountDialogSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit AccountDialogSettings(OptionsTree *options, QObject *parent = nullptr);

    // The profile has one account, whose name is never asked.
    bool singleAccount() const;
    bool showsPrivacy() const;
    bool showsProxy() const;
    bool showsManualHost() const;
    bool showsKeepAlive() const;
    bool showsStreamManagement() const;
    bool showsSecurity() const;
    bool showsResource() const;
    bool showsCustomAuthId() const;
    bool showsPriority() const;
    bool showsDataProxy() const;
};
