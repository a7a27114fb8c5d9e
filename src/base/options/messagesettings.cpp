#include "messagesettings.h"

namespace {

const QString ignoreHeadlinesKey = QStringLiteral("options.messages.ignore-headlines");
const QString ignoreStrangersKey = QStringLiteral("options.messages.ignore-non-roster-contacts");
const QString excludeRoomsKey = QStringLiteral("options.messages.exclude-muc-from-ignore");
const QString forcedTypeKey = QStringLiteral("options.messages.force-incoming-message-type");
const QString receiptsKey = QStringLiteral("options.ui.notifications.send-receipts");
const QString takeReceiptsKey = QStringLiteral("options.ui.notifications.request-receipts");
const QString composingKey = QStringLiteral("options.messages.send-composing-events");
const QString roomPrivateHistoryKey = QStringLiteral("options.history.store-muc-private");

} // namespace

MessageSettings::MessageSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { ignoreHeadlinesKey, ignoreStrangersKey, excludeRoomsKey, forcedTypeKey, receiptsKey, takeReceiptsKey,
            composingKey, roomPrivateHistoryKey },
        parent)
{
}

bool MessageSettings::ignoresHeadlines() const
{
    return value(ignoreHeadlinesKey, false).toBool();
}

bool MessageSettings::ignoresStrangers() const
{
    return value(ignoreStrangersKey, false).toBool();
}

bool MessageSettings::acceptsRoomPrivateMessages() const
{
    return value(excludeRoomsKey, true).toBool();
}

QString MessageSettings::forcedIncomingType() const
{
    return value(forcedTypeKey, QStringLiteral("no")).toString();
}

bool MessageSettings::sendsReceipts() const
{
    return value(receiptsKey, true).toBool();
}

bool MessageSettings::takesReceipts() const
{
    return value(takeReceiptsKey, true).toBool();
}

bool MessageSettings::sendsComposingEvents() const
{
    return value(composingKey, true).toBool();
}

bool MessageSettings::keepsRoomPrivateHistory() const
{
    return value(roomPrivateHistoryKey, true).toBool();
}
