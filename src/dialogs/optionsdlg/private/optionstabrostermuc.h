#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptRosterMucUI;

// The "Groupchat" tab of the Roster entry: the look of the occupant list of group chats.
class OptionsTabRosterMuc : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabRosterMuc(QObject *parent);
    ~OptionsTabRosterMuc() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptRosterMucUI> w;
    OptionWidgetTable table;
};
