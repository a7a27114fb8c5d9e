#pragma once

#include "chatsettings.h"
#include "optionsettings.h"

#include <QtGui/QFont>

// The passive popups' options: whether they show, when they stay away, what they hold.
class PopupSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit PopupSettings(OptionsTree *options, QObject *parent = nullptr);

    bool enabled() const;
    bool suppressWhileDnd() const;
    bool suppressWhileAway() const;
    // The name of the chosen back-end.
    QString notifierType() const;
    // The text of a message is shown in its popup.
    bool showMessage() const;
    // No popup for a file offer: its dialog opens by itself.
    bool fileOffersOpenByThemselves() const;
    // Every message of a room out of sight pops up, not only those that name the user.
    bool everyRoomMessage() const;
    // Lengths in characters; a negative one does not cut.
    int maximumTextLength() const;
    int maximumJidLength() const;
    int maximumStatusLength() const;
    int avatarSize() const;
    QFont font() const;
    // How the texts of messages and statuses are shown, as in the chats.
    const ChatSettings *chat() const;

private:
    ChatSettings chat_;
};
