#pragma once

#include "iconwidget.h"

// The profile dialogs' buttons: a text with an icon of the iconset beside it.
inline IconButton *profileIconButton(const QString &text, const QString &icon, const char *objectName, QWidget *parent)
{
    auto *button = new IconButton(parent);
    button->setObjectName(QLatin1String(objectName));
    button->setText(text);
    button->setKivIcon(icon);
    button->setTextVisible(true);
    return button;
}
