#pragma once

#include "metaoptionstab.h"

// The "Status" entry, which groups the status presets, automatic status and tune pages
// as tabs.
class OptionsTabStatus : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabStatus(QObject *parent);

    void setData(OptionsDlgHost *controller, QWidget *parentDialog) override;
};
