#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptStatusAutoUI;

// The "Auto status and priority" tab of the Status entry: after how many idle minutes
// the status turns away, extended away or offline, with which message and priority,
// and the default priority of each status type.
class OptionsTabStatusAuto : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabStatusAuto(QObject *parent);
    ~OptionsTabStatusAuto() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptStatusAutoUI> w;
    OptionWidgetTable table;
};
