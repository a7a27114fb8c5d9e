/*
 * Gives the popup options typed accessors over a shared value lookup keyed by option path. The
 * constructor hands all the paths to the base class, and the accessors ask for them one by one.
 * The chat options live in a member object whose change signal is passed on as this object's own.
 */
#include "popupsettings.h"

namespace {

// A new option needs its path here, in the constructor's list and in an accessor.
const QString enabledKey = QStringLiteral("options.ui.notifications.passive-popups.enabled");
const QString dndKey = QStringLiteral("options.ui.notifications.passive-popups.suppress-while-dnd");
const QString awayKey = QStringLiteral("options.ui.notifications.passive-popups.suppress-while-away");
const QString typeKey = QStringLiteral("options.ui.notifications.typename");
const QString showMessageKey = QStringLiteral("options.ui.notifications.passive-popups.showMessage");
const QString fileAutoPopupKey = QStringLiteral("options.ui.file-transfer.auto-popup");
const QString everyRoomMessageKey = QStringLiteral("options.ui.notifications.passive-popups.notify-every-muc-message");
const QString textLengthKey = QStringLiteral("options.ui.notifications.passive-popups.maximum-text-length");
const QString jidLengthKey = QStringLiteral("options.ui.notifications.passive-popups.maximum-jid-length");
const QString statusLengthKey = QStringLiteral("options.ui.notifications.passive-popups.maximum-status-length");
const QString avatarSizeKey = QStringLiteral("options.ui.notifications.passive-popups.avatar-size");
const QString fontKey = QStringLiteral("options.ui.look.font.passive-popup");

} // namespace

PopupSettings::PopupSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { enabledKey, dndKey, awayKey, typeKey, showMessageKey, fileAutoPopupKey, everyRoomMessageKey, textLengthKey,
            jidLengthKey, statusLengthKey, avatarSizeKey, fontKey },
        parent)
    , chat_(options)
{
    // Joins signal to signal, so one connection to this object also tells of changes in the chat
    // options.
    connect(&chat_, &OptionSettings::changed, this, &OptionSettings::changed);
}

// The pointer is to a member: it ends with this object and must not be deleted by the caller.
const ChatSettings *PopupSettings::chat() const
{
    return &chat_;
}

bool PopupSettings::enabled() const
{
    // No default goes along here or for the two suppress switches; an invalid QVariant would read
    // as false.
    return value(enabledKey).toBool();
}

bool PopupSettings::suppressWhileDnd() const
{
    return value(dndKey).toBool();
}

bool PopupSettings::suppressWhileAway() const
{
    return value(awayKey).toBool();
}

QString PopupSettings::notifierType() const
{
    return value(typeKey).toString();
}

bool PopupSettings::showMessage() const
{
    return value(showMessageKey, false).toBool();
}

bool PopupSettings::fileOffersOpenByThemselves() const
{
    return value(fileAutoPopupKey, false).toBool();
}

bool PopupSettings::everyRoomMessage() const
{
    return value(everyRoomMessageKey, false).toBool();
}

int PopupSettings::maximumTextLength() const
{
    return value(textLengthKey, 300).toInt();
}

int PopupSettings::maximumJidLength() const
{
    return value(jidLengthKey, 25).toInt();
}

int PopupSettings::maximumStatusLength() const
{
    // The default of -1 means a status is not cut, unlike the 300 and 25 given for texts and
    // addresses.
    return value(statusLengthKey, -1).toInt();
}

int PopupSettings::avatarSize() const
{
    return value(avatarSizeKey, 48).toInt();
}

QFont PopupSettings::font() const
{
    QFont font;
    // The font is parsed from its string form on each call. In the default the first field is the
    // family and the second the point size.
    font.fromString(value(fontKey, QStringLiteral("Sans Serif,9,-1,5,50,0,0,0,0,0")).toString());
    return font;
}
