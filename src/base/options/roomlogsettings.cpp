/*
 * Answers questions about a room's log and alerts by reading single options through the inherited
 * value(). The option paths stand once as constants, go to the base class on construction, and are
 * used again by the getters, each with its own fallback. The class has no fields and writes
 * nothing back, so an answer is what value() yields, converted to a plain type.
 */
#include "roomlogsettings.h"

namespace {

// These texts must match the options tree exactly: a mistyped path still compiles but names
// another option. Some lie under options.muc and others under options.ui, so the branch cannot be
// told from the class.
const QString roomLogAcceptDefaultsKey = QStringLiteral("options.muc.accept-defaults");
const QString roomLogAutoConfigureKey = QStringLiteral("options.muc.auto-configure");
const QString roomLogRoleChangesKey = QStringLiteral("options.muc.show-role-affiliation");
const QString roomLogStatusChangesKey = QStringLiteral("options.muc.show-status-changes");
const QString roomLogStatusPriorityKey = QStringLiteral("options.ui.muc.status-with-priority");
const QString roomLogJoinsKey = QStringLiteral("options.muc.show-joins");
const QString roomLogInitialJoinsKey = QStringLiteral("options.ui.muc.show-initial-joins");
const QString roomLogTechnicalKicksKey = QStringLiteral("options.ui.muc.show-technical-kicks");
const QString roomLogHighlightingKey = QStringLiteral("options.ui.muc.use-highlighting");
const QString roomLogHighlightWordsKey = QStringLiteral("options.ui.muc.highlight-words");
const QString roomLogEveryMessageSoundKey = QStringLiteral("options.ui.notifications.sounds.notify-every-muc-message");
const QString roomLogEmoticonsKey = QStringLiteral("options.ui.emoticons.use-emoticons");
const QString roomLogHtmlKey = QStringLiteral("options.html.muc.render");
const QString roomLogFlashKey = QStringLiteral("options.ui.flash-windows");

} // namespace

// The list holds the same fourteen constants the getters read; a new getter needs its key in both
// places.
RoomLogSettings::RoomLogSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { roomLogAcceptDefaultsKey, roomLogAutoConfigureKey, roomLogRoleChangesKey, roomLogStatusChangesKey,
            roomLogStatusPriorityKey, roomLogJoinsKey, roomLogInitialJoinsKey, roomLogTechnicalKicksKey,
            roomLogHighlightingKey, roomLogHighlightWordsKey, roomLogEveryMessageSoundKey, roomLogEmoticonsKey,
            roomLogHtmlKey, roomLogFlashKey },
        parent)
{
}

bool RoomLogSettings::acceptsDefaultConfiguration() const
{
    return value(roomLogAcceptDefaultsKey, true).toBool();
}

bool RoomLogSettings::configuresNewRooms() const
{
    return value(roomLogAutoConfigureKey, true).toBool();
}

bool RoomLogSettings::showsRoleChanges() const
{
    return value(roomLogRoleChangesKey, true).toBool();
}

bool RoomLogSettings::showsStatusChanges() const
{
    return value(roomLogStatusChangesKey, false).toBool();
}

bool RoomLogSettings::showsStatusPriority() const
{
    return value(roomLogStatusPriorityKey, false).toBool();
}

bool RoomLogSettings::showsJoins() const
{
    return value(roomLogJoinsKey, false).toBool();
}

bool RoomLogSettings::showsInitialJoins() const
{
    // Read independently of showsJoins(): the one can be on while the other is off, and combining
    // them is up to the caller.
    return value(roomLogInitialJoinsKey, false).toBool();
}

bool RoomLogSettings::showsTechnicalKicks() const
{
    return value(roomLogTechnicalKicksKey, false).toBool();
}

bool RoomLogSettings::usesHighlighting() const
{
    return value(roomLogHighlightingKey, true).toBool();
}

QStringList RoomLogSettings::highlightWords() const
{
    // A single stored string converts to a list of one word.
    return value(roomLogHighlightWordsKey, QStringList()).toStringList();
}

bool RoomLogSettings::soundsEveryMessage() const
{
    return value(roomLogEveryMessageSoundKey, false).toBool();
}

bool RoomLogSettings::usesEmoticons() const
{
    // RoomWindowSettings::offersEmoticons() reads this same path, also with true as fallback; keep
    // the two alike.
    return value(roomLogEmoticonsKey, true).toBool();
}

bool RoomLogSettings::rendersHtml() const
{
    return value(roomLogHtmlKey, false).toBool();
}

bool RoomLogSettings::flashesWindows() const
{
    return value(roomLogFlashKey, true).toBool();
}
