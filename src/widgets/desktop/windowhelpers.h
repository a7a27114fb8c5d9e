#pragma once

#include "appcaption.h"

#include <initializer_list>

class QMenu;
class QWidget;

// Raises and activates the widget's top-level window, restoring it when minimised.
void bringWindowToFront(QWidget *widget);
void closeChildDialogs(QWidget *widget);
// Clears the menu and deletes its submenus, which clear() leaves behind.
void clearMenu(QMenu *menu);
// Puts the new widget where the old one sits in its box layout and deletes the old one.
void replaceWidgetInLayout(QWidget *oldWidget, QWidget *newWidget);
// Tab goes from each widget to the next, in the order given.
void setTabOrderChain(std::initializer_list<QWidget *> widgets);
