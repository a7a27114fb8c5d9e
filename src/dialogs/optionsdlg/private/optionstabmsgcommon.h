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
    bool stretchable() const override;

public slots:
    void setData(OptionsDlgHost *controller, QWidget *parentDialog) override;
    void applyOptions() override;
    void restoreOptions() override;

private:
    QPointer<OptMsgCommonUI> w;
    QPointer<QWidget> parentDialog_;
};
