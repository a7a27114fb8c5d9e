#pragma once

#include "metaoptionstab.h"

// The "Roster" entry, which only groups the contact list and occupant list pages as tabs.
class OptionsTabRoster : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabRoster(QObject *parent);
};
