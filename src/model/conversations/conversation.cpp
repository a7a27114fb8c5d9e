#include "conversation.h"

#include "conversationview.h"
#include "url.h"

namespace {

bool isSentCarbon(const XMPP::Message &message)
{
    return message.forwarded().type() == XMPP::Forwarding::CarbonSent;
}

} // namespace

Conversation::Conversation(const XMPP::Jid &jid, bool privateChat, OwnJid ownJid, QObject *parent)
    : QObject(parent)
    , jid_(jid)
    , privateChat_(privateChat)
    , ownJid_(std::move(ownJid))
{
}

Conversation::~Conversation() = default;

void Conversation::setJid(const XMPP::Jid &jid)
{
    if (jid.compare(jid_, true))
        return;
    jid_ = jid;
    emit jidChanged(jid_);
}

int Conversation::indexOf(const QString &messageId) const
{
    return messageId.isEmpty() ? -1 : byId_.value(messageId, -1);
}

void Conversation::setContactChatState(XMPP::ChatState state)
{
    contactChatState_ = state;
    emit chatStateChanged(state);
}

void Conversation::resetContactState(XMPP::ChatState state)
{
    contactWantsEvents_ = false;
    contactEventId_.clear();
    contactChatState_ = state;
}

void Conversation::setView(ConversationView *view)
{
    if (view == view_)
        return;
    view_ = view;
    ++viewGeneration_;
}

void Conversation::clearView(ConversationView *view)
{
    if (view_ == view)
        view_ = nullptr;
}

void Conversation::receive(const XMPP::Message &message)
{
    // Carbon copies are only believable from the own account.
    if (message.forwarded().isCarbon() && !message.from().compare(ownJid_ ? ownJid_() : XMPP::Jid(), false))
        return;
    const bool local = isSentCarbon(message);
    const XMPP::Message d = message.displayMessage();
    // The body of a reaction or retraction is only a fallback for clients that cannot
    // show them; kept here it would stand as a message of its own.
    const bool reactsOrRetracts = !message.reactions().targetId.isEmpty() || !message.retraction().isEmpty();
    if (reactsOrRetracts || (d.body().isEmpty() && d.subject().isEmpty() && d.urlList().isEmpty())) {
        // What the user sent from another resource tells nothing of the contact's state.
        if (!local) {
            if (d.containsEvent(XMPP::CancelEvent))
                setContactChatState(XMPP::StatePaused);
            else if (d.containsEvent(XMPP::ComposingEvent))
                setContactChatState(XMPP::StateComposing);
            if (d.chatState() != XMPP::StateNone)
                setContactChatState(d.chatState());
        }
        // A message is marked once, whatever copies of its receipt come; the user's own
        // receipt from another resource confirms a message of the contact's.
        if (d.messageReceipt() == XMPP::ReceiptReceived && !local) {
            const int index = indexOf(d.messageReceiptId());
            if (index >= 0 && timeline_.at(index).awaitingReceipt) {
                ConversationMessage &entry = timeline_[index];
                entry.awaitingReceipt = false;
                entry.delivered = true;
                emit receiptReceived(d.messageReceiptId());
            }
        }
        if (!message.reactions().targetId.isEmpty())
            emit reactionsReceived(message.reactions());
        const QString retracted = message.retraction();
        if (!retracted.isEmpty()) {
            // Only the one who sent a message may take it back.
            const int index = indexOf(retracted);
            if (index >= 0 && timeline_.at(index).local == local) {
                timeline_[index].retracted = true;
                emit messageRetracted(retracted);
            }
        }
        return;
    }

    // Nor of what the contact's client understands.
    if (!local) {
        contactWantsEvents_ = d.containsEvent(XMPP::ComposingEvent);
        if (!d.eventId().isEmpty())
            contactEventId_ = d.eventId();
        setContactChatState(
            d.containsEvents() || d.chatState() != XMPP::StateNone ? XMPP::StateActive : XMPP::StateNone);
    }
    int index = findCopy(d, false);
    if (index >= 0) {
        if (!timeline_.at(index).queued && shownInView_.at(index) == viewGeneration_)
            return;
        timeline_[index].queued = false;
        shownInView_[index] = viewGeneration_;
        emit messageAdded(index);
        return;
    }
    index = append(message, local, false, false);
    emit messageAdded(index);
    noteCorrection(index);
}

void Conversation::queue(const XMPP::Message &message)
{
    if (findCopy(message.displayMessage(), true) >= 0)
        return;
    const int index = append(message, isSentCarbon(message), false, true);
    emit messageQueued(index);
}

void Conversation::addSent(const XMPP::Message &message)
{
    const int index = append(message, true, false, false);
    emit messageAdded(index);
    noteCorrection(index);
}

void Conversation::addFromHistory(const XMPP::Message &message, bool local)
{
    const QString id = message.displayMessage().id();
    if (!id.isEmpty() && byId_.contains(id))
        return;
    append(message, local, true, false);
}

int Conversation::append(const XMPP::Message &message, bool local, bool fromHistory, bool queued)
{
    const XMPP::Message shown = message.displayMessage();
    ConversationMessage entry;
    entry.message = message;
    entry.local = local;
    entry.fromHistory = fromHistory;
    entry.queued = queued;
    entry.awaitingReceipt = local && !shown.id().isEmpty() && shown.messageReceipt() == XMPP::ReceiptRequest;
    timeline_.append(entry);
    shownInView_.append(queued ? 0 : viewGeneration_);
    const int index = timeline_.size() - 1;
    if (!shown.id().isEmpty())
        byId_.insert(shown.id(), index);
    return index;
}

// The same message as one in the timeline: by its sender, id and text, or for a message
// without an id, a queued one of the same sender, text and time.
int Conversation::findCopy(const XMPP::Message &shown, bool queuedOnly) const
{
    for (int i = timeline_.size() - 1; i >= 0; --i) {
        const ConversationMessage &entry = timeline_.at(i);
        if (entry.fromHistory || (queuedOnly && !entry.queued))
            continue;
        const XMPP::Message other = entry.message.displayMessage();
        if (other.from().full() != shown.from().full() || other.body() != shown.body()
            || other.subject() != shown.subject())
            continue;
        if (!shown.id().isEmpty() ? other.id() == shown.id()
                                  : entry.queued && other.id().isEmpty() && other.timeStamp() == shown.timeStamp())
            return i;
    }
    return -1;
}

void Conversation::noteCorrection(int index)
{
    const ConversationMessage &entry = timeline_.at(index);
    const XMPP::Message shown = entry.message.displayMessage();
    const QString originalId = shown.replaceId();
    const int original = indexOf(originalId);
    if (original < 0 || original == index || timeline_.at(original).local != entry.local)
        return;
    timeline_[original].correctedBy = shown.id();
    emit messageCorrected(originalId, index);
}
