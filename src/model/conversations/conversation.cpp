#include "conversation.h"

#include "chatdraft.h"
#include "chatstatesender.h"
#include "conversationhost.h"
#include "conversationview.h"
#include "edb.h"
#include "historyevent.h"
#include "historystore.h"
#include "url.h"

#include <algorithm>

namespace {

bool isSentCarbon(const XMPP::Message &message)
{
    return message.forwarded().type() == XMPP::Forwarding::CarbonSent;
}

// The most messages a window opens on.
const int historyLimit = 100;

ConversationCopyKey copyKeyOf(const XMPP::Message &shown)
{
    return { shown.from().full(), shown.id(), shown.body(), shown.subject(),
        shown.id().isEmpty() ? shown.timeStamp() : QDateTime() };
}

} // namespace

size_t qHash(const ConversationCopyKey &key, size_t seed) noexcept
{
    return qHashMulti(seed, key.from, key.id, key.body, key.subject, key.time);
}

Conversation::Conversation(const XMPP::Jid &jid, bool privateChat, ConversationHost *host, HistoryStore *history,
    const ChatSessionSettings *settings, QObject *parent)
    : QObject(parent)
    , jid_(jid)
    , privateChat_(privateChat)
    , host_(host)
    , history_(history)
    , settings_(settings)
    , chatStates_(new ChatStateSender(this, host, settings, this))
{
    historyTimer_.setSingleShot(true);
    connect(&historyTimer_, &QTimer::timeout, this, &Conversation::giveUpHistory);
}

Conversation::~Conversation()
{
    delete historyHandle_.data();
}

void Conversation::setJid(const XMPP::Jid &jid)
{
    if (jid.compare(jid_, true))
        return;
    jid_ = jid;
    emit jidChanged(jid_);
}

int Conversation::indexOf(const QString &shownId) const
{
    return shownId.isEmpty() ? -1 : byId_.value(shownId, -1);
}

int Conversation::indexOf(const QString &messageId, bool local) const
{
    return messageId.isEmpty() ? -1 : (local ? ownById_ : peerById_).value(messageId, -1);
}

QString Conversation::senderIdOf(const QString &shownId) const
{
    const int index = indexOf(shownId);
    return index < 0 ? shownId : timeline_.at(index).message.displayMessage().id();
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
    chatStates_->reset();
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
    if (view_ != view)
        return;
    view_ = nullptr;
    // Nobody types where no window is.
    chatStates_->stopTyping();
    if (isIdle())
        emit becameIdle();
}

bool Conversation::isIdle() const
{
    if (view_ || !encrypting_.isEmpty() || historyHandle_)
        return false;
    if (host_ && host_->queuedMessageCount(jid_, privateChat_) > 0)
        return false;
    return std::none_of(timeline_.cbegin(), timeline_.cend(), [](const ConversationMessage &entry) {
        return entry.awaitingReceipt || entry.sendState == ConversationMessage::Pending;
    });
}

int Conversation::send(const ChatDraft &draft)
{
    if (!host_)
        return -1;
    const XMPP::Message m = host_->chatMessage(jid_, draft, contactWantsEvents_);
    chatStates_->setChatState(XMPP::StateActive);
    const int index = append(m, true, false, false);
    ConversationMessage &entry = timeline_[index];
    entry.sendState = ConversationMessage::Pending;
    if (!draft.encrypted) {
        // Handed to the account, it counts as sent: what the account refuses (a plug-in
        // that takes the message, a payload nothing could encrypt) it tells itself. An
        // encryption plug-in that keeps it back has said so meanwhile.
        host_->sendMessage(m, true);
        ConversationMessage &handed = timeline_[index];
        if (handed.sendState == ConversationMessage::Failed) {
            emit sendFinished(index, false, QString(), QString());
            return index;
        }
        if (handed.encryptionState != ConversationMessage::HeldForEncryption && m.wasEncrypted()) {
            handed.encryptionState = ConversationMessage::Encrypted;
            handed.encryptionProtocol = m.encryptionProtocol();
        }
        markSent(index);
        return index;
    }
    const int encryption = host_->encryptMessage(m);
    ConversationMessage &waiting = timeline_[index];
    if (encryption == -1) {
        waiting.sendState = ConversationMessage::Failed;
        emit sendFinished(index, false, QString(), QString());
        return index;
    }
    waiting.encryption = encryption;
    waiting.encryptionDeadline = QDeadlineTimer(encryptedSendTimeout_);
    encrypting_.insert(encryption, index);
    return index;
}

