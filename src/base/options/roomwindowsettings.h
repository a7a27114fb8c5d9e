#pragma once

#include "optionsettings.h"

#include <QtCore/QStringList>

// How a room's window is laid out and looks.
class RoomWindowSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit RoomWindowSettings(OptionsTree *options, QObject *parent = nullptr);

    bool usesTabs() const;
    bool multipleTabRows() const;
    // A window closed by the user hides instead of leaving the room.
    bool hidesWhenClosing() const;

    // The splitter sizes, kept across sessions: the log beside the occupant list, and
    // the log above the editor (shared with the chat windows).
    int logWidth() const;
    void setLogWidth(int width);
    int occupantListWidth() const;
    void setOccupantListWidth(int width);
    int logHeight() const;
    void setLogHeight(int height);
    int editHeight() const;
    void setEditHeight(int height);
    bool occupantListOnLeft() const;
    bool occupantScrollBarHidden() const;

    QString styleSheet() const;
    // Fonts as QFont::toString() writes them.
    QString chatFont() const;
    QString contactListFont() const;
    // The chat tool bar of the tool bar options, shown in place of the window's own buttons.
    bool chatToolbarShown() const;
    QStringList chatToolbarActions() const;
    bool offersEmoticons() const;
    bool hidesSendButton() const;
    // Percent; the window keeps at least ten.
    int opacity() const;
    bool showsAvatar() const;
    int avatarSize() const;
    // Small windows show no account label.
    bool smallWindows() const;
    // The reasons kept for kicks and bans, offered in the occupant menu.
    QStringList reasons() const;
};
