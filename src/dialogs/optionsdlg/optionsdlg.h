#pragma once

#include "optionsdlgbase.h"

class OAH_PluginOptionsTab;

// The preferences window: every option page of the program in a fixed order, with the
// pages loaded plug-ins add. The controller keeps at most one.
class OptionsDlg : public OptionsDlgBase {
    Q_OBJECT

public:
    OptionsDlg(OptionsDlgHost *controller, QWidget *parent = nullptr);
    ~OptionsDlg() override;

    void addPluginTab(OAH_PluginOptionsTab *page);

public slots:
    void saveDialogSize();

private:
    void removePluginTab(OAH_PluginOptionsTab *page);
};
