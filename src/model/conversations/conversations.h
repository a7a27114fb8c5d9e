#pragma once

#include "conversation.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class ChatSessionSettings;
class ConversationHost;
class HistoryStore;

// An account's one-to-one conversations: one per contact, kept under the bare JID, one per
// resource a window is locked to, kept under the full JID, and one per room occupant, kept
// under the occupant's full JID. An idle one (Conversation::isIdle) is let go when its
// window closes, or when the last receipt it waited for without a window comes: a day of
// chats keeps in memory only what is open or still waited for.
class Conversations : public QObject {
    Q_OBJECT

public:
    // The host is the account the conversations belong to, which sends for them; the
    // history, when there is one, is where their earlier messages are read; the settings
    // say what goes out with a message.
    Conversations(
        ConversationHost *host, HistoryStore *history, const ChatSessionSettings *settings, QObject *parent = nullptr);
    ~Conversations() override;

    // The conversation that takes what jid sends, or null: an occupant's own; for a
    // contact the one locked to exactly that resource, else the one of the bare JID.
    Conversation *find(const XMPP::Jid &jid) const;
    // The conversation that takes what jid sends, made under the bare JID (an occupant's
    // under its full JID) when there is none yet.
    Conversation *open(const XMPP::Jid &jid);
    // The conversation of a window: locked to the resource of a contact's full JID, made
    // when there is none yet; otherwise the one open() gives.
    Conversation *openForWindow(const XMPP::Jid &jid, bool locked);
    QList<Conversation *> all() const { return conversations_; }

    // The end of one of the account's encryption runs, for the conversation that waits
    // for it.
    void encryptionFinished(
        int encryption, bool success, int exitCode, const QString &reason, const QString &diagnostics);
    // An encryption plug-in's word on a message sent to `to`, for the conversation that sent
    // it (Conversation::noteHeldForEncryption and the rest).
    void noteHeldForEncryption(const XMPP::Jid &to, const QString &messageId);
    void noteHeldMessageSent(const XMPP::Jid &to, const QString &messageId, const QString &protocol);
    void noteHeldMessageDropped(const XMPP::Jid &to, const QString &messageId);
    void noteWithheldByEncryption(const XMPP::Jid &to, const QString &messageId);

signals:
    void conversationAdded(Conversation *conversation);

private:
    bool isOccupant(const XMPP::Jid &jid) const;
    Conversation *make(const XMPP::Jid &jid, bool occupant, bool locked);
    void letGo(Conversation *conversation);

    ConversationHost *const host_;
    HistoryStore *const history_;
    const ChatSessionSettings *const settings_;
    QList<Conversation *> conversations_;
};
