#pragma once

#include "jid.h"
#include "message.h"

#include <QtCore/QDateTime>
#include <QtCore/QDeadlineTimer>
#include <QtCore/QHash>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

struct ChatDraft;
class ChatSessionSettings;
class ChatStateSender;
class ConversationHost;
class ConversationView;
class EDBHandle;
class HistoryStore;

// What makes a message the same one coming again: its sender, id and text, and for one
// without an id its time as well.
struct ConversationCopyKey {
    QString from;
    QString id;
    QString body;
    QString subject;
    QDateTime time;

    friend bool operator==(const ConversationCopyKey &a, const ConversationCopyKey &b)
    {
        return a.from == b.from && a.id == b.id && a.body == b.body && a.subject == b.subject && a.time == b.time;
    }
};

size_t qHash(const ConversationCopyKey &key, size_t seed = 0) noexcept;

// One message of a conversation's timeline with what became of it.
struct ConversationMessage {
    // What became of a message the user sent from here: handed to the account, still
    // being encrypted, or never sent. Everything else is Sent.
    enum SendState { Sent, Pending, Failed };

    XMPP::Message message;
    bool local = false;
    // Read from the history store when a window opened.
    bool fromHistory = false;
    // Waits unread in the event queue; no window has shown it yet.
    bool queued = false;
    bool awaitingReceipt = false;
    bool delivered = false;
    // The user's message went a second time, under its id: the connection ended before
    // the server or the peer confirmed it.
    bool sentAgain = false;
    bool retracted = false;
    // The id of the last correction that replaced this message, if any.
    QString correctedBy;
    // The id the windows show the message under: its own, unless the other side of the
    // chat sent a message of that id first, which keeps it.
    QString shownId;
    // The shown id of its sender's earlier message that this one corrects; empty for none.
    QString shownReplaces;
    SendState sendState = Sent;
    // The encryption run a pending message waits for (-1 for none), and until when the
    // window that sent it keeps waiting before it may close.
    int encryption = -1;
    QDeadlineTimer encryptionDeadline;
    // How the message went or came: in the clear, encrypted, or held back by an encryption
    // plug-in until the keys or trust answers it waits for are in (it goes encrypted or
    // not at all). Set from the message, and changed by what becomes of a held one.
    enum EncryptionState { Unencrypted, Encrypted, HeldForEncryption };
    EncryptionState encryptionState = Unencrypted;
    QString encryptionProtocol;
};

// A one-to-one chat of an account, with a contact or a room occupant: its timeline,
// the peer's chat state and what the peer's client understands, the JID the chat is
// locked to, what the user sends and the user's own chat state, and the history shown
// when a window opens. Windows show it; the account feeds it and sends for it.
class Conversation : public QObject {
    Q_OBJECT

public:
    // The account sends for the conversation and the history, when there is one, gives
    // its earlier messages; the settings say what goes out with a message.
    Conversation(const XMPP::Jid &jid, bool privateChat, ConversationHost *host, HistoryStore *history,
        const ChatSessionSettings *settings, QObject *parent = nullptr);
    ~Conversation() override;

    // The peer, with the resource the chat is locked to (none for "any").
    XMPP::Jid jid() const { return jid_; }
    void setJid(const XMPP::Jid &jid);
    // A chat with one occupant of a room, kept under the occupant's full JID.
    bool isPrivateChat() const { return privateChat_; }
    // A contact's chat that a window locked to one resource: kept under its full JID, while the
    // contact's other resources talk in the chat of the bare JID.
    bool isLocked() const { return locked_; }
    void setLocked(bool locked) { locked_ = locked; }

    const QList<ConversationMessage> &timeline() const { return timeline_; }
    // The timeline's entry shown under that id, or -1.
    int indexOf(const QString &shownId) const;
    // The entry of the message with that id from the user (local) or from the peer, or -1:
    // the peer chooses its ids and may reuse one of the user's.
    int indexOf(const QString &messageId, bool local) const;
    // The sender's own id of the message shown under that id.
    QString senderIdOf(const QString &shownId) const;

    XMPP::ChatState contactChatState() const { return contactChatState_; }
    void setContactChatState(XMPP::ChatState state);
    // The peer's client asked for the old composing events, and the id it gave them.
    bool contactWantsEvents() const { return contactWantsEvents_; }
    QString contactEventId() const { return contactEventId_; }
    void setContactWantsEvents(bool wants) { contactWantsEvents_ = wants; }
    // A new window knows nothing yet of what the peer's client understands, and has
    // announced nothing of the user's own state.
    void resetContactState(XMPP::ChatState state);
    // The user's own chat state towards the peer.
    ChatStateSender *chatStates() const { return chatStates_; }

    // Nothing of it is needed in memory: no window shows it, nothing of it waits unread in
    // the event queue, to be sent or for its receipt. The history keeps what was said.
    bool isIdle() const;

    // The window that shows the conversation, if one does.
    ConversationView *view() const { return view_; }
    void setView(ConversationView *view);
    void clearView(ConversationView *view);

