#pragma once

#include "optionsettings.h"

#include <QtGui/QColor>

// How a room window's occupant list looks, and what a double click there opens.
class OccupantListSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit OccupantListSettings(OptionsTree *options, QObject *parent = nullptr);

    // The nick colours of the roles; an unset or broken colour is the built-in one.
    QColor moderatorColor() const;
    QColor participantColor() const;
    QColor visitorColor() const;
    QColor noRoleColor() const;
    // Occupants are grouped by role under headings, slim ones with this.
    bool showsGroups() const;
    bool slimGroupHeadings() const;
    bool colorsNicks() const;
    bool showsClientIcons() const;
    bool showsAffiliationIcons() const;
    bool showsStatusIcons() const;
    bool showsAvatars() const;
    // In points; the radius rounds the avatar's corners.
    int avatarSize() const;
    int avatarRadius() const;
    bool avatarsAtLeft() const;
    // As QFont::toString() writes it; empty for the view's own font.
    QString font() const;
    // "chat", or "message" when a double click writes a message instead of opening a chat.
    QString defaultOutgoingType() const;
};
