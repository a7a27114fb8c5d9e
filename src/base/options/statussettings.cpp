/*
 * Reads what the status menus offer and how idleness changes the status, and keeps the record of
 * the last status chosen. Reading goes through the inherited value(); the single writing method
 * goes to the OptionsTree itself. Menu switches mostly carry a fallback here, while the idle and
 * last-status options pass none. The getters do not consult each other, so a caller has to combine
 * a switch with the value it governs.
 */
#include "statussettings.h"

#include "optionstree.h"

namespace {

const QString onlyOnOffKey = QStringLiteral("options.status.show-only-online-offline");
const QString chatKey = QStringLiteral("options.ui.menu.status.chat");
const QString xaKey = QStringLiteral("options.ui.menu.status.xa");
const QString invisibleKey = QStringLiteral("options.ui.menu.status.invisible");
const QString presetsKey = QStringLiteral("options.status.presets-in-status-menus");
const QString chooseKey = QStringLiteral("options.status.show-choose");
const QString reconnectKey = QStringLiteral("options.status.show-reconnect");
const QString editPresetsKey = QStringLiteral("options.status.show-edit-presets");
const QString useAwayKey = QStringLiteral("options.status.auto-away.use-away");
// The spelling "availible" is part of the stored path, here and in the delay key below; correcting
// it would read a different option.
const QString useXaKey = QStringLiteral("options.status.auto-away.use-not-availible");
const QString useOfflineKey = QStringLiteral("options.status.auto-away.use-offline");
const QString awayAfterKey = QStringLiteral("options.status.auto-away.away-after");
const QString xaAfterKey = QStringLiteral("options.status.auto-away.not-availible-after");
const QString offlineAfterKey = QStringLiteral("options.status.auto-away.offline-after");
const QString idleMessageKey = QStringLiteral("options.status.auto-away.message");
const QString awayForcePriorityKey = QStringLiteral("options.status.auto-away.force-priority");
const QString awayPriorityKey = QStringLiteral("options.status.auto-away.priority");
const QString xaForcePriorityKey = QStringLiteral("options.status.auto-away.force-xa-priority");
const QString xaPriorityKey = QStringLiteral("options.status.auto-away.xa-priority");
const QString menuStyleSheetKey = QStringLiteral("options.ui.contactlist.css");
// Only the beginning of a path, completed by asksForMessage(), so it is not among the keys given
// to the base class.
const QString askForMessagePrefix = QStringLiteral("options.status.ask-for-message-on-");
const QString lastMessageKey = QStringLiteral("options.status.last-message");
const QString lastPriorityKey = QStringLiteral("options.status.last-priority");
const QString lastStatusKey = QStringLiteral("options.status.last-status");
const QString lastOverwriteKey = QStringLiteral("options.status.last-overwrite.by-status");

} // namespace

StatusSettings::StatusSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { onlyOnOffKey, chatKey, xaKey, invisibleKey, presetsKey, chooseKey, reconnectKey, editPresetsKey, useAwayKey,
            useXaKey, useOfflineKey, awayAfterKey, xaAfterKey, offlineAfterKey, idleMessageKey, awayForcePriorityKey,
            awayPriorityKey, xaForcePriorityKey, xaPriorityKey, menuStyleSheetKey, lastMessageKey, lastPriorityKey,
            lastStatusKey, lastOverwriteKey },
        parent)
{
}

bool StatusSettings::onlyOnlineAndOffline() const
{
    // Does not alter the answers of the offers getters below, which may still be true; a menu must
    // ask this one first.
    return value(onlyOnOffKey, false).toBool();
}

bool StatusSettings::offersFreeForChat() const
{
    return value(chatKey, true).toBool();
}

bool StatusSettings::offersExtendedAway() const
{
    return value(xaKey, true).toBool();
}

bool StatusSettings::offersInvisible() const
{
    // Invisible is the one type of the three that is off by fallback.
    // StatusPreset::offeredStatus() relies on the same values for the same paths.
    return value(invisibleKey, false).toBool();
}

QString StatusSettings::presetsPlace() const
{
    // No fallback is passed, so a caller should expect a text other than the three known ones,
    // including an empty one.
    return value(presetsKey).toString();
}

bool StatusSettings::showsChoose() const
{
    return value(chooseKey, true).toBool();
}

bool StatusSettings::showsReconnect() const
{
    return value(reconnectKey, false).toBool();
}

bool StatusSettings::showsEditPresets() const
{
    return value(editPresetsKey, true).toBool();
}

QString StatusSettings::menuStyleSheet() const
{
    return value(menuStyleSheetKey, QString()).toString();
}

bool StatusSettings::autoAway() const
{
    // An invalid QVariant converts to false, so without any value the automatic change stays off.
    return value(useAwayKey).toBool();
}

bool StatusSettings::autoExtendedAway() const
{
    return value(useXaKey).toBool();
}

bool StatusSettings::autoOffline() const
{
    return value(useOfflineKey).toBool();
}

int StatusSettings::awayAfter() const
{
    // Missing or unreadable values convert to 0 minutes, which looks like a real delay; test
    // autoAway() before using it. The other two delays pair with their own switches in the same
    // way.
    return value(awayAfterKey).toInt();
}

int StatusSettings::extendedAwayAfter() const
{
    return value(xaAfterKey).toInt();
}

int StatusSettings::offlineAfter() const
{
    return value(offlineAfterKey).toInt();
}

QString StatusSettings::idleMessage() const
{
    return value(idleMessageKey).toString();
}

bool StatusSettings::awayForcesPriority() const
{
    return value(awayForcePriorityKey).toBool();
}

int StatusSettings::awayPriority() const
{
    // Meaningful only while awayForcesPriority() is true: 0 is a valid priority and also what a
    // missing value converts to, so the number alone cannot tell the cases apart.
    return value(awayPriorityKey).toInt();
}

bool StatusSettings::extendedAwayForcesPriority() const
{
    return value(xaForcePriorityKey).toBool();
}

int StatusSettings::extendedAwayPriority() const
{
    return value(xaPriorityKey).toInt();
}

bool StatusSettings::asksForMessage(const QString &statusName) const
{
    // The name is appended as it is, so "away" reads options.status.ask-for-message-on-away. A
    // name in another spelling or a translated one would miss the option.
    return value(askForMessagePrefix + statusName).toBool();
}

QString StatusSettings::lastMessage() const
{
    return value(lastMessageKey).toString();
}

QString StatusSettings::lastPriority() const
{
    // Returned as text rather than a number so that no priority stays distinct from priority 0.
    return value(lastPriorityKey).toString();
}

bool StatusSettings::lastOverwrittenByStatus() const
{
    return value(lastOverwriteKey).toBool();
}

void StatusSettings::rememberStatusWithoutMessage(const QString &statusName)
{
    // Does not test lastOverwrittenByStatus() itself; the caller asks that first. Without a tree
    // nothing is remembered.
    OptionsTree *tree = options();
    if (!tree)
        return;
    // Priority and message are emptied before the status is stored, so whoever reacts to the new
    // status finds no leftovers of the previous one.
    tree->setOption(lastPriorityKey, QString());
    tree->setOption(lastMessageKey, QString());
    tree->setOption(lastStatusKey, statusName);
}
