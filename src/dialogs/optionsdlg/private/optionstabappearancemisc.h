#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptAppearanceMiscUI;

// The "Misc." tab of the Appearance page: the style of the contact list's group headings
// and the opacity of the contact list and of the chat windows.
class OptionsTabAppearanceMisc : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabAppearanceMisc(QObject *parent);
    ~OptionsTabAppearanceMisc() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptAppearanceMiscUI> w;
    OptionWidgetTable table;
};
