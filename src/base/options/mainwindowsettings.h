#pragma once

#include "optionsettings.h"

#include <QtCore/QByteArray>

// How the main window (the contact list's window) looks and behaves.
class MainWindowSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit MainWindowSettings(OptionsTree *options, QObject *parent = nullptr);

    // Chats and rooms share tabbed windows by the grouping; with "A" in it they are
    // tabs of the main window itself.
    bool usesTabs() const;
    QString tabGrouping() const;
    // The widths of the contact list and of the chat tabs beside it, kept across sessions.
    int rosterWidth() const;
    void setRosterWidth(int width);
    int tabAreaWidth() const;
    void setTabAreaWidth(int width);
    bool rosterOnLeft() const;
    QByteArray toolbarsState() const;
    void setToolbarsState(const QByteArray &state);

    bool showsAvatarFrame() const;
    // The avatar frame's picture: its size, the radius of its corners (0 square) and
    // the margin around the frame.
    int defaultAvatarSize() const;
    int avatarRadius() const;
    int avatarFrameMargin() const;
    // The font of the avatar frame's texts, as QFont::toString() writes it.
    QString contactListFont() const;
    // The frame's tune button shows whether the tune played is published.
    bool publishesTunes() const;
    bool showsMenuBar() const;
    bool flashesWindows() const;
    bool alwaysOnTop() const;
    bool usesTrayIcon() const;
    // With a tray icon, the window is a tool window without a task-bar entry.
    bool isToolWindow() const;
    // Percent, at least ten of which the window keeps.
    int opacity() const;
    QString styleSheet() const;
    // The status button blinks while connecting.
    bool animatesAlerts() const;
    // Seconds without the pointer before the window hides; 0 never.
    int autoHideInterval() const;
    // The tray icon raises the window when it is behind others; a click while it is in
    // front hides it.
    bool raisesInactive() const;
    bool trayNeedsDoubleClick() const;
    bool quitsOnClose() const;
    // The options menu offers a new message and a change of profile.
    bool offersMessages() const;
    bool offersProfileChange() const;
};
