#include "conversations.h"

#include "conversationhost.h"

Conversations::Conversations(
    ConversationHost *host, HistoryStore *history, const ChatSessionSettings *settings, QObject *parent)
    : QObject(parent)
    , host_(host)
    , history_(history)
    , settings_(settings)
{
}

Conversations::~Conversations() = default;

bool Conversations::isOccupant(const XMPP::Jid &jid) const
{
    return !jid.resource().isEmpty() && host_ && host_->isJoinedRoom(XMPP::Jid(jid.bare()));
}

Conversation *Conversations::find(const XMPP::Jid &jid) const
{
    if (jid.bare().isEmpty())
        return nullptr;
    const bool occupant = isOccupant(jid);
    for (Conversation *conversation : conversations_) {
        if (conversation->isPrivateChat() != occupant)
            continue;
        if (occupant ? conversation->jid().compare(jid, true) : conversation->jid().compare(jid, false))
            return conversation;
    }
    return nullptr;
}

Conversation *Conversations::open(const XMPP::Jid &jid)
{
    if (Conversation *found = find(jid))
        return found;
    if (jid.bare().isEmpty())
        return nullptr;
    auto *conversation = new Conversation(jid, isOccupant(jid), host_, history_, settings_, this);
    conversations_.append(conversation);
    emit conversationAdded(conversation);
    return conversation;
}

void Conversations::encryptionFinished(
    int encryption, bool success, int exitCode, const QString &reason, const QString &diagnostics)
{
    Q_UNUSED(exitCode)
    for (Conversation *conversation : std::as_const(conversations_))
        conversation->encryptionFinished(encryption, success, reason, diagnostics);
}

void Conversations::noteHeldForEncryption(const XMPP::Jid &to, const QString &messageId)
{
    if (Conversation *conversation = find(to))
        conversation->noteHeldForEncryption(messageId);
}

void Conversations::noteHeldMessageSent(const XMPP::Jid &to, const QString &messageId, const QString &protocol)
{
    if (Conversation *conversation = find(to))
        conversation->noteHeldMessageSent(messageId, protocol);
}

void Conversations::noteHeldMessageDropped(const XMPP::Jid &to, const QString &messageId)
{
    if (Conversation *conversation = find(to))
        conversation->noteHeldMessageDropped(messageId);
}

void Conversations::noteWithheldByEncryption(const XMPP::Jid &to, const QString &messageId)
{
    if (Conversation *conversation = find(to))
        conversation->noteWithheldByEncryption(messageId);
}
