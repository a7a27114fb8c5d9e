/*
 * Supplies a chat window with its look and layout, and takes back the two heights the user can
 * change. Reading goes through value() with a fallback for each option, writing goes straight to
 * the OptionsTree. A setter and its getter share one path, so a height that was set is what the
 * getter reads from then on. Nothing here clamps or checks a number; limits are up to the window.
 */
#include "chatwindowsettings.h"

#include "optionstree.h"

namespace {

const QString chatWindowFontKey = QStringLiteral("options.ui.look.font.chat");
const QString chatWindowOpacityKey = QStringLiteral("options.ui.chat.opacity");
const QString chatWindowStyleSheetKey = QStringLiteral("options.ui.chat.css");
const QString chatWindowLogHeightKey = QStringLiteral("options.ui.chat.log-height");
const QString chatWindowEditHeightKey = QStringLiteral("options.ui.chat.chatedit-height");
const QString chatWindowSmallChatsKey = QStringLiteral("options.ui.chat.use-small-chats");
const QString chatWindowChatToolbarVisibleKey = QStringLiteral("options.ui.contactlist.toolbars.m0.visible");
const QString chatWindowChatToolbarActionsKey = QStringLiteral("options.ui.contactlist.toolbars.m0.actions");
const QString chatWindowMultiRowsKey = QStringLiteral("options.ui.tabs.multi-rows");
const QString chatWindowEmoticonsKey = QStringLiteral("options.ui.emoticons.use-emoticons");
const QString chatWindowSendButtonKey = QStringLiteral("options.ui.disable-send-button");
const QString chatWindowCharacterCountKey = QStringLiteral("options.ui.message.show-character-count");
const QString chatWindowAvatarShownKey = QStringLiteral("options.ui.chat.avatars.show");
const QString chatWindowAvatarSizeKey = QStringLiteral("options.ui.chat.avatars.size");
const QString chatWindowDefaultAvatarKey = QStringLiteral("options.ui.contactlist.avatars.use-default-avatar");
const QString chatWindowPgpPluginKey = QStringLiteral("plugins.auto-load.openpgp");
const QString chatWindowPgpAlwaysKey = QStringLiteral("options.pgp.always-enabled");

} // namespace

// Names the same seventeen paths that the getters read. An option added below needs its path here
// as well.
ChatWindowSettings::ChatWindowSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { chatWindowFontKey, chatWindowOpacityKey, chatWindowStyleSheetKey, chatWindowLogHeightKey,
            chatWindowEditHeightKey, chatWindowSmallChatsKey, chatWindowChatToolbarVisibleKey,
            chatWindowChatToolbarActionsKey, chatWindowMultiRowsKey, chatWindowEmoticonsKey, chatWindowSendButtonKey,
            chatWindowCharacterCountKey, chatWindowAvatarShownKey, chatWindowAvatarSizeKey, chatWindowDefaultAvatarKey,
            chatWindowPgpPluginKey, chatWindowPgpAlwaysKey },
        parent)
{
}

// The fallback is in the comma-separated form of QFont::toString(): family "Sans Serif", 11
// points, and -1 for a pixel size that is not set. KivOptions::load() writes the desktop font to
// this path when it finds it empty, provided a GUI application is running.
QString ChatWindowSettings::font() const
{
    return value(chatWindowFontKey, QStringLiteral("Sans Serif,11,-1,5,50,0,0,0,0,0")).toString();
}

// The stored number comes back as it is: 5 stays 5 here, and text that is no number becomes 0. The
// lower limit is applied by the window.
int ChatWindowSettings::opacity() const
{
    return value(chatWindowOpacityKey, 100).toInt();
}

QString ChatWindowSettings::styleSheet() const
{
    return value(chatWindowStyleSheetKey, QString()).toString();
}

int ChatWindowSettings::logHeight() const
{
    return value(chatWindowLogHeightKey, 325).toInt();
}

// Without a tree the height is dropped silently, hence the check before the pointer is used.
// Whether the value reaches the disk is decided by the tree's own saving, not here.
void ChatWindowSettings::setLogHeight(int height)
{
    if (OptionsTree *tree = options())
        tree->setOption(chatWindowLogHeightKey, height);
}

int ChatWindowSettings::editHeight() const
{
    return value(chatWindowEditHeightKey, 10).toInt();
}

void ChatWindowSettings::setEditHeight(int height)
{
    if (OptionsTree *tree = options())
        tree->setOption(chatWindowEditHeightKey, height);
}

bool ChatWindowSettings::smallWindows() const
{
    return value(chatWindowSmallChatsKey, false).toBool();
}

// The tool bar is found by its m0 path and not by its name, and chatToolbarActions() reads the
// same entry. Both paths have to move together if the entry ever changes.
bool ChatWindowSettings::chatToolbarShown() const
{
    return value(chatWindowChatToolbarVisibleKey, true).toBool();
}

QStringList ChatWindowSettings::chatToolbarActions() const
{
    return value(chatWindowChatToolbarActionsKey, QStringList()).toStringList();
}

bool ChatWindowSettings::multipleTabRows() const
{
    return value(chatWindowMultiRowsKey, false).toBool();
}

bool ChatWindowSettings::offersEmoticons() const
{
    return value(chatWindowEmoticonsKey, true).toBool();
}

// The option is stated in the negative, so true means no button. With the fallback of true, a tree
// without this option gives a window without a send button.
bool ChatWindowSettings::hidesSendButton() const
{
    return value(chatWindowSendButtonKey, true).toBool();
}

bool ChatWindowSettings::showsCharacterCount() const
{
    return value(chatWindowCharacterCountKey, false).toBool();
}

bool ChatWindowSettings::showsAvatar() const
{
    return value(chatWindowAvatarShownKey, true).toBool();
}

int ChatWindowSettings::avatarSize() const
{
    return value(chatWindowAvatarSizeKey, 64).toInt();
}

bool ChatWindowSettings::usesDefaultAvatar() const
{
    return value(chatWindowDefaultAvatarKey, true).toBool();
}

// Tells only that the plug-in is set to load, not that loading succeeded. It is independent of
// pgpAlwaysEnabled(), which can be true while this is false.
bool ChatWindowSettings::loadsPgpPlugin() const
{
    return value(chatWindowPgpPluginKey, true).toBool();
}

bool ChatWindowSettings::pgpAlwaysEnabled() const
{
    return value(chatWindowPgpAlwaysKey, false).toBool();
}
