#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptEventsUI;

// The "Events" entry: which incoming events open their windows by themselves and when,
// raising the contact list, dropping strangers' events, granting authorisations and the
// main window's event icon.
class OptionsTabEvents : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabEvents(QObject *parent);
    ~OptionsTabEvents() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptEventsUI> w;
    OptionWidgetTable table;
};
