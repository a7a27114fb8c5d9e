#pragma once

#include "metaoptionstab.h"

// The "Icons" tab of the Appearance page: the iconset pages as tabs.
class OptionsTabIconset : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabIconset(QObject *parent);
};

// The "Appearance" entry: fonts and colours, icons and the look's other settings as tabs.
class OptionsTabAppearance : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabAppearance(QObject *parent);

public slots:
    void setData(OptionsDlgHost *controller, QWidget *parentDialog) override;
};
