/*
 * Reads three options on showing and announcing messages, each taken as true unless the tree says
 * otherwise. Other settings classes read these paths as well, ContactTipSettings the first two and
 * ChatSessionSettings the last, so the fallbacks have to stay equal.
 */
#include "chatsettings.h"

namespace {

const QString useEmoticonsKey = QStringLiteral("options.ui.emoticons.use-emoticons");
const QString legacyFormattingKey = QStringLiteral("options.ui.chat.legacy-formatting");
const QString alertOpenChatsKey = QStringLiteral("options.ui.chat.alert-for-already-open-chats");

} // namespace

ChatSettings::ChatSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options, { useEmoticonsKey, legacyFormattingKey, alertOpenChatsKey }, parent)
{
}

bool ChatSettings::useEmoticons() const
{
    return value(useEmoticonsKey, true).toBool();
}

bool ChatSettings::legacyFormatting() const
{
    return value(legacyFormattingKey, true).toBool();
}

bool ChatSettings::alertForAlreadyOpenChats() const
{
    return value(alertOpenChatsKey, true).toBool();
}
