#include "presencesettings.h"

namespace {

const QString capabilitiesKey = QStringLiteral("options.service-discovery.enable-entity-capabilities");
const QString tunesKey = QStringLiteral("options.extended-presence.tune.publish");
const QString animationKey = QStringLiteral("options.ui.contactlist.use-status-change-animation");
const QString onlineKey = QStringLiteral("options.ui.notifications.passive-popups.status.online");
const QString otherChangesKey = QStringLiteral("options.ui.notifications.passive-popups.status.other-changes");
const QString offlineKey = QStringLiteral("options.ui.notifications.passive-popups.status.offline");

} // namespace

PresenceSettings::PresenceSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(
        options, { capabilitiesKey, tunesKey, animationKey, onlineKey, otherChangesKey, offlineKey }, parent)
{
}

bool PresenceSettings::sendsCapabilities() const
{
    return value(capabilitiesKey, true).toBool();
}

bool PresenceSettings::publishesTunes() const
{
    return value(tunesKey).toBool();
}

bool PresenceSettings::animatesStatusChanges() const
{
    return value(animationKey, true).toBool();
}

bool PresenceSettings::announcesOnline() const
{
    return value(onlineKey, true).toBool();
}

bool PresenceSettings::announcesOtherChanges() const
{
    return value(otherChangesKey, false).toBool();
}

bool PresenceSettings::announcesOffline() const
{
    return value(offlineKey, true).toBool();
}
