#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptRosterMainUI;

// The "Roster" tab of the Roster entry: how the contact list window behaves, which icons
// its rows show and how avatars are drawn there.
class OptionsTabRosterMain : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabRosterMain(QObject *parent);
    ~OptionsTabRosterMain() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptRosterMainUI> w;
    OptionWidgetTable table;
};
