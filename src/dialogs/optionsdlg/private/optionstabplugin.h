#pragma once

#include "optionstab.h"

// The one page of a plug-in's settings window: the widget the plug-in offers for its
// options, filled and stored by the plug-in itself.
class OptionsTabPlugin : public OptionsTab {
    Q_OBJECT

public:
    OptionsTabPlugin(const QString &shortName, QObject *parent);

    QWidget *widget() override;
    void applyOptions() override;
    void restoreOptions() override;

private:
    QString shortName_;
};
