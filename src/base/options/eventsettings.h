#pragma once

#include "optionsettings.h"
#include "soundkind.h"

// How a new event of an account announces itself: which open by themselves, which raise
// the main window, and what the user's status keeps quiet.
class EventSettings : public OptionSettings {
    Q_OBJECT

public:
    explicit EventSettings(OptionsTree *options, QObject *parent = nullptr);

    // A highlighted room message becomes an event of its own.
    bool allowsRoomHighlightEvents() const;
    bool authorizesSubscribersAutomatically() const;
    // A contact granting the user's subscription is queued as an event.
    bool queuesGrantedSubscriptions() const;
    bool soundsSilentWhileAway() const;
    bool raisesMainWindow() const;
    // Dialogs of events open by themselves only for roster contacts while this holds...
    bool dialogsStayAwayForStrangers() const;
    // ...and not while the user is away.
    bool dialogsStayAwayWhileAway() const;
    bool opensFileTransfers() const;
    bool opensChats() const;
    bool opensHeadlines() const;
    bool opensMessages() const;
    // Passive popups stay away in do-not-disturb, and while away.
    bool popupsStayAwayWhileDnd() const;
    bool popupsStayAwayWhileAway() const;
    // The sound file of an event kind; empty for none or an unknown kind.
    QString soundFile(SoundKind kind) const;
};
