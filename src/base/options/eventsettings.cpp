/*
 * Answers how an incoming event may announce itself: by a queue entry, a dialog, a passive popup,
 * the main window or a sound. Thirteen yes-or-no options each have a constant and a getter, while
 * the sound files are looked up through a table indexed by SoundKind. The getters know nothing of
 * the user's present status or of the contact; the caller combines their answers with both.
 */
#include "eventsettings.h"

namespace {

const QString highlightEventsKey = QStringLiteral("options.ui.muc.allow-highlight-events");
const QString autoAuthorizeKey = QStringLiteral("options.subscriptions.automatically-allow-authorization");
const QString grantedSubscriptionKey = QStringLiteral("options.ui.notifications.successful-subscription");
const QString silentWhileAwayKey = QStringLiteral("options.ui.notifications.sounds.silent-while-away");
const QString raiseKey = QStringLiteral("options.ui.contactlist.raise-on-new-event");
const QString dialogsStrangersKey
    = QStringLiteral("options.ui.notifications.popup-dialogs.suppress-when-not-on-roster");
const QString dialogsAwayKey = QStringLiteral("options.ui.notifications.popup-dialogs.suppress-while-away");
const QString fileTransfersKey = QStringLiteral("options.ui.file-transfer.auto-popup");
const QString chatsKey = QStringLiteral("options.ui.chat.auto-popup");
const QString headlinesKey = QStringLiteral("options.ui.message.auto-popup-headlines");
const QString messagesKey = QStringLiteral("options.ui.message.auto-popup");
const QString popupsDndKey = QStringLiteral("options.ui.notifications.passive-popups.suppress-while-dnd");
const QString popupsAwayKey = QStringLiteral("options.ui.notifications.passive-popups.suppress-while-away");
// The position in this table is the numeric value of the SoundKind, so the order has to follow
// that enumeration. For example, value 2 picks the chat-message path. A kind inserted in the
// middle of the enumeration needs its path at the same place here, or later kinds play the wrong
// file.
const char *const soundKeys[] = {
    "options.ui.notifications.sounds.incoming-message",
    "options.ui.notifications.sounds.new-chat",
    "options.ui.notifications.sounds.chat-message",
    "options.ui.notifications.sounds.groupchat-message",
    "options.ui.notifications.sounds.incoming-headline",
    "options.ui.notifications.sounds.system-message",
    "options.ui.notifications.sounds.contact-online",
    "options.ui.notifications.sounds.contact-offline",
    "options.ui.notifications.sounds.outgoing-chat",
    "options.ui.notifications.sounds.incoming-file-transfer",
    "options.ui.notifications.sounds.completed-file-transfer",
};

} // namespace

// Lists the thirteen paths held in QString constants; the sound paths are not part of it.
EventSettings::EventSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { highlightEventsKey, autoAuthorizeKey, grantedSubscriptionKey, silentWhileAwayKey, raiseKey,
            dialogsStrangersKey, dialogsAwayKey, fileTransfersKey, chatsKey, headlinesKey, messagesKey, popupsDndKey,
            popupsAwayKey },
        parent)
{
}

bool EventSettings::allowsRoomHighlightEvents() const
{
    return value(highlightEventsKey, false).toBool();
}

bool EventSettings::authorizesSubscribersAutomatically() const
{
    return value(autoAuthorizeKey, false).toBool();
}

bool EventSettings::queuesGrantedSubscriptions() const
{
    return value(grantedSubscriptionKey, true).toBool();
}

bool EventSettings::soundsSilentWhileAway() const
{
    return value(silentWhileAwayKey, false).toBool();
}

bool EventSettings::raisesMainWindow() const
{
    return value(raiseKey, false).toBool();
}

// Independent of dialogsStayAwayWhileAway(): either one alone is a reason to keep a dialog closed.
bool EventSettings::dialogsStayAwayForStrangers() const
{
    return value(dialogsStrangersKey, false).toBool();
}

bool EventSettings::dialogsStayAwayWhileAway() const
{
    return value(dialogsAwayKey, false).toBool();
}

bool EventSettings::opensFileTransfers() const
{
    return value(fileTransfersKey, false).toBool();
}

bool EventSettings::opensChats() const
{
    return value(chatsKey, false).toBool();
}

bool EventSettings::opensHeadlines() const
{
    return value(headlinesKey, false).toBool();
}

bool EventSettings::opensMessages() const
{
    return value(messagesKey, false).toBool();
}

// The two popup fallbacks differ: with neither option stored, popups are held back in
// do-not-disturb but still appear while the user is away.
bool EventSettings::popupsStayAwayWhileDnd() const
{
    return value(popupsDndKey, true).toBool();
}

bool EventSettings::popupsStayAwayWhileAway() const
{
    return value(popupsAwayKey, false).toBool();
}

QString EventSettings::soundFile(SoundKind kind) const
{
    // The table has eleven entries, so indexes 0 to 10 are valid and 11 gives an empty string. The
    // size is cast to int because comparing a negative index with an unsigned size would turn it
    // into a huge number.
    const int index = int(kind);
    if (index < 0 || index >= int(sizeof(soundKeys) / sizeof(soundKeys[0])))
        return QString();
    return value(QLatin1String(soundKeys[index])).toString();
}
