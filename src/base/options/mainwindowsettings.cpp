#include "mainwindowsettings.h"

#include "optionstree.h"

namespace {

const QString tabbedChatsKey = QStringLiteral("options.ui.tabs.use-tabs");
const QString tabGroupingKey = QStringLiteral("options.ui.tabs.grouping");
const QString rosterWidthKey = QStringLiteral("options.ui.save.roster-width");
const QString tabAreaWidthKey = QStringLiteral("options.ui.save.log-width");
const QString rosterLeftKey = QStringLiteral("options.ui.contactlist.aio-left-roster");
const QString toolbarsStateKey = QStringLiteral("options.ui.save.toolbars-state");
const QString avatarFrameKey = QStringLiteral("options.ui.contactlist.show-avatar-frame");
const QString avatarSizeKey = QStringLiteral("options.ui.contactlist.roster-avatar-frame.avatar.size");
const QString avatarRadiusKey = QStringLiteral("options.ui.contactlist.avatars.radius");
const QString avatarMarginKey = QStringLiteral("options.ui.contactlist.roster-avatar-frame.avatar.margin");
const QString contactListFontKey = QStringLiteral("options.ui.look.font.contactlist");
const QString publishTunesKey = QStringLiteral("options.extended-presence.tune.publish");
const QString menuBarKey = QStringLiteral("options.ui.contactlist.show-menubar");
const QString flashKey = QStringLiteral("options.ui.flash-windows");
const QString onTopKey = QStringLiteral("options.ui.contactlist.always-on-top");
const QString trayKey = QStringLiteral("options.ui.systemtray.enable");
const QString toolWindowKey = QStringLiteral("options.contactlist.use-toolwindow");
const QString windowOpacityKey = QStringLiteral("options.ui.contactlist.opacity");
const QString windowStyleSheetKey = QStringLiteral("options.ui.contactlist.css");
const QString alertStyleKey = QStringLiteral("options.ui.notifications.alert-style");
const QString autoHideKey = QStringLiteral("options.contactlist.autohide-interval");
const QString raiseInactiveKey = QStringLiteral("options.ui.contactlist.raise-inactive");
const QString trayDoubleClickKey = QStringLiteral("options.ui.systemtray.use-double-click");
const QString quitOnCloseKey = QStringLiteral("options.ui.contactlist.quit-on-close");
const QString newMessageKey = QStringLiteral("options.ui.message.enabled");
const QString changeProfileKey = QStringLiteral("options.ui.menu.main.change-profile");

} // namespace

MainWindowSettings::MainWindowSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { tabbedChatsKey, tabGroupingKey, rosterWidthKey, tabAreaWidthKey, rosterLeftKey, toolbarsStateKey,
            avatarFrameKey, avatarSizeKey, avatarRadiusKey, avatarMarginKey, contactListFontKey, publishTunesKey,
            menuBarKey, flashKey, onTopKey, trayKey, toolWindowKey, windowOpacityKey, windowStyleSheetKey,
            alertStyleKey, autoHideKey, raiseInactiveKey, trayDoubleClickKey, quitOnCloseKey, newMessageKey,
            changeProfileKey },
        parent)
{
}

bool MainWindowSettings::usesTabs() const
{
    return value(tabbedChatsKey, true).toBool();
}

QString MainWindowSettings::tabGrouping() const
{
    return value(tabGroupingKey, QStringLiteral("CM")).toString();
}

int MainWindowSettings::rosterWidth() const
{
    return value(rosterWidthKey, 220).toInt();
}

void MainWindowSettings::setRosterWidth(int width)
{
    if (OptionsTree *tree = options())
        tree->setOption(rosterWidthKey, width);
}

int MainWindowSettings::tabAreaWidth() const
{
    return value(tabAreaWidthKey, 500).toInt();
}

void MainWindowSettings::setTabAreaWidth(int width)
{
    if (OptionsTree *tree = options())
        tree->setOption(tabAreaWidthKey, width);
}

bool MainWindowSettings::rosterOnLeft() const
{
    return value(rosterLeftKey, false).toBool();
}

QByteArray MainWindowSettings::toolbarsState() const
{
    return value(toolbarsStateKey).toByteArray();
}

void MainWindowSettings::setToolbarsState(const QByteArray &state)
{
    if (OptionsTree *tree = options())
        tree->setOption(toolbarsStateKey, state);
}

bool MainWindowSettings::showsAvatarFrame() const
{
    return value(avatarFrameKey, true).toBool();
}

int MainWindowSettings::defaultAvatarSize() const
{
    return value(avatarSizeKey, 52).toInt();
}

int MainWindowSettings::avatarRadius() const
{
    return value(avatarRadiusKey, 5).toInt();
}

int MainWindowSettings::avatarFrameMargin() const
{
    return value(avatarMarginKey, 0).toInt();
}

QString MainWindowSettings::contactListFont() const
{
    return value(contactListFontKey, QStringLiteral("Sans Serif,11,-1,5,50,0,0,0,0,0")).toString();
}

bool MainWindowSettings::publishesTunes() const
{
    return value(publishTunesKey, false).toBool();
}

bool MainWindowSettings::showsMenuBar() const
{
    return value(menuBarKey, false).toBool();
}

bool MainWindowSettings::flashesWindows() const
{
    return value(flashKey, true).toBool();
}

bool MainWindowSettings::alwaysOnTop() const
{
    return value(onTopKey, false).toBool();
}

bool MainWindowSettings::usesTrayIcon() const
{
    return value(trayKey, true).toBool();
}

bool MainWindowSettings::isToolWindow() const
{
    return value(toolWindowKey, false).toBool();
}

int MainWindowSettings::opacity() const
{
    return value(windowOpacityKey, 100).toInt();
}

QString MainWindowSettings::styleSheet() const
{
    return value(windowStyleSheetKey, QString()).toString();
}

bool MainWindowSettings::animatesAlerts() const
{
    return value(alertStyleKey, QStringLiteral("animate")).toString() != QLatin1String("no");
}

int MainWindowSettings::autoHideInterval() const
{
    return value(autoHideKey, 0).toInt();
}

bool MainWindowSettings::raisesInactive() const
{
    return value(raiseInactiveKey, true).toBool();
}

bool MainWindowSettings::trayNeedsDoubleClick() const
{
    return value(trayDoubleClickKey, false).toBool();
}

bool MainWindowSettings::quitsOnClose() const
{
    return value(quitOnCloseKey, false).toBool();
}

bool MainWindowSettings::offersMessages() const
{
    return value(newMessageKey, true).toBool();
}

bool MainWindowSettings::offersProfileChange() const
{
    return value(changeProfileKey, true).toBool();
}
