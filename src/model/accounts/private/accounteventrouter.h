#pragma once

#include "accounteventkinds.h"
#include "heldacknowledgement.h"
#include "historycontacttype.h"
#include "jid.h"
#include "kivevent.h"

#include <QtCore/QObject>

class AccountRoster;
class AccountState;
class AccountWindowActions;
class Conversations;
class HistoryStore;
class KivAccount;
class Rooms;
class RosterActions;
class StrangerOffers;
class StrangerRequests;
class UserListItem;

// Where every event of the account goes: history, the plug-ins' filter, an open chat
// window, the passive popup and sound that announce it, and the account's event queue
// with its file, from which the user opens events later.
class AccountEventRouter : public QObject {
    Q_OBJECT

public:
    // The owner is passed on to the plug-ins, which name the account; never called. The
    // events are kept in history, when there is one.
    AccountEventRouter(AccountState &state, KivAccount *owner, AccountRoster &roster, RosterActions &rosterActions,
        AccountWindowActions &windowActions, StrangerRequests &strangers, StrangerOffers &strangerOffers,
        Conversations &conversations, Rooms &rooms, HistoryStore *history, QObject *parent = nullptr);

    // An event of a received stanza comes with the hold on the stanza's acknowledgement:
    // the history row and the queued event each take a part of it.
    void route(const KivEvent::Ptr &event, AccountEventKinds::ActivationType activation,
        const HeldAcknowledgement::Ptr &hold = HeldAcknowledgement::Ptr());
    void writeToHistory(const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType,
        const HeldAcknowledgement::Ptr &hold = HeldAcknowledgement::Ptr());
    void playSound(SoundKind kind);
    void enqueue(const KivEvent::Ptr &event, AccountEventKinds::ActivationType activation,
        const HeldAcknowledgement::Ptr &hold = HeldAcknowledgement::Ptr());
    // Sends every queued message to another resource of the user; returns how many
    // message events left the queue.
    int forwardPendingEvents(const XMPP::Jid &jid);
    void openNextEvent(AccountEventKinds::ActivationType activation);
    void openNextEventOfContact(const UserListItem &item, AccountEventKinds::ActivationType activation);
    // The contact list's default action: the contact's next event, else its window.
    void openDefault(const XMPP::Jid &jid);
    bool flushQueuedChats(const XMPP::Jid &jid, bool remove);
    void groupChatMessagesRead(const XMPP::Jid &jid);

    // Reads the queue file back with every notification silent.
    void loadQueue();
    void deleteQueueFile();

signals:
    // An event came for the disabled account, which turns it on.
    void enableWanted();
    void popupRequested(AccountEventKinds::PopupType kind, const XMPP::Jid &jid);
    void startBounce();
    void soundRequested(SoundKind kind);
    void queueChanged();

private:
    // Hands the message to the conversation with peer when a window shows it: any message
    // without alert, a live one only when the window is in sight (alert then tells whether
    // it still alerts the user).
    bool offerToConversation(const XMPP::Jid &peer, const XMPP::Message &message, bool *alert);
    // Whether a newly queued event opens at once, by the user's status and the options.
    bool autoOpenWanted(const KivEvent::Ptr &event) const;
    // The same received message waits in the queue already.
    bool isQueuedAlready(const KivEvent::Ptr &event) const;

    AccountState &state;
    KivAccount *const owner;
    AccountRoster &roster;
    RosterActions &rosterActions;
    AccountWindowActions &windowActions;
    StrangerRequests &strangers;
    StrangerOffers &strangerOffers;
    Conversations &conversations;
    Rooms &rooms;
    HistoryStore *const history;
};
