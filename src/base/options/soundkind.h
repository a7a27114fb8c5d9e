#pragma once

// The events an account announces with a sound, each with its own sound file option.
enum class SoundKind {
    IncomingMessage = 0,
    NewChat = 1,
    ChatMessage = 2,
    GroupChatMessage = 3,
    Headline = 4,
    SystemMessage = 5,
    ContactOnline = 6,
    ContactOffline = 7,
    OutgoingChat = 8,
    IncomingFileTransfer = 9,
    CompletedFileTransfer = 10,
};
