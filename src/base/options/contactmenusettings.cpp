/*
 * Reads the six options that shape the contact list's context menus. Titles and the roster lock
 * are off unless set, while the three optional entries are offered unless switched off, so an
 * empty tree gives the fuller menu.
 */
#include "contactmenusettings.h"

namespace {

const QString menuStyleKey = QStringLiteral("options.ui.contactlist.css");
const QString menuTitlesKey = QStringLiteral("options.ui.contactlist.menu-titles");
const QString lockdownKey = QStringLiteral("options.ui.contactlist.lockdown-roster");
const QString activeChatsKey = QStringLiteral("options.ui.menu.contact.active-chats");
const QString customPictureKey = QStringLiteral("options.ui.menu.contact.custom-picture");
const QString accountAdminKey = QStringLiteral("options.ui.menu.account.admin");

} // namespace

ContactMenuSettings::ContactMenuSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { menuStyleKey, menuTitlesKey, lockdownKey, activeChatsKey, customPictureKey, accountAdminKey }, parent)
{
}

// No fallback is named here, unlike in the other getters; an invalid QVariant turns into an empty
// string.
QString ContactMenuSettings::styleSheet() const
{
    return value(menuStyleKey).toString();
}

bool ContactMenuSettings::showsTitles() const
{
    return value(menuTitlesKey, false).toBool();
}

// This is only the answer to a question: the code that renames, regroups or removes contacts has
// to ask it and hold back itself.
bool ContactMenuSettings::rosterLocked() const
{
    return value(lockdownKey, false).toBool();
}

bool ContactMenuSettings::offersActiveChats() const
{
    return value(activeChatsKey, true).toBool();
}

bool ContactMenuSettings::offersCustomPicture() const
{
    return value(customPictureKey, true).toBool();
}

bool ContactMenuSettings::offersAccountAdmin() const
{
    return value(accountAdminKey, true).toBool();
}
