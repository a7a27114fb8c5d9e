#pragma once

#include "htmltextcontroller.h"

#include <QtWidgets/QMenu>

// The formatting menu: one checkable entry per character format, then "Reset".
class HTMLTextMenu : public QMenu {
    Q_OBJECT

public:
    explicit HTMLTextMenu(QWidget *parent = nullptr);

    void setCheckedFormats(const QList<HTMLTextController::Format> &formats);
};
