#pragma once

#include "optionsettings.h"

#include <QtCore/QStringList>

// How a chat window is laid out and looks.
class ChatWindowSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit ChatWindowSettings(OptionsTree *options, QObject *parent = nullptr);

    // As QFont::toString() writes it.
    QString font() const;
    // Percent; the window keeps at least ten.
    int opacity() const;
    QString styleSheet() const;
    // The log above the editor, kept across sessions.
    int logHeight() const;
    void setLogHeight(int height);
    int editHeight() const;
    void setEditHeight(int height);
    // Small windows leave out the account, the avatar, the counter and the buttons.
    bool smallWindows() const;
    // The chat tool bar of the tool bar options, shown in place of the window's own buttons.
    bool chatToolbarShown() const;
    QStringList chatToolbarActions() const;
    bool multipleTabRows() const;
    bool offersEmoticons() const;
    bool hidesSendButton() const;
    bool showsCharacterCount() const;
    bool showsAvatar() const;
    int avatarSize() const;
    // A contact without an avatar shows the built-in one.
    bool usesDefaultAvatar() const;
    // The encryption entries need the OpenPGP plug-in loaded.
    bool loadsPgpPlugin() const;
    // Encryption starts on for a contact with a key.
    bool pgpAlwaysEnabled() const;
};
