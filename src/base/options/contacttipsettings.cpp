/*
 * Reads the seven options for a contact's tooltip. Five choose which parts appear and two say how
 * status text is formatted; every one falls back to true, so a tree without them gives the full
 * tooltip.
 */
#include "contacttipsettings.h"

namespace {

const QString tipPgpKey = QStringLiteral("options.ui.contactlist.tooltip.pgp");
const QString tipAvatarKey = QStringLiteral("options.ui.contactlist.tooltip.avatar");
const QString tipGeolocationKey = QStringLiteral("options.ui.contactlist.tooltip.geolocation");
const QString tipClientVersionKey = QStringLiteral("options.ui.contactlist.tooltip.client-version");
const QString tipLastStatusKey = QStringLiteral("options.ui.contactlist.tooltip.last-status");
const QString tipEmoticonsKey = QStringLiteral("options.ui.emoticons.use-emoticons");
const QString tipLegacyFormattingKey = QStringLiteral("options.ui.chat.legacy-formatting");

} // namespace

ContactTipSettings::ContactTipSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { tipPgpKey, tipAvatarKey, tipGeolocationKey, tipClientVersionKey, tipLastStatusKey, tipEmoticonsKey,
            tipLegacyFormattingKey },
        parent)
{
}

bool ContactTipSettings::showsPgp() const
{
    return value(tipPgpKey, true).toBool();
}

bool ContactTipSettings::showsAvatar() const
{
    return value(tipAvatarKey, true).toBool();
}

bool ContactTipSettings::showsGeolocation() const
{
    return value(tipGeolocationKey, true).toBool();
}

bool ContactTipSettings::showsClientVersion() const
{
    return value(tipClientVersionKey, true).toBool();
}

bool ContactTipSettings::showsLastStatus() const
{
    return value(tipLastStatusKey, true).toBool();
}

// The same path serves ChatSettings and ChatWindowSettings, so switching emoticons off for
// messages also switches them off in tooltips. A different fallback here would make the places
// disagree when the option is missing.
bool ContactTipSettings::usesEmoticons() const
{
    return value(tipEmoticonsKey, true).toBool();
}

// Shares its path with ChatSettings::legacyFormatting(), so the tooltip formats status text by the
// same choice as messages.
bool ContactTipSettings::legacyFormatting() const
{
    return value(tipLegacyFormattingKey, true).toBool();
}
