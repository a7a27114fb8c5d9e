#include "tabsettings.h"

namespace {

const QString useTabsKey = QStringLiteral("options.ui.tabs.use-tabs");
const QString groupingKey = QStringLiteral("options.ui.tabs.grouping");
const QString hideRoomsKey = QStringLiteral("options.ui.muc.hide-when-closing");
const QString closeInactiveKey = QStringLiteral("options.ui.tabs.can-close-inactive-tab");
const QString doubleClickKey = QStringLiteral("options.ui.tabs.mouse-doubleclick-action");
const QString middleButtonKey = QStringLiteral("options.ui.tabs.mouse-middle-button");
const QString multiRowsKey = QStringLiteral("options.ui.tabs.multi-rows");
const QString currentAtBottomKey = QStringLiteral("options.ui.tabs.current-index-at-bottom");
const QString tabsAtBottomKey = QStringLiteral("options.ui.tabs.put-tabs-at-bottom");
const QString tabButtonsKey = QStringLiteral("options.ui.tabs.show-tab-buttons");
const QString closeButtonsKey = QStringLiteral("options.ui.tabs.show-tab-close-buttons");
const QString tabIconsKey = QStringLiteral("options.ui.tabs.show-tab-icons");
const QString wheelKey = QStringLiteral("options.ui.tabs.disable-wheel-scroll");
const QString shortcutsKey = QStringLiteral("options.ui.tabs.use-tab-shortcuts");
const QString composingColorKey = QStringLiteral("options.ui.look.colors.chat.composing-color");
const QString unreadColorKey = QStringLiteral("options.ui.look.colors.chat.unread-message-color");
const QString inactiveColorKey = QStringLiteral("options.ui.look.colors.chat.inactive-color");
const QString opacityKey = QStringLiteral("options.ui.chat.opacity");
const QString styleSheetKey = QStringLiteral("options.ui.chat.css");

} // namespace

TabSettings::TabSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { useTabsKey, groupingKey, hideRoomsKey, closeInactiveKey, doubleClickKey, middleButtonKey, multiRowsKey,
            currentAtBottomKey, tabsAtBottomKey, tabButtonsKey, closeButtonsKey, tabIconsKey, wheelKey, shortcutsKey,
            composingColorKey, unreadColorKey, inactiveColorKey, opacityKey, styleSheetKey },
        parent)
{
}

bool TabSettings::usesTabs() const
{
    return value(useTabsKey).toBool();
}

QString TabSettings::grouping() const
{
    return value(groupingKey).toString();
}

bool TabSettings::roomsHideWhenClosing() const
{
    return value(hideRoomsKey).toBool();
}

bool TabSettings::closesInactiveTabs() const
{
    return value(closeInactiveKey).toBool();
}

QString TabSettings::doubleClickAction() const
{
    return value(doubleClickKey).toString();
}

QString TabSettings::middleButtonAction() const
{
    return value(middleButtonKey).toString();
}

bool TabSettings::multipleRows() const
{
    return value(multiRowsKey, true).toBool();
}

bool TabSettings::currentRowAtBottom() const
{
    return value(currentAtBottomKey, true).toBool();
}

bool TabSettings::tabsAtBottom() const
{
    return value(tabsAtBottomKey).toBool();
}

bool TabSettings::showsTabButtons() const
{
    return value(tabButtonsKey).toBool();
}

bool TabSettings::showsCloseButtons() const
{
    return value(closeButtonsKey).toBool();
}

bool TabSettings::showsTabIcons() const
{
    return value(tabIconsKey).toBool();
}

bool TabSettings::wheelScrollDisabled() const
{
    return value(wheelKey, false).toBool();
}

bool TabSettings::usesTabShortcuts() const
{
    return value(shortcutsKey).toBool();
}

QColor TabSettings::composingColor() const
{
    return value(composingColorKey).value<QColor>();
}

QColor TabSettings::unreadColor() const
{
    return value(unreadColorKey).value<QColor>();
}

QColor TabSettings::inactiveColor() const
{
    return value(inactiveColorKey).value<QColor>();
}

int TabSettings::windowOpacity() const
{
    return value(opacityKey).toInt();
}

QString TabSettings::styleSheet() const
{
    return value(styleSheetKey).toString();
}
