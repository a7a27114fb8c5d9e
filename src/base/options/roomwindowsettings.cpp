/*
 * Gives a room's window its layout and look from single options, and takes back the four splitter
 * sizes the user can drag. Reads go through the inherited value() with a fallback for most keys;
 * writes go straight to the OptionsTree under the same key the matching getter uses. No size is
 * held in between, so the tree is the only place where getter and setter meet. Neither direction
 * checks ranges, which leaves limits to the window.
 */
#include "roomwindowsettings.h"

#include "optionstree.h"

namespace {

const QString roomWindowUseTabsKey = QStringLiteral("options.ui.tabs.use-tabs");
const QString roomWindowMultiRowsKey = QStringLiteral("options.ui.tabs.multi-rows");
const QString roomWindowHideWhenClosingKey = QStringLiteral("options.ui.muc.hide-when-closing");
const QString roomWindowLogWidthKey = QStringLiteral("options.ui.muc.log-width");
const QString roomWindowOccupantListWidthKey = QStringLiteral("options.ui.muc.roster-width");
// From here several keys lie outside the room branch: the log and editor heights, style sheet,
// opacity and avatar options belong to options.ui.chat. Writing one of them changes the value for
// whatever else reads that path.
const QString roomWindowLogHeightKey = QStringLiteral("options.ui.chat.log-height");
const QString roomWindowEditHeightKey = QStringLiteral("options.ui.chat.chatedit-height");
const QString roomWindowOccupantListLeftKey = QStringLiteral("options.ui.muc.roster-at-left");
const QString roomWindowScrollBarKey = QStringLiteral("options.ui.muc.userlist.disable-scrollbar");
const QString roomWindowStyleSheetKey = QStringLiteral("options.ui.chat.css");
const QString roomWindowChatFontKey = QStringLiteral("options.ui.look.font.chat");
const QString roomWindowContactListFontKey = QStringLiteral("options.ui.look.font.contactlist");
const QString roomWindowChatToolbarVisibleKey = QStringLiteral("options.ui.contactlist.toolbars.m1.visible");
const QString roomWindowChatToolbarActionsKey = QStringLiteral("options.ui.contactlist.toolbars.m1.actions");
const QString roomWindowEmoticonsKey = QStringLiteral("options.ui.emoticons.use-emoticons");
const QString roomWindowSendButtonKey = QStringLiteral("options.ui.disable-send-button");
const QString roomWindowOpacityKey = QStringLiteral("options.ui.chat.opacity");
const QString roomWindowAvatarShownKey = QStringLiteral("options.ui.chat.avatars.show");
const QString roomWindowAvatarSizeKey = QStringLiteral("options.ui.chat.avatars.size");
const QString roomWindowSmallChatsKey = QStringLiteral("options.ui.chat.use-small-chats");
const QString roomWindowReasonsKey = QStringLiteral("options.muc.reasons");

} // namespace

// Keys that are also written, such as the splitter sizes, stand in this list just like those that
// are only read.
RoomWindowSettings::RoomWindowSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { roomWindowUseTabsKey, roomWindowMultiRowsKey, roomWindowHideWhenClosingKey, roomWindowLogWidthKey,
            roomWindowOccupantListWidthKey, roomWindowLogHeightKey, roomWindowEditHeightKey,
            roomWindowOccupantListLeftKey, roomWindowScrollBarKey, roomWindowStyleSheetKey, roomWindowChatFontKey,
            roomWindowContactListFontKey, roomWindowChatToolbarVisibleKey, roomWindowChatToolbarActionsKey,
            roomWindowEmoticonsKey, roomWindowSendButtonKey, roomWindowOpacityKey, roomWindowAvatarShownKey,
            roomWindowAvatarSizeKey, roomWindowSmallChatsKey, roomWindowReasonsKey },
        parent)
{
}

bool RoomWindowSettings::usesTabs() const
{
    return value(roomWindowUseTabsKey, true).toBool();
}

bool RoomWindowSettings::multipleTabRows() const
{
    return value(roomWindowMultiRowsKey, false).toBool();
}

