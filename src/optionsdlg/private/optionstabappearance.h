#pragma once

#include "metaoptionstab.h"

#include <QtCore/QPointer>

// The "Icons" tab of the Appearance page, a container for the iconset pages. While it has
// none it shows a short note instead of an empty tab widget.
class OptionsTabIconset : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabIconset(QObject *parent);

    QWidget *widget() override;

private:
    QPointer<QWidget> note_;
};

// The "Appearance" entry: fonts and colours, icons and the look's other settings as tabs.
class OptionsTabAppearance : public MetaOptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabAppearance(QObject *parent);

public slots:
    void setData(OptionsDlgHost *controller, QWidget *parentDialog) override;
};
