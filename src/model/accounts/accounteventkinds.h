#pragma once

// How an account's events come to be handled and the sounds and popups that announce
// them. The account takes these in as its own (KivAccount::ActivateByUser, ...); its
// parts name them here without needing the whole account.
struct AccountEventKinds {
    // How an event comes to be handled.
    enum ActivationType { ActivateByUser = 0, ActivatePassive = 1, ActivateIncoming = 2, ActivateFromQueueFile = 3 };
    // Sound kinds of playSound().
    enum SoundKind {
        SoundIncomingMessage = 0,
        SoundNewChat = 1,
        SoundChatMessage = 2,
        SoundGroupChatMessage = 3,
        SoundHeadline = 4,
        SoundSystemMessage = 5,
        SoundContactOnline = 6,
        SoundContactOffline = 7,
        SoundOutgoingChat = 8,
        SoundIncomingFileTransfer = 9,
        SoundCompletedFileTransfer = 10,
    };
    // Popup kinds of popupRequested() for events.
    enum EventPopupKind {
        PopupMessage = 4,
        PopupComposing = 5,
        PopupChat = 6,
        PopupHeadline = 7,
        PopupFile = 8,
        PopupCall = 9
    };
};
