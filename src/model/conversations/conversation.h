#pragma once

#include "jid.h"
#include "message.h"

#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>

class ConversationView;

// One message of a conversation's timeline with what became of it.
struct ConversationMessage {
    XMPP::Message message;
    bool local = false;
    // Read from the history store when a window opened.
    bool fromHistory = false;
    // Waits unread in the event queue; no window has shown it yet.
    bool queued = false;
    bool awaitingReceipt = false;
    bool delivered = false;
    bool retracted = false;
    // The id of the last correction that replaced this message, if any.
    QString correctedBy;
};

// A one-to-one chat of an account, with a contact or a room occupant: its timeline,
// the peer's chat state and what the peer's client understands, and the JID the chat is
// locked to. Windows show it; the account feeds it.
class Conversation : public QObject {
    Q_OBJECT

public:
    using OwnJid = std::function<XMPP::Jid()>;

    Conversation(const XMPP::Jid &jid, bool privateChat, OwnJid ownJid, QObject *parent = nullptr);
    ~Conversation() override;

    // The peer, with the resource the chat is locked to (none for "any").
    XMPP::Jid jid() const { return jid_; }
    void setJid(const XMPP::Jid &jid);
    // A chat with one occupant of a room, kept under the occupant's full JID.
    bool isPrivateChat() const { return privateChat_; }

    const QList<ConversationMessage> &timeline() const { return timeline_; }
    // The timeline's entry of the message id, or -1.
    int indexOf(const QString &messageId) const;

    XMPP::ChatState contactChatState() const { return contactChatState_; }
    void setContactChatState(XMPP::ChatState state);
    // The peer's client asked for the old composing events, and the id it gave them.
    bool contactWantsEvents() const { return contactWantsEvents_; }
    QString contactEventId() const { return contactEventId_; }
    void setContactWantsEvents(bool wants) { contactWantsEvents_ = wants; }
    // A new window knows nothing yet of what the peer's client understands.
    void resetContactState(XMPP::ChatState state);

    // The window that shows the conversation, if one does.
    ConversationView *view() const { return view_; }
    void setView(ConversationView *view);
    void clearView(ConversationView *view);

    // A message of the peer or the user's copy from another resource: a chat message,
    // a receipt, a chat state, reactions or a retraction. A message in the timeline already
    // comes again under its first entry: out of the queue, or for a window that has not
    // shown it yet; the window that showed it does not get it twice.
    void receive(const XMPP::Message &message);
    // A chat message that waits unread in the event queue, kept until it is received.
    void queue(const XMPP::Message &message);
    // What the user sent from this program.
    void addSent(const XMPP::Message &message);
    // A message a window read from the history store and shows as such; one already in
    // the timeline is not added again.
    void addFromHistory(const XMPP::Message &message, bool local);
    // The user read what the window shows; what waited for it may leave the event queue.
    void markRead() { emit messagesRead(); }

signals:
    // The entry is to be shown: new, sent, or come out of the queue.
    void messageAdded(int index);
    void messageQueued(int index);
    void receiptReceived(const QString &messageId);
    // The entry at index corrects the message originalId.
    void messageCorrected(const QString &originalId, int index);
    void messageRetracted(const QString &messageId);
    void reactionsReceived(const XMPP::Reactions &reactions);
    // The peer's chat state was set, whether or not it differs from before.
    void chatStateChanged(XMPP::ChatState state);
    void jidChanged(const XMPP::Jid &jid);
    void messagesRead();

private:
    int append(const XMPP::Message &message, bool local, bool fromHistory, bool queued);
    int findCopy(const XMPP::Message &shown, bool queuedOnly) const;
    void noteCorrection(int index);

    XMPP::Jid jid_;
    bool privateChat_ = false;
    OwnJid ownJid_;
    QList<ConversationMessage> timeline_;
    // Timeline entries by message id; a correction keeps its own id.
    QHash<QString, int> byId_;
    XMPP::ChatState contactChatState_ = XMPP::StateNone;
    bool contactWantsEvents_ = false;
    QString contactEventId_;
    ConversationView *view_ = nullptr;
    // Counts the windows that took the conversation; beside each entry, the one that
    // showed it (0 for none).
    int viewGeneration_ = 0;
    QList<int> shownInView_;
};
