/*
 * Reads the options for joining and leaving rooms through the inherited value(), keeping no copy
 * and writing nothing.
 */
#include "roomsettings.h"

namespace {

const QString maxCharsKey = QStringLiteral("options.muc.context.maxchars");
const QString maxStanzasKey = QStringLiteral("options.muc.context.maxstanzas");
const QString secondsKey = QStringLiteral("options.muc.context.seconds");
const QString hideOnAutoJoinKey = QStringLiteral("options.ui.muc.hide-on-autojoin");
const QString leaveStatusKey = QStringLiteral("options.muc.leave-status-message");
const QString bookmarksKey = QStringLiteral("options.muc.bookmarks.auto-join");

} // namespace

RoomSettings::RoomSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(
        options, { maxCharsKey, maxStanzasKey, secondsKey, hideOnAutoJoinKey, leaveStatusKey, bookmarksKey }, parent)
{
}

int RoomSettings::contextMaxChars() const
{
    // The fallback is -1 because 0 is a limit of its own: zero characters asks for no history,
    // while -1 stands for no limit. A stored text that is no number converts to 0, not to -1, and
    // the two limits below behave alike.
    return value(maxCharsKey, -1).toInt();
}

int RoomSettings::contextMaxStanzas() const
{
    return value(maxStanzasKey, -1).toInt();
}

int RoomSettings::contextSeconds() const
{
    return value(secondsKey, -1).toInt();
}

bool RoomSettings::hiddenOnAutoJoin() const
{
    return value(hideOnAutoJoinKey, false).toBool();
}

QString RoomSettings::leaveStatusMessage() const
{
    return value(leaveStatusKey).toString();
}

bool RoomSettings::joinsBookmarks() const
{
    return value(bookmarksKey, true).toBool();
}
