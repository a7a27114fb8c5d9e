#include "remotecontrolsettings.h"

#include "optionstree.h"

namespace {

const QString remoteEnabledKey = QStringLiteral("options.external-control.adhoc-remote-control.enable");
const QString remoteChatKey = QStringLiteral("options.ui.menu.status.chat");
const QString remoteXaKey = QStringLiteral("options.ui.menu.status.xa");
const QString remoteInvisibleKey = QStringLiteral("options.ui.menu.status.invisible");
const QString remoteSoundsKey = QStringLiteral("options.ui.notifications.sounds.enable");
const QString remoteAutoOfflineKey = QStringLiteral("options.status.auto-away.use-offline");
const QString remoteAutoAuthorizeKey = QStringLiteral("options.subscriptions.automatically-allow-authorization");
const QString remoteAutoPopupKey = QStringLiteral("options.ui.message.auto-popup");

} // namespace

RemoteControlSettings::RemoteControlSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { remoteEnabledKey, remoteChatKey, remoteXaKey, remoteInvisibleKey, remoteSoundsKey, remoteAutoOfflineKey,
            remoteAutoAuthorizeKey, remoteAutoPopupKey },
        parent)
{
}

bool RemoteControlSettings::enabled() const
{
    return value(remoteEnabledKey).toBool();
}

bool RemoteControlSettings::offersFreeForChat() const
{
    return value(remoteChatKey).toBool();
}

bool RemoteControlSettings::offersExtendedAway() const
{
    return value(remoteXaKey).toBool();
}

bool RemoteControlSettings::offersInvisible() const
{
    return value(remoteInvisibleKey).toBool();
}

bool RemoteControlSettings::playsSounds() const
{
    return value(remoteSoundsKey).toBool();
}

bool RemoteControlSettings::goesOfflineWhenIdle() const
{
    return value(remoteAutoOfflineKey).toBool();
}

void RemoteControlSettings::setGoesOfflineWhenIdle(bool on)
{
    if (OptionsTree *tree = options())
        tree->setOption(remoteAutoOfflineKey, on);
}

bool RemoteControlSettings::authorizesContacts() const
{
    return value(remoteAutoAuthorizeKey).toBool();
}

void RemoteControlSettings::setAuthorizesContacts(bool on)
{
    if (OptionsTree *tree = options())
        tree->setOption(remoteAutoAuthorizeKey, on);
}

bool RemoteControlSettings::opensNewMessages() const
{
    return value(remoteAutoPopupKey).toBool();
}

void RemoteControlSettings::setOpensNewMessages(bool on)
{
    if (OptionsTree *tree = options())
        tree->setOption(remoteAutoPopupKey, on);
}
