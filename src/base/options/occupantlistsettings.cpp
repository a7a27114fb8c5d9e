#include "occupantlistsettings.h"

namespace {

const QString occupantsModeratorKey = QStringLiteral("options.ui.look.colors.muc.role-moderator");
const QString occupantsParticipantKey = QStringLiteral("options.ui.look.colors.muc.role-participant");
const QString occupantsVisitorKey = QStringLiteral("options.ui.look.colors.muc.role-visitor");
const QString occupantsNoRoleKey = QStringLiteral("options.ui.look.colors.muc.role-norole");
const QString occupantsGroupsKey = QStringLiteral("options.ui.muc.userlist.show-groups");
const QString occupantsSlimGroupsKey = QStringLiteral("options.ui.muc.userlist.use-slim-group-headings");
const QString occupantsNickColoringKey = QStringLiteral("options.ui.muc.userlist.nick-coloring");
const QString occupantsClientIconsKey = QStringLiteral("options.ui.muc.userlist.show-client-icons");
const QString occupantsAffiliationIconsKey = QStringLiteral("options.ui.muc.userlist.show-affiliation-icons");
const QString occupantsStatusIconsKey = QStringLiteral("options.ui.muc.userlist.show-status-icons");
const QString occupantsAvatarsKey = QStringLiteral("options.ui.muc.userlist.avatars.show");
const QString occupantsAvatarSizeKey = QStringLiteral("options.ui.muc.userlist.avatars.size");
const QString occupantsAvatarsAtLeftKey = QStringLiteral("options.ui.muc.userlist.avatars.avatars-at-left");
const QString occupantsAvatarRadiusKey = QStringLiteral("options.ui.muc.userlist.avatars.radius");
const QString occupantsFontKey = QStringLiteral("options.ui.look.font.contactlist");
const QString occupantsOutgoingTypeKey = QStringLiteral("options.messages.default-outgoing-message-type");

QColor occupantColorOr(const QVariant &stored, const QColor &fallback)
{
    const QColor color = stored.value<QColor>();
    return color.isValid() ? color : fallback;
}

} // namespace

OccupantListSettings::OccupantListSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { occupantsModeratorKey, occupantsParticipantKey, occupantsVisitorKey, occupantsNoRoleKey, occupantsGroupsKey,
            occupantsSlimGroupsKey, occupantsNickColoringKey, occupantsClientIconsKey, occupantsAffiliationIconsKey,
            occupantsStatusIconsKey, occupantsAvatarsKey, occupantsAvatarSizeKey, occupantsAvatarsAtLeftKey,
            occupantsAvatarRadiusKey, occupantsFontKey, occupantsOutgoingTypeKey },
        parent)
{
}

QColor OccupantListSettings::moderatorColor() const
{
    const QColor fallback(QStringLiteral("#910000"));
    return occupantColorOr(value(occupantsModeratorKey, fallback), fallback);
}

QColor OccupantListSettings::participantColor() const
{
    const QColor fallback(QStringLiteral("#00008a"));
    return occupantColorOr(value(occupantsParticipantKey, fallback), fallback);
}

QColor OccupantListSettings::visitorColor() const
{
    const QColor fallback(QStringLiteral("#336600"));
    return occupantColorOr(value(occupantsVisitorKey, fallback), fallback);
}

QColor OccupantListSettings::noRoleColor() const
{
    const QColor fallback(QStringLiteral("black"));
    return occupantColorOr(value(occupantsNoRoleKey, fallback), fallback);
}

bool OccupantListSettings::showsGroups() const
{
    return value(occupantsGroupsKey, true).toBool();
}

bool OccupantListSettings::slimGroupHeadings() const
{
    return value(occupantsSlimGroupsKey, false).toBool();
}

bool OccupantListSettings::colorsNicks() const
{
    return value(occupantsNickColoringKey, true).toBool();
}

bool OccupantListSettings::showsClientIcons() const
{
    return value(occupantsClientIconsKey, true).toBool();
}

bool OccupantListSettings::showsAffiliationIcons() const
{
    return value(occupantsAffiliationIconsKey, false).toBool();
}

bool OccupantListSettings::showsStatusIcons() const
{
    return value(occupantsStatusIconsKey, false).toBool();
}

bool OccupantListSettings::showsAvatars() const
{
    return value(occupantsAvatarsKey, true).toBool();
}

int OccupantListSettings::avatarSize() const
{
    return value(occupantsAvatarSizeKey, 20).toInt();
}

int OccupantListSettings::avatarRadius() const
{
    return value(occupantsAvatarRadiusKey, 3).toInt();
}

bool OccupantListSettings::avatarsAtLeft() const
{
    return value(occupantsAvatarsAtLeftKey, true).toBool();
}

QString OccupantListSettings::font() const
{
    return value(occupantsFontKey, QString()).toString();
}

QString OccupantListSettings::defaultOutgoingType() const
{
    return value(occupantsOutgoingTypeKey, QStringLiteral("chat")).toString();
}
