/*
 * Routes traffic for a peer's JID to the conversation that takes it, and creates or drops
 * conversations as needed. Lookups scan one list in the order conversations were made, asking the
 * host whether the JID belongs to a room occupant. Whatever the lookups miss is built in make(),
 * which also ties the conversation's becameIdle signal to letGo(), so creation and removal each
 * have one path. Encryption results go to the whole list, while word on a single message goes
 * through find().
 */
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
    // A bare JID is never an occupant, even that of a joined room, and without a host every JID
    // counts as a contact's.
    return !jid.resource().isEmpty() && host_ && host_->isJoinedRoom(XMPP::Jid(jid.bare()));
}

Conversation *Conversations::find(const XMPP::Jid &jid) const
{
    if (jid.bare().isEmpty())
        return nullptr;
    const bool occupant = isOccupant(jid);
    Conversation *bare = nullptr;
    for (Conversation *conversation : conversations_) {
        if (conversation->isPrivateChat() != occupant)
            continue;
        if (occupant) {
            if (conversation->jid().compare(jid, true))
                return conversation;
        } else if (conversation->jid().compare(jid, false)) {
            // A window locked to the sender's resource takes it before the bare JID's.
            if (!conversation->isLocked())
                bare = bare ? bare : conversation;
            else if (!jid.resource().isEmpty() && conversation->jid().compare(jid, true))
                return conversation;
        }
    }
    // Reached only after the full scan, since a locked match may stand later in the list: with an
    // unlocked chat first and one locked to "phone" second, a message from "phone" gets the
    // second, one from "laptop" the first.
    return bare;
}

Conversation *Conversations::open(const XMPP::Jid &jid)
{
    if (Conversation *found = find(jid))
        return found;
    if (jid.bare().isEmpty())
        return nullptr;
    return make(jid, isOccupant(jid), false);
}

Conversation *Conversations::openForWindow(const XMPP::Jid &jid, bool locked)
{
    if (jid.bare().isEmpty())
        return nullptr;
    const bool occupant = isOccupant(jid);
    if (occupant || jid.resource().isEmpty())
        return open(jid);
    Conversation *bare = nullptr;
    for (Conversation *conversation : std::as_const(conversations_)) {
        if (conversation->isPrivateChat() || !conversation->jid().compare(jid, false))
            continue;
        // The flag also sets how strict the comparison is: a locked window needs the same
        // resource, an unlocked one just the same bare JID.
        if (conversation->isLocked() == locked && conversation->jid().compare(jid, locked))
            return conversation;
        if (!conversation->isLocked() && !bare)
            bare = conversation;
    }
    if (!locked)
        return make(XMPP::Jid(jid.bare()), false, false);
    // The first window takes the contact's chat as it stands, with what waits unread in it;
    // only beside a window that shows the bare JID's does a locked one start its own.
    if (bare && !bare->view()) {
        // From here find() no longer falls back on this chat for the contact's other resources, so
        // their next message through open() starts a new one.
        bare->setLocked(true);
        bare->setJid(jid);
        return bare;
    }
    return make(jid, false, true);
}

Conversation *Conversations::make(const XMPP::Jid &jid, bool occupant, bool locked)
{
    auto *conversation = new Conversation(jid, occupant, host_, history_, settings_, this);
    connect(conversation, &Conversation::becameIdle, this, [this, conversation] { letGo(conversation); });
    // Set before the signal below, so its receivers already see the lock.
    conversation->setLocked(locked);
    conversations_.append(conversation);
    emit conversationAdded(conversation);
    return conversation;
}

void Conversations::letGo(Conversation *conversation)
{
    // Leaving the list first keeps find() from returning a conversation that awaits deletion; a
    // repeated becameIdle finds nothing to remove and stops here.
    if (!conversations_.removeOne(conversation))
        return;
    // Its window may be going away right now, in a call that still holds it.
    conversation->deleteLater();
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
    // Uses find(), not open(): a report for a peer without a conversation is dropped and creates
    // none.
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