void Conversation::encryptionFinished(int encryption, bool success, const QString &reason, const QString &diagnostics)
{
    const int index = encrypting_.take(encryption);
    if (index < 0 || index >= timeline_.size() || timeline_.at(index).encryption != encryption)
        return;
    ConversationMessage &entry = timeline_[index];
    entry.encryption = -1;
    if (success) {
        markSent(index);
        emit sendFinished(index, true, QString(), QString());
    } else {
        entry.sendState = ConversationMessage::Failed;
        emit sendFinished(index, false, reason, diagnostics);
    }
}

bool Conversation::sendOverdue(int index) const
{
    if (index < 0 || index >= timeline_.size())
        return false;
    const ConversationMessage &entry = timeline_.at(index);
    return entry.sendState == ConversationMessage::Pending && entry.encryptionDeadline.hasExpired();
}

void Conversation::noteHeldForEncryption(const QString &messageId)
{
    const int index = indexOf(messageId, true);
    if (index < 0)
        return;
    timeline_[index].encryptionState = ConversationMessage::HeldForEncryption;
    if (timeline_.at(index).sendState == ConversationMessage::Sent)
        emit encryptionChanged(index);
}

void Conversation::noteHeldMessageSent(const QString &messageId, const QString &protocol)
{
    const int index = indexOf(messageId, true);
    if (index < 0 || timeline_.at(index).encryptionState != ConversationMessage::HeldForEncryption)
        return;
    ConversationMessage &entry = timeline_[index];
    entry.encryptionState = ConversationMessage::Encrypted;
    entry.encryptionProtocol = protocol;
    emit encryptionChanged(index);
}

void Conversation::noteHeldMessageDropped(const QString &messageId)
{
    const int index = indexOf(messageId, true);
    if (index < 0 || timeline_.at(index).encryptionState != ConversationMessage::HeldForEncryption)
        return;
    ConversationMessage &entry = timeline_[index];
    entry.encryptionState = ConversationMessage::Unencrypted;
    entry.sendState = ConversationMessage::Failed;
    entry.awaitingReceipt = false;
    emit encryptionChanged(index);
}

void Conversation::noteWithheldByEncryption(const QString &messageId)
{
    const int index = indexOf(messageId, true);
    // Only while it is handed over: a held one waits for its end.
    if (index < 0 || timeline_.at(index).sendState != ConversationMessage::Pending
        || timeline_.at(index).encryptionState == ConversationMessage::HeldForEncryption)
        return;
    timeline_[index].sendState = ConversationMessage::Failed;
    timeline_[index].awaitingReceipt = false;
}

void Conversation::markSent(int index)
{
    timeline_[index].sendState = ConversationMessage::Sent;
    emit messageAdded(index);
    noteCorrection(index);
}

Conversation::HistoryRequest Conversation::loadHistory(int count)
{
    if (count < 1 || !history_)
        return NoHistory;
    EDB *store = history_->database();
    // A room occupant's chat is kept under its full JID, and only by a store that keeps
    // them apart.
    const bool occupant = host_ && host_->isRoomOccupant(jid_);
    if (occupant && !(store->featureFlags() & EDB::OccupantContacts))
        return HistoryNotKept;
    // A new load replaces one still on its way.
    delete historyHandle_.data();
    auto *handle = new EDBHandle(store);
    historyHandle_ = handle;
    connect(handle, &EDBHandle::finished, this, [this, handle] { takeHistory(handle); });
    // Messages still queued unread are kept already; they show when the user reads them.
    const int unread = host_ ? host_->queuedMessageCount(jid_, occupant) : 0;
    const XMPP::Jid contact = occupant ? jid_ : XMPP::Jid(jid_.bare());
    handle->get(
        host_ ? host_->historyId() : QString(), contact, QDateTime(), EDB::Backward, unread, qMin(count, historyLimit));
    // A store that never answers must not hide the conversation for good.
    historyTimer_.start(historyTimeout_);
    return HistoryRequested;
}

void Conversation::takeHistory(EDBHandle *handle)
{
    if (handle != historyHandle_)
        return;
    historyTimer_.stop();
    historyHandle_ = nullptr;
    loadedHistory_.clear();
    const HistoryResult result = handle->result();
    // The store answers the latest first.
    for (auto it = result.crbegin(); it != result.crend(); ++it) {
        const KivEvent::Ptr &event = (*it)->event;
        if (!event || event->type() != KivEvent::Message)
            continue;
        if (const XMPP::Message *message = HistoryEvent::messageOf(*event)) {
            ConversationMessage entry;
            entry.message = *message;
            entry.local = HistoryEvent::originLocal(*event);
            entry.fromHistory = true;
            const int index = addFromHistory(entry.message, entry.local);
            if (index >= 0) {
                entry.shownId = timeline_.at(index).shownId;
                entry.shownReplaces = timeline_.at(index).shownReplaces;
            }
            loadedHistory_.append(entry);
        }
    }
    handle->deleteLater();
    emit historyLoaded(true);
}

