#pragma once

#include "optionsettings.h"

// What the status menus offer and when the program changes the status by itself.
class StatusSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit StatusSettings(OptionsTree *options, QObject *parent = nullptr);

    // The menus offer only online and offline.
    bool onlyOnlineAndOffline() const;
    bool offersFreeForChat() const;
    bool offersExtendedAway() const;
    bool offersInvisible() const;
    // Where the presets stand: "yes" in the menu, "submenu", or "no".
    QString presetsPlace() const;
    bool showsChoose() const;
    bool showsReconnect() const;
    bool showsEditPresets() const;
    // The menus take the contact list's style sheet.
    QString menuStyleSheet() const;

    // The automatic away, extended away and offline, after minutes of idleness.
    bool autoAway() const;
    bool autoExtendedAway() const;
    bool autoOffline() const;
    int awayAfter() const;
    int extendedAwayAfter() const;
    int offlineAfter() const;
    // What the automatic away and extended away send: their message, and a priority of
    // their own when forced.
    QString idleMessage() const;
    bool awayForcesPriority() const;
    int awayPriority() const;
    bool extendedAwayForcesPriority() const;
    int extendedAwayPriority() const;
    // A status chosen from a menu asks for its message first; statusName as
    // statusTypeName() gives it.
    bool asksForMessage(const QString &statusName) const;
    // The message and priority the status dialog last set; an empty priority is none.
    QString lastMessage() const;
    QString lastPriority() const;
    // A status chosen without a message clears the last message and priority...
    bool lastOverwrittenByStatus() const;
    // ...and is remembered as the last status, by this.
    void rememberStatusWithoutMessage(const QString &statusName);
};
