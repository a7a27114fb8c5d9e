#include "conversations.h"

Conversations::Conversations(
    Conversation::OwnJid ownJid, std::function<bool(const XMPP::Jid &)> isRoom, QObject *parent)
    : QObject(parent)
    , ownJid_(std::move(ownJid))
    , isRoom_(std::move(isRoom))
{
}

Conversations::~Conversations() = default;

bool Conversations::isOccupant(const XMPP::Jid &jid) const
{
    return !jid.resource().isEmpty() && isRoom_ && isRoom_(XMPP::Jid(jid.bare()));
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
    auto *conversation = new Conversation(jid, isOccupant(jid), ownJid_, this);
    conversations_.append(conversation);
    emit conversationAdded(conversation);
    return conversation;
}
