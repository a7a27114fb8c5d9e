#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptAdvancedUI;

// The "Misc." entry: chat states and receipts, remote control, contact-list clicks and
// animation, clipboard helpers, subjects, the own vCard, headlines and how incoming
// messages are shown.
class OptionsTabAdvanced : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabAdvanced(QObject *parent);
    ~OptionsTabAdvanced() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptAdvancedUI> w;
    OptionWidgetTable table;
};
