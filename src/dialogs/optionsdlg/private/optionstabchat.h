#pragma once

#include "optionstab.h"
#include "optionwidgettable.h"

#include <QtCore/QPointer>

class OptChatUI;
class QButtonGroup;

// The "Chat" tab of Messages: how one-to-one chat windows send, alert and open.
class OptionsTabChat : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabChat(QObject *parent);
    ~OptionsTabChat() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptChatUI> w;
    OptionWidgetTable table;
    QButtonGroup *defaultActionGroup = nullptr;
};