bool RoomWindowSettings::hidesWhenClosing() const
{
    // Off by fallback, so without a stored choice closing the window is not turned into hiding.
    return value(roomWindowHideWhenClosingKey, false).toBool();
}

int RoomWindowSettings::logWidth() const
{
    // With the fallback of the occupant list, a window without stored sizes starts from 500 beside
    // 150, a total of 650. A stored text that is no number converts to 0 instead of 500.
    return value(roomWindowLogWidthKey, 500).toInt();
}

void RoomWindowSettings::setLogWidth(int width)
{
    // options() can give null, so each setter here tests it first; the new size is then dropped
    // without a report.
    if (OptionsTree *tree = options())
        tree->setOption(roomWindowLogWidthKey, width);
}

int RoomWindowSettings::occupantListWidth() const
{
    return value(roomWindowOccupantListWidthKey, 150).toInt();
}

void RoomWindowSettings::setOccupantListWidth(int width)
{
    if (OptionsTree *tree = options())
        tree->setOption(roomWindowOccupantListWidthKey, width);
}

int RoomWindowSettings::logHeight() const
{
    // The fallbacks of the vertical splitter are 325 for the log and 10 for the editor, so nearly
    // all the height goes to the log until sizes are stored.
    return value(roomWindowLogHeightKey, 325).toInt();
}

void RoomWindowSettings::setLogHeight(int height)
{
    if (OptionsTree *tree = options())
        tree->setOption(roomWindowLogHeightKey, height);
}

int RoomWindowSettings::editHeight() const
{
    return value(roomWindowEditHeightKey, 10).toInt();
}

void RoomWindowSettings::setEditHeight(int height)
{
    // Stored under a chat path, so a height set from a room also reaches the chat windows.
    if (OptionsTree *tree = options())
        tree->setOption(roomWindowEditHeightKey, height);
}

bool RoomWindowSettings::occupantListOnLeft() const
{
    return value(roomWindowOccupantListLeftKey, false).toBool();
}

bool RoomWindowSettings::occupantScrollBarHidden() const
{
    // The option is worded as a prohibition: true means no scroll bar, and the getter passes it on
    // without turning it round.
    return value(roomWindowScrollBarKey, false).toBool();
}

QString RoomWindowSettings::styleSheet() const
{
    return value(roomWindowStyleSheetKey, QString()).toString();
}

QString RoomWindowSettings::chatFont() const
{
    // An empty text means that no font is stored; the caller has to handle it before parsing the
    // text as a font.
    return value(roomWindowChatFontKey, QString()).toString();
}

QString RoomWindowSettings::contactListFont() const
{
    return value(roomWindowContactListFontKey, QString()).toString();
}

bool RoomWindowSettings::chatToolbarShown() const
{
    return value(roomWindowChatToolbarVisibleKey, false).toBool();
}

QStringList RoomWindowSettings::chatToolbarActions() const
{
    // The action names keep their stored order. They are returned even when chatToolbarShown() is
    // false, so ask that first.
    return value(roomWindowChatToolbarActionsKey, QStringList()).toStringList();
}

bool RoomWindowSettings::offersEmoticons() const
{
    return value(roomWindowEmoticonsKey, true).toBool();
}

bool RoomWindowSettings::hidesSendButton() const
{
    // True disables the button, and true is also the fallback: a send button appears only when the
    // option is explicitly off.
    return value(roomWindowSendButtonKey, true).toBool();
}

int RoomWindowSettings::opacity() const
{
    // Returned as stored, so a value such as 5 or 250 comes through unchanged.
    return value(roomWindowOpacityKey, 100).toInt();
}

bool RoomWindowSettings::showsAvatar() const
{
    return value(roomWindowAvatarShownKey, true).toBool();
}

int RoomWindowSettings::avatarSize() const
{
    return value(roomWindowAvatarSizeKey, 64).toInt();
}

bool RoomWindowSettings::smallWindows() const
{
    return value(roomWindowSmallChatsKey, false).toBool();
}

QStringList RoomWindowSettings::reasons() const
{
    // Passes no fallback, unlike the other getters; an invalid QVariant converts to an empty list,
    // which means no reasons to offer.
    return value(roomWindowReasonsKey).toStringList();
}