void Conversation::giveUpHistory()
{
    delete historyHandle_.data();
    loadedHistory_.clear();
    emit historyLoaded(false);
}

void Conversation::receive(const XMPP::Message &message)
{
    // Carbon copies are only believable from the own account.
    if (message.forwarded().isCarbon() && !message.from().compare(host_ ? host_->ownJid() : XMPP::Jid(), false))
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
            const int index = indexOf(d.messageReceiptId(), true);
            if (index >= 0 && timeline_.at(index).awaitingReceipt) {
                ConversationMessage &entry = timeline_[index];
                entry.awaitingReceipt = false;
                entry.delivered = true;
                emit receiptReceived(entry.shownId);
                if (!view_ && isIdle())
                    emit becameIdle();
            }
        }
        if (!message.reactions().targetId.isEmpty())
            emit reactionsReceived(message.reactions());
        const QString retracted = message.retraction();
        if (!retracted.isEmpty()) {
            // Only the one who sent a message may take it back.
            const int index = indexOf(retracted, local);
            if (index >= 0) {
                timeline_[index].retracted = true;
                emit messageRetracted(timeline_.at(index).shownId);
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

void Conversation::markSentAgain(const QString &messageId)
{
    const int index = indexOf(messageId, true);
    if (index < 0 || timeline_.at(index).sentAgain)
        return;
    timeline_[index].sentAgain = true;
    emit messageSentAgain(index);
}

int Conversation::addFromHistory(const XMPP::Message &message, bool local)
{
    const QString id = message.displayMessage().id();
    const int known = indexOf(id, local);
    if (known >= 0)
        return known;
    return append(message, local, true, false);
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
    // A carbon copy says it on the copy, a message on itself.
    const XMPP::Message &sealed = message.wasEncrypted() ? message : shown;
    if (sealed.wasEncrypted()) {
        entry.encryptionState = ConversationMessage::Encrypted;
        entry.encryptionProtocol = sealed.encryptionProtocol();
    }
    timeline_.append(entry);
    shownInView_.append(queued ? 0 : viewGeneration_);
    const int index = timeline_.size() - 1;
    if (!fromHistory)
        copies_.insert(copyKeyOf(shown), index);
    // A correction replaces its sender's own message; one of the other side's id is new.
    // A correction may come without an id of its own.
    const int original = indexOf(shown.replaceId(), local);
    if (original >= 0)
        timeline_[index].shownReplaces = timeline_.at(original).shownId;
    const QString id = shown.id();
    if (id.isEmpty())
        return index;
    // The other side's message keeps its id: this one is shown under one of its own.
    QString shownId = id;
    const int holder = byId_.value(id, -1);
    if (holder >= 0 && timeline_.at(holder).local != local) {
        do
            shownId = QStringLiteral("%1#%2").arg(id).arg(++reusedIds_);
        while (byId_.contains(shownId));
    }
    timeline_[index].shownId = shownId;
    byId_.insert(shownId, index);
    (local ? ownById_ : peerById_).insert(id, index);
    return index;
}

// The same message as one in the timeline: by its sender, id and text, or for a message
// without an id, a queued one of the same sender, text and time. Only the latest entry of
// a message can be such a copy: another entry of it is added only when none was found.
int Conversation::findCopy(const XMPP::Message &shown, bool queuedOnly) const
{
    const auto found = copies_.constFind(copyKeyOf(shown));
    if (found == copies_.cend())
        return -1;
    const ConversationMessage &entry = timeline_.at(found.value());
    if ((queuedOnly || shown.id().isEmpty()) && !entry.queued)
        return -1;
    return found.value();
}

void Conversation::noteCorrection(int index)
{
    const ConversationMessage &entry = timeline_.at(index);
    const XMPP::Message shown = entry.message.displayMessage();
    const int original = indexOf(entry.shownReplaces);
    if (original < 0 || original == index || timeline_.at(original).local != entry.local)
        return;
    timeline_[original].correctedBy = shown.id();
    emit messageCorrected(entry.shownReplaces, index);
}
