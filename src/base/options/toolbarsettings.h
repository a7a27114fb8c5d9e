#pragma once

#include <QtCore/QString>
#include <QtCore/QStringList>

// Describes one toolbar as the toolbar code keeps it in the options.
class ToolbarSettings {
public:
    ToolbarSettings();

    QString id;
    QString name;
    QStringList actions;
    int dockPosition = 2; // 2 is the top of the window, 3 the bottom
    bool visible = false;
    bool locked = false;
    bool newLine = true; // a toolbar break before the toolbar
};