    // Sends the draft to the peer, announcing the user active first. The message is built
    // by the account (id, receipt request, correction, chat state) and stays pending in
    // the timeline until it is sent or fails. A plain one is sent at once (messageAdded
    // comes before this returns); an encrypted one waits for its encryption
    // (sendFinished), and fails at once when that cannot start. Returns the message's
    // entry, or -1 when the account cannot send now.
    int send(const ChatDraft &draft);
    // The end of an encryption run of the account; a run of another conversation is not
    // this one's.
    void encryptionFinished(int encryption, bool success, const QString &reason, const QString &diagnostics);
    // A pending encrypted message waited longer than the time-out: its window need not
    // keep the user any longer.
    bool sendOverdue(int index) const;
    void setEncryptedSendTimeout(int msecs) { encryptedSendTimeout_ = msecs; }
    // What an encryption plug-in did with a message the user sent from here: it holds it
    // back, sent it later under the same id, or gave it up (a held one), or kept it from
    // the wire without holding it (refused). Messages of others, and ids the timeline
    // does not know, are left alone.
    void noteHeldForEncryption(const QString &messageId);
    void noteHeldMessageSent(const QString &messageId, const QString &protocol);
    void noteHeldMessageDropped(const QString &messageId);
    void noteWithheldByEncryption(const QString &messageId);

    // The last messages of the history store, for a window that opens. NoHistory: nothing
    // asked (no store, or count below one); NotKept: the store keeps no chats of room
    // occupants apart. Requested: historyLoaded follows, with what the store gave or,
    // once the time-out passed without an answer, with nothing. At most 100 messages;
    // those still unread in the event queue are left to come from there.
    enum HistoryRequest { NoHistory, HistoryNotKept, HistoryRequested };
    HistoryRequest loadHistory(int count);
    // What the last load gave, oldest first; messages the timeline holds already are in
    // it too, but not added to the timeline again.
    const QList<ConversationMessage> &loadedHistory() const { return loadedHistory_; }
    void setHistoryTimeout(int msecs) { historyTimeout_ = msecs; }

    // A message of the peer or the user's copy from another resource: a chat message,
    // a receipt, a chat state, reactions or a retraction. A message in the timeline already
    // comes again under its first entry: out of the queue, or for a window that has not
    // shown it yet; the window that showed it does not get it twice.
    void receive(const XMPP::Message &message);
    // A chat message that waits unread in the event queue, kept until it is received.
    void queue(const XMPP::Message &message);
    // The account sent the user's message of that id again.
    void markSentAgain(const QString &messageId);
    // The user read what the window shows; what waited for it may leave the event queue.
    void markRead() { emit messagesRead(); }

signals:
    // The entry is to be shown: new, sent, or come out of the queue.
    void messageAdded(int index);
    void messageQueued(int index);
    // A pending message was sent (its messageAdded came first), or failed with the reason
    // and what the encryption said.
    void sendFinished(int index, bool sent, const QString &reason, const QString &diagnostics);
    // The encryption state of a shown entry changed (a held message went out, or not).
    void encryptionChanged(int index);
    void historyLoaded(bool answered);
    void receiptReceived(const QString &messageId);
    // The user's message at index went again (ConversationMessage::sentAgain).
    void messageSentAgain(int index);
    // The entry at index corrects the message originalId.
    void messageCorrected(const QString &originalId, int index);
    void messageRetracted(const QString &messageId);
    void reactionsReceived(const XMPP::Reactions &reactions);
    // The peer's chat state was set, whether or not it differs from before.
    void chatStateChanged(XMPP::ChatState state);
    void jidChanged(const XMPP::Jid &jid);
    void messagesRead();
    // Its window went, or the last receipt it waited for without one came, and it is idle.
    void becameIdle();

private:
    int append(const XMPP::Message &message, bool local, bool fromHistory, bool queued);
    // A message read from the history store; one already in the timeline is not added
    // again. Returns its entry.
    int addFromHistory(const XMPP::Message &message, bool local);
    int findCopy(const XMPP::Message &shown, bool queuedOnly) const;
    void noteCorrection(int index);
    void markSent(int index);
    void takeHistory(EDBHandle *handle);
    void giveUpHistory();

    XMPP::Jid jid_;
    bool privateChat_ = false;
    bool locked_ = false;
    ConversationHost *const host_;
    HistoryStore *const history_;
    const ChatSessionSettings *const settings_;
    ChatStateSender *chatStates_;
    QList<ConversationMessage> timeline_;
    // Timeline entries by shown id; a correction keeps its own id.
    QHash<QString, int> byId_;
    // The latest entry of each id by its sender, the user's and the peer's apart.
    QHash<QString, int> ownById_;
    QHash<QString, int> peerById_;
    int reusedIds_ = 0;
    // The latest entry of each message not read from the history store, to know a copy
    // at once however long the timeline.
    QHash<ConversationCopyKey, int> copies_;
    XMPP::ChatState contactChatState_ = XMPP::StateNone;
    bool contactWantsEvents_ = false;
    QString contactEventId_;
    ConversationView *view_ = nullptr;
    // Counts the windows that took the conversation; beside each entry, the one that
    // showed it (0 for none).
    int viewGeneration_ = 0;
    QList<int> shownInView_;
    // Pending entries by the encryption run they wait for.
    QHash<int, int> encrypting_;
    int encryptedSendTimeout_ = 60000;
    QPointer<EDBHandle> historyHandle_;
    QTimer historyTimer_;
    int historyTimeout_ = 30000;
    QList<ConversationMessage> loadedHistory_;
};
