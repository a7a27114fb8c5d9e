/*
 * Gives a chat window typed, read-only access to its fifteen options. The constructor hands the
 * tree and the option paths to OptionSettings; each getter then asks value() for one path, names a
 * fallback and converts the QVariant it gets. The class keeps no copy of its own. The getters do
 * not combine options either: where two of them bear on one behaviour, the caller has to ask for
 * both.
 */
#include "chatsessionsettings.h"

namespace {

const QString chatSessionJidModeKey = QStringLiteral("options.ui.chat.default-jid-mode");
const QString chatSessionJidModeIgnoreListKey = QStringLiteral("options.ui.chat.default-jid-mode-ignorelist");
const QString chatSessionReceiptsKey = QStringLiteral("options.ui.notifications.request-receipts");
const QString chatSessionComposingKey = QStringLiteral("options.messages.send-composing-events");
const QString chatSessionComposingAtStartKey = QStringLiteral("options.messages.send-composing-events-at-start");
const QString chatSessionInactivityKey = QStringLiteral("options.messages.send-inactivity-events");
const QString chatSessionDontSendComposingKey = QStringLiteral("options.messages.dont-send-composing-events");
const QString chatSessionPreloadKey = QStringLiteral("options.ui.chat.history.preload-history-size");
const QString chatSessionHtmlKey = QStringLiteral("options.html.chat.render");
const QString chatSessionStatusChangesKey = QStringLiteral("options.ui.chat.show-status-changes");
const QString chatSessionStatusPriorityKey = QStringLiteral("options.ui.chat.status-with-priority");
const QString chatSessionAlreadyOpenKey = QStringLiteral("options.ui.chat.alert-for-already-open-chats");
const QString chatSessionFlashKey = QStringLiteral("options.ui.flash-windows");
const QString chatSessionRaiseKey = QStringLiteral("options.ui.chat.raise-chat-windows-on-new-messages");
const QString chatSessionSwitchTabKey = QStringLiteral("options.ui.chat.switch-tab-on-new-messages");

} // namespace

// A path read by a getter below belongs in this list too; at present both hold the same fifteen.
// The getters look options up by path, so the order here does not matter to them.
ChatSessionSettings::ChatSessionSettings(OptionsTree *options, QObject *parent)
    : OptionSettings(options,
        { chatSessionJidModeKey, chatSessionJidModeIgnoreListKey, chatSessionReceiptsKey, chatSessionComposingKey,
            chatSessionComposingAtStartKey, chatSessionInactivityKey, chatSessionDontSendComposingKey,
            chatSessionHtmlKey, chatSessionPreloadKey, chatSessionStatusChangesKey, chatSessionStatusPriorityKey,
            chatSessionAlreadyOpenKey, chatSessionFlashKey, chatSessionRaiseKey, chatSessionSwitchTabKey },
        parent)
{
}

// The text is passed on unchecked. A misspelt mode is therefore no error here, it just differs
// from "auto" and counts as the fixed mode.
QString ChatSessionSettings::jidMode() const
{
    return value(chatSessionJidModeKey, QStringLiteral("auto")).toString();
}

QString ChatSessionSettings::jidModeIgnoreList() const
{
    return value(chatSessionJidModeIgnoreListKey, QString()).toString();
}

bool ChatSessionSettings::requestsReceipts() const
{
    return value(chatSessionReceiptsKey, true).toBool();
}

bool ChatSessionSettings::sendsComposingEvents() const
{
    return value(chatSessionComposingKey, true).toBool();
}

bool ChatSessionSettings::sendsComposingEventsAtStart() const
{
    return value(chatSessionComposingAtStartKey, false).toBool();
}

bool ChatSessionSettings::sendsInactivityEvents() const
{
    return value(chatSessionInactivityKey, false).toBool();
}

// Stored apart from sendsComposingEvents(): by the fallbacks that one yields true and this one
// false, so composing events go out only if the caller looks at both.
bool ChatSessionSettings::withholdsComposingEvents() const
{
    return value(chatSessionDontSendComposingKey, false).toBool();
}

bool ChatSessionSettings::rendersHtml() const
{
    return value(chatSessionHtmlKey, true).toBool();
}

// toInt() yields 0 for text that is not a number, which like any count below one means no history.
int ChatSessionSettings::historyPreloadSize() const
{
    return value(chatSessionPreloadKey, 5).toInt();
}

bool ChatSessionSettings::showsStatusChanges() const
{
    return value(chatSessionStatusChangesKey, true).toBool();
}

bool ChatSessionSettings::showsStatusPriority() const
{
    return value(chatSessionStatusPriorityKey, false).toBool();
}

// ChatSettings reads the same path, also with true as fallback; change the two together.
bool ChatSessionSettings::alertsForAlreadyOpenChats() const
{
    return value(chatSessionAlreadyOpenKey, true).toBool();
}

bool ChatSessionSettings::flashesWindows() const
{
    return value(chatSessionFlashKey, true).toBool();
}

bool ChatSessionSettings::raisesOnNewMessages() const
{
    return value(chatSessionRaiseKey, false).toBool();
}

bool ChatSessionSettings::switchesTabOnNewMessages() const
{
    return value(chatSessionSwitchTabKey, false).toBool();
}
