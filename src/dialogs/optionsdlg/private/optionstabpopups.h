#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptPopupsUI;
class PopupManager;

// The "Popups" entry: whether passive popups show and for which events, the back-end
// that draws them, where they stack, how much text and how large an avatar they carry,
// and how long each kind stays.
class OptionsTabPopups : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabPopups(QObject *parent);
    ~OptionsTabPopups() override;

    QWidget *widget() override;

public slots:
    void setData(OptionsDlgHost *controller, QWidget *parentDialog) override;
    void applyOptions() override;
    void restoreOptions() override;

private:
    void restoreDurations();
    void restoreTypes();

    QPointer<OptPopupsUI> w;
    OptionWidgetTable table;
    PopupManager *popups = nullptr;
};
