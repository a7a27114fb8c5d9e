#pragma once

#include "optionstab.h"

#include <QtCore/QPointer>

// The Advanced entry: the whole option tree in the raw editor, which writes at once.
class OptionsTabTree : public OptionsTab {
    Q_OBJECT

public:
    explicit OptionsTabTree(QObject *parent);

    QWidget *widget() override;

private:
    QPointer<QWidget> widget_;
};
