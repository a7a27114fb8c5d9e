#pragma once

#include "optionsettings.h"

#include <QtGui/QColor>

// How the rich-text log of a chat or room window writes its lines.
class ChatLogSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit ChatLogSettings(OptionsTree *options, QObject *parent = nullptr);

    // Lines start with an icon of their kind, scaled to the text with this.
    bool usesMessageIcons() const;
    bool scalesMessageIcons() const;
    // "Nick says:" above the message instead of "<nick>" before it.
    bool usesSaysStyle() const;
    // A message sent moves the log to its end.
    bool scrollsToBottom() const;
    QColor highlightColor() const;
    // Room history keeps the nick colours; else it is in the informational colour.
    bool colorsHistory() const;
    // Selected text goes to the clipboard at once.
    bool copiesSelection() const;
    // A status line tells the priority too, in rooms and in chats.
    bool roomStatusPriority() const;
    bool chatStatusPriority() const;
};
