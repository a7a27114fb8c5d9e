#pragma once

#include "optionsdlgbase.h"

// The settings window of one plug-in.
class PluginsOptionsDlg : public OptionsDlgBase {
    Q_OBJECT

public:
    PluginsOptionsDlg(const QString &shortName, OptionsDlgHost *controller, QWidget *parent);
    ~PluginsOptionsDlg() override;
};
