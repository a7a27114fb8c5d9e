#pragma once

#include "soundkind.h"

// How an account's events come to be handled and the sounds and popups that announce
// them. The account takes these in as its own (KivAccount::ActivateByUser, ...); its
// parts name them here without needing the whole account.
struct AccountEventKinds {
    // How an event comes to be handled.
    enum ActivationType { ActivateByUser = 0, ActivatePassive = 1, ActivateIncoming = 2, ActivateFromQueueFile = 3 };
    // Sound kinds of playSound().
    using SoundKind = ::SoundKind;
    // What a popup announces, as popupRequested() and the popup manager name it; the
    // plug-ins' own kinds take the numbers from 12 up.
    enum class PopupType {
        PopupNone = 0,
        PopupOnline = 1,
        PopupOffline = 2,
        PopupStatusChange = 3,
        PopupMessage = 4,
        PopupComposing = 5,
        PopupChat = 6,
        PopupHeadline = 7,
        PopupFile = 8,
        PopupCall = 9,
        PopupGroupChat = 10,
    };
};
