#pragma once

#include "optionstab.h"

#include <QtCore/QPointer>

class OptMsgCommonUI;

// The "Common" tab of Messages: settings shared by every message window, and how chats
// are gathered into tabbed windows.
class OptionsTabMsgCommon : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabMsgCommon(QObject *parent);
    ~OptionsTabMsgCommon() override;

    QWidget *widget() override;

public slots:
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptMsgCommonUI> w;
};
