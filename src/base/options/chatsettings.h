#pragma once

#include "optionsettings.h"

// How messages are shown and announced, as every window and popup that shows one reads it.
class ChatSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit ChatSettings(OptionsTree *options, QObject *parent = nullptr);

    // Emoticons become pictures.
    bool useEmoticons() const;
    // *bold*, /italic/ and _underlined_ words are formatted.
    bool legacyFormatting() const;
    // A message for a chat that is open but not in front still alerts.
    bool alertForAlreadyOpenChats() const;
};
