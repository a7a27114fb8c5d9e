/*
 * Gives the chat log typed getters over options spread across several branches of the tree. The
 * constructor passes the keys to OptionSettings, and each getter converts its own value, with a
 * fallback.
 */
#include "chatlogsettings.h"

namespace {

const QString logIconsKey = QStringLiteral("options.ui.chat.use-message-icons");
const QString logScaledIconsKey = QStringLiteral("options.ui.chat.scaled-message-icons");
const QString logSaysStyleKey = QStringLiteral("options.ui.chat.use-chat-says-style");
const QString logScrollKey = QStringLiteral("options.ui.chat.auto-scroll-to-bottom");
const QString logHighlightKey = QStringLiteral("options.ui.look.colors.messages.highlighting");
const QString logColoredHistoryKey = QStringLiteral("options.ui.muc.colored-history");
const QString logAutoCopyKey = QStringLiteral("options.ui.automatically-copy-selected-text");
const QString logRoomPriorityKey = QStringLiteral("options.ui.muc.status-with-priority");
const QString logChatPriorityKey = QStringLiteral("options.ui.chat.status-with-priority");

} // namespace

ChatLogSettings::ChatLogSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { logIconsKey, logScaledIconsKey, logSaysStyleKey, logScrollKey, logHighlightKey, logColoredHistoryKey,
            logAutoCopyKey, logRoomPriorityKey, logChatPriorityKey },
        parent)
{
}

// Falls back to true, as colorsHistory() does; the other boolean getters here fall back to false.
bool ChatLogSettings::usesMessageIcons() const
{
    return value(logIconsKey, true).toBool();
}

bool ChatLogSettings::scalesMessageIcons() const
{
    return value(logScaledIconsKey, false).toBool();
}

bool ChatLogSettings::usesSaysStyle() const
{
    return value(logSaysStyleKey, false).toBool();
}

bool ChatLogSettings::scrollsToBottom() const
{
    return value(logScrollKey, false).toBool();
}

QColor ChatLogSettings::highlightColor() const
{
    // QVariant converts a colour stored as text, such as "#FF0000", to a QColor. A value it cannot
    // convert gives an invalid colour, not the red fallback.
    return value(logHighlightKey, QColor(QStringLiteral("#FF0000"))).value<QColor>();
}

bool ChatLogSettings::colorsHistory() const
{
    return value(logColoredHistoryKey, true).toBool();
}

bool ChatLogSettings::copiesSelection() const
{
    return value(logAutoCopyKey, false).toBool();
}

// Rooms and one-to-one chats have separate keys, under "muc" and "chat", so setting this one
// leaves chatStatusPriority() unchanged.
bool ChatLogSettings::roomStatusPriority() const
{
    return value(logRoomPriorityKey, false).toBool();
}

bool ChatLogSettings::chatStatusPriority() const
{
    return value(logChatPriorityKey, false).toBool();
}
