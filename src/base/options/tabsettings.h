#pragma once

#include "optionsettings.h"

#include <QtGui/QColor>

// How chat and room windows share tabbed windows, and how those look and react.
class TabSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit TabSettings(OptionsTree *options, QObject *parent = nullptr);

    bool usesTabs() const;
    // Groups of window kind letters ("C" chats, "M" rooms, "A" all in one window)
    // separated by ':'; the kinds of a group share a tabbed window.
    QString grouping() const;
    // A room's tab closed by the user hides the room instead of leaving it.
    bool roomsHideWhenClosing() const;
    // A tab not in front may be closed with its button or the middle mouse button.
    bool closesInactiveTabs() const;
    // What a double click and a middle click on a tab do: "hide", "close", "detach" or nothing.
    QString doubleClickAction() const;
    QString middleButtonAction() const;
    bool multipleRows() const;
    // With several rows, the row of the current tab moves next to the pages.
    bool currentRowAtBottom() const;
    bool tabsAtBottom() const;
    // The tab menu and close button beside the tabs, a close button on each tab.
    bool showsTabButtons() const;
    bool showsCloseButtons() const;
    bool showsTabIcons() const;
    bool wheelScrollDisabled() const;
    bool usesTabShortcuts() const;

    // The tab text colours of a peer typing, unread messages and a peer gone inactive.
    QColor composingColor() const;
    QColor unreadColor() const;
    QColor inactiveColor() const;
    // The opacity of the windows in percent, and their style sheet.
    int windowOpacity() const;
    QString styleSheet() const;
};
