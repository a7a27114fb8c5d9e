#pragma once

#include "metaoptionstab.h"

// The "Messages" entry, which only groups the message pages as tabs.
class OptionsTabMessages : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabMessages(QObject *parent);
};
