#pragma once

#include "optionsettings.h"

// Which incoming messages an account takes, and what it sends back about them.
class MessageSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit MessageSettings(OptionsTree *options, QObject *parent = nullptr);

    bool ignoresHeadlines() const;
    // Messages of senders outside the roster are dropped...
    bool ignoresStrangers() const;
    // ...except private messages of room occupants, while this holds.
    bool acceptsRoomPrivateMessages() const;
    // "no", or the type every incoming message is shown as.
    QString forcedIncomingType() const;
    bool sendsReceipts() const;
    // Receipts that come in reach the chats, which mark the lines they confirm.
    bool takesReceipts() const;
    bool sendsComposingEvents() const;
    // Private chats with room occupants are written to the history.
    bool keepsRoomPrivateHistory() const;
};
