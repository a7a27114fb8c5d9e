#pragma once

#include "optionsettings.h"

// What a chat window sends and shows of its conversation, and how a new message there
// calls for attention.
class ChatSessionSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit ChatSessionSettings(OptionsTree *options, QObject *parent = nullptr);

    // "auto": a window on a contact follows the resource that writes; anything else keeps
    // the one it was opened on.
    QString jidMode() const;
    // Bare JIDs, split by commas, whose windows never follow the writing resource.
    QString jidModeIgnoreList() const;
    bool requestsReceipts() const;
    bool sendsComposingEvents() const;
    // The window announces itself active to a contact that may know chat states.
    bool sendsComposingEventsAtStart() const;
    // Inactive and gone are sent as such rather than as paused.
    bool sendsInactivityEvents() const;
    bool withholdsComposingEvents() const;
    bool rendersHtml() const;
    // The messages of the history shown on opening; below one none.
    int historyPreloadSize() const;
    bool showsStatusChanges() const;
    // A change of the contact's priority alone is a change of status.
    bool showsStatusPriority() const;
    bool alertsForAlreadyOpenChats() const;
    bool flashesWindows() const;
    // A message raises the window, and with this selects its tab too.
    bool raisesOnNewMessages() const;
    bool switchesTabOnNewMessages() const;
};
