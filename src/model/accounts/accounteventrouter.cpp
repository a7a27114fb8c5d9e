#include "accounteventrouter.h"

#include "accountenvironment.h"
#include "accountpluginhooks.h"
#include "accountroster.h"
#include "accountstate.h"
#include "accountwindowactions.h"
#include "client.h"
#include "conversations.h"
#include "conversationview.h"
#include "eventqueue.h"
#include "eventsettings.h"
#include "groupchatwindow.h"
#include "historystore.h"
#include "jidutil.h"
#include "messagesettings.h"
#include "programdirs.h"
#include "room.h"
#include "rooms.h"
#include "rosteractions.h"
#include "strangeroffers.h"
#include "strangerrequests.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QFile>
#include <QtCore/QLoggingCategory>

#include <optional>

Q_LOGGING_CATEGORY(lcEventRouter, "kivora.accounts.events")

namespace {

// What makes a received message itself: its sender, its ids and its text. Empty for a
// message without an id, which nothing tells apart from another one of the same text.
QByteArray receivedDigest(const XMPP::Message &message)
{
    if (message.id().isEmpty())
        return QByteArray();
    const XMPP::Message shown = message.displayMessage();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each part with its length, so that no two different messages give the same input.
    for (const QString &part :
        { message.from().full(), message.id(), message.originId(), message.stanzaId(), message.stanzaIdBy().full(),
            shown.from().full(), shown.id(), shown.originId(), shown.subject(), shown.body() }) {
        const QByteArray bytes = part.toUtf8();
        hash.addData(QByteArray(QByteArray::number(bytes.size()) + ':'));
        hash.addData(bytes);
    }
    return hash.result().toHex();
}

// The same received message, as far as the queue file keeps what tells it apart: the ids
// it lost are left out, those both copies have must match.
bool sameReceivedMessage(const XMPP::Message &a, const XMPP::Message &b)
{
    const auto sameWhereBoth = [](const QString &x, const QString &y) {
        return x.isEmpty() || y.isEmpty() || x == y;
    };
    const XMPP::Message shownA = a.displayMessage();
    const XMPP::Message shownB = b.displayMessage();
    return !a.id().isEmpty() && a.id() == b.id() && a.from().full() == b.from().full()
        && shownA.from().full() == shownB.from().full() && shownA.body() == shownB.body()
        && shownA.subject() == shownB.subject() && sameWhereBoth(a.originId(), b.originId())
        && sameWhereBoth(a.stanzaId(), b.stanzaId());
}

bool isSentCarbonCopy(const XMPP::Message &m)
{
    return m.forwarded().type() == XMPP::Forwarding::CarbonSent;
}

} // namespace

AccountEventRouter::AccountEventRouter(AccountState &state, KivAccount *owner, AccountRoster &roster,
    RosterActions &rosterActions, AccountWindowActions &windowActions, StrangerRequests &strangers,
    StrangerOffers &strangerOffers, Conversations &conversations, Rooms &rooms, HistoryStore *history, QObject *parent)
    : QObject(parent)
    , state(state)
    , owner(owner)
    , roster(roster)
    , rosterActions(rosterActions)
    , windowActions(windowActions)
    , strangers(strangers)
    , strangerOffers(strangerOffers)
    , conversations(conversations)
    , rooms(rooms)
    , history(history)
{
    // What the user read in a conversation's window leaves the queue.
    connect(&conversations, &Conversations::conversationAdded, this, [this](Conversation *conversation) {
        connect(conversation, &Conversation::messagesRead, this,
            [this, conversation] { flushQueuedChats(conversation->jid(), true); });
    });
    // And what the user read in a room's window.
    connect(&rooms, &Rooms::roomAdded, this, [this](Room *room) {
        connect(room, &Room::messagesRead, this, [this, room] { groupChatMessagesRead(room->jid()); });
    });
}

bool AccountEventRouter::offerToConversation(const XMPP::Jid &peer, const XMPP::Message &message, bool *alert)
{
    Conversation *conversation = conversations.find(peer);
    ConversationView *view = conversation ? conversation->view() : nullptr;
    if (!view)
        return false;
    // Queued chats go into the window whatever its state; live ones only when it is in sight.
    if (alert && !view->takesLiveMessage(isSentCarbonCopy(message), alert))
        return false;
    if (conversation->jid().resource().isEmpty())
        conversation->setJid(peer);
    conversation->receive(message);
    return true;
}

void AccountEventRouter::route(
    const KivEvent::Ptr &event, AccountEventKinds::ActivationType activation, const HeldAcknowledgement::Ptr &hold)
{
    if (!event)
        return;
    const bool fromFile = activation == AccountEventKinds::ActivateFromQueueFile;
    if (!fromFile && !state.settings.enabled)
        emit enableWanted();

    const XMPP::Jid sender = event->from();
    XMPP::Jid jid;
    const bool fromOccupant = rooms.isOccupant(sender);
    if (const UserListItem *item = roster.firstContactMatching(sender)) {
        jid = item->jid();
    } else if (fromOccupant) {
        // A private chat with a room's occupant belongs to that occupant, not to the room.
        jid = sender;
    } else {
        XMPP::Jid registered = XMPP::Jid(sender.bare()).withResource(QStringLiteral("registered"));
        if (const UserListItem *reg = roster.firstContactMatching(registered)) {
            jid = reg->jid();
            event->setFrom(registered);
        } else {
            jid = sender.resource() == QLatin1String("registered") ? sender : XMPP::Jid(sender.bare());
        }
    }
    event->setJid(jid);
    // Beyond the first few, requests from outside the roster wait in their list: no
    // sound or queue until the user answers them, and none of them reaches the history
    // before the user grants it.
    const bool strangersRequest = strangers.waitsHere(event, fromFile);
    if (strangersRequest && !strangers.admit(event))
        return;
    // Offers from outside the roster likewise: files, calls and whiteboard sessions.
    if (strangerOffers.waitsHere(event, fromFile) && !strangerOffers.admit(event))
        return;

    // Invitations and HTTP requests are message events too, but routed by their kind.
    auto *messageEvent = event->type() == KivEvent::Message ? qobject_cast<MessageEvent *>(event.data()) : nullptr;
    // What the user sent from another resource is the user's own, in the history too.
    if (messageEvent && isSentCarbonCopy(messageEvent->message()))
        event->setOriginLocal(true);
    // A message a plug-in takes (a game's move) is no conversation: it stays out of the
    // history as it stays out of the chat. Events read back from the queue file were
    // offered to the plug-ins when they came in.
    if (messageEvent && !fromFile && !isSentCarbonCopy(messageEvent->message())) {
        const XMPP::Message shown = messageEvent->message().displayMessage();
        AccountPluginHooks *hooks = state.hooks();
        if (hooks && hooks->filterIncomingMessage(owner, event->from().full(), shown.body(), shown.subject()))
            return;
    }
    if (!fromFile) {
        if (messageEvent) {
            const XMPP::Message shown = messageEvent->message().displayMessage();
            if (!shown.body().isEmpty() && shown.type() != XMPP::Message::Groupchat)
                writeToHistory(event->from(), event,
                    fromOccupant ? HistoryContactType::RoomOccupant : HistoryContactType::RosterContact, hold);
        } else if (event->type() == KivEvent::Auth && !strangersRequest) {
            writeToHistory(event->from(), event, HistoryContactType::RosterContact, hold);
        }
    }

    std::optional<SoundKind> sound;
    std::optional<AccountEventKinds::PopupType> popup;
    bool queue = true;
    // A chat message for its conversation, and whether a window took it live.
    bool chat = false;
    bool takenLive = false;
    if (messageEvent) {
        const XMPP::Message m = messageEvent->message();
        const XMPP::Message shown = m.displayMessage();
        const bool sentCarbon = isSentCarbonCopy(m);
        if (shown.messageReceipt() == XMPP::ReceiptReceived) {
            // A receipt marks its line in an open chat window, or in the conversation alone
            // while none shows it, and is never queued.
            if (!fromFile && state.messageSettings().takesReceipts()
                && !offerToConversation(m.displayJid(), m, nullptr)) {
                if (Conversation *conversation = conversations.find(m.displayJid()))
                    conversation->receive(m);
            }
            return;
        }
        if ((shown.containsEvents() || shown.chatState() != XMPP::StateNone) && shown.body().isEmpty()
            && shown.type() != XMPP::Message::Groupchat) {
            if (sentCarbon)
                return;
            if (!fromFile && state.messageSettings().sendsComposingEvents()) {
                // The chat follows the resource that is typing.
                Conversation *conversation = conversations.find(event->from());
                if (conversation && conversation->view())
                    conversation->setJid(event->from());
                offerToConversation(event->from(), m, nullptr);
            }
            if (shown.chatState() != XMPP::StateComposing)
                return;
            popup = AccountEventKinds::PopupType::PopupComposing;
            queue = false;
        } else if (shown.type() == XMPP::Message::Chat) {
            const XMPP::Jid peer = m.displayJid();
            if (m.forwarded().type() == XMPP::Forwarding::CarbonReceived && shown.hasMUCUser())
                return;
            chat = true;
            bool alert = false;
            if (!fromFile && offerToConversation(peer, m, &alert)) {
                takenLive = true;
                sound = SoundKind::ChatMessage;
                if (!sentCarbon && alert) {
                    messageEvent->setSentToChatDlg(true);
                    popup = AccountEventKinds::PopupType::PopupChat;
                } else {
                    queue = false;
                }
            } else {
                sound = state.eventQueue->hasChats(event->from(), true) ? SoundKind::ChatMessage : SoundKind::NewChat;
                if (!sentCarbon)
                    popup = AccountEventKinds::PopupType::PopupChat;
            }
        } else if (shown.type() == XMPP::Message::Headline) {
            sound = SoundKind::Headline;
            popup = AccountEventKinds::PopupType::PopupHeadline;
        } else if (shown.type() == XMPP::Message::Groupchat) {
            // Room messages come back from the queue file as they were queued, whatever the
            // option says now; live ones are queued only when the room says they were
            // highlighted out of sight.
            const bool highlightEvents = state.eventSettings().allowsRoomHighlightEvents();
            queue = fromFile;
            if (!fromFile) {
                // The room decides what the message means, window or not, and asks for its sound.
                Room *room = rooms.find(event->from());
                if (room)
                    room->receive(m);
                GroupChatWindow *window
                    = state.findWindow<GroupChatWindow>(owner, XMPP::Jid(event->from().bare()), true);
                OpenWindows *windows = state.openWindows();
                if (window && room) {
                    const bool outOfSight = !windows || !windows->isActiveTab(window->widget());
                    queue = outOfSight && room->lastMessageHighlighted() && !shown.spooled() && highlightEvents;
                }
            }
        } else if (shown.type() == XMPP::Message::Error) {
            sound = SoundKind::SystemMessage;
        } else {
            sound = SoundKind::IncomingMessage;
            popup = AccountEventKinds::PopupType::PopupMessage;
        }
        if (sentCarbon) {
            sound.reset();
            popup.reset();
            queue = false;
        }
    } else {
        if (auto *exchange = qobject_cast<RosterExchangeEvent *>(event.data())) {
            QList<XMPP::RosterExchangeItem> applicable;
            for (const XMPP::RosterExchangeItem &item : exchange->rosterExchangeItems()) {
                if (rosterActions.isExchangeItemApplicable(item))
                    applicable.append(item);
            }
            // An offer that would change nothing is not worth the user's time.
            if (applicable.isEmpty())
                return;
            exchange->setRosterExchangeItems(applicable);
        }
        if (auto *auth = qobject_cast<AuthEvent *>(event.data()); auth && !fromFile) {
            const QString kind = auth->authType();
            if (kind == QLatin1String("subscribe")) {
                if (state.eventSettings().authorizesSubscribersAutomatically()) {
                    const UserListItem *item = roster.find(auth->from());
                    const int sub = item && item->inList() ? item->subscription().type() : XMPP::Subscription::None;
                    if (sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both)
                        rosterActions.authorize(auth->from());
                    else
                        rosterActions.addAuth(auth->from(), auth->nick());
                    queue = false;
                }
            } else if (kind == QLatin1String("subscribed")) {
                queue = state.eventSettings().queuesGrantedSubscriptions();
            } else if (kind == QLatin1String("unsubscribe")) {
                queue = false;
            }
        }
        switch (event->type()) {
        case KivEvent::Auth:
        case KivEvent::RosterExchange:
        case KivEvent::HttpAuth:
            sound = SoundKind::SystemMessage;
            break;
        case KivEvent::Sxe:
            sound = SoundKind::Headline;
            popup = AccountEventKinds::PopupType::PopupHeadline;
            break;
        case KivEvent::File:
        case KivEvent::AvCall:
            sound = SoundKind::IncomingFileTransfer;
            popup = event->type() == KivEvent::File ? AccountEventKinds::PopupType::PopupFile
                                                    : AccountEventKinds::PopupType::PopupCall;
            break;
        case KivEvent::Plugin:
            sound = SoundKind::SystemMessage;
            popup = AccountEventKinds::PopupType::PopupHeadline;
            break;
        default:
            queue = false;
            break;
        }
    }

    if (popup && !fromFile && state.notificationsReady && !state.statusSuppressesPopups()) {
        emit popupRequested(*popup, jid);
        emit startBounce();
    }
    if (sound && !fromFile)
        playSound(*sound);
    // Every chat goes into its conversation, whatever a window made of it: live when one
    // took it, else waiting unread beside its queued event, or as read when nothing queues
    // it (the user's own copy from another resource).
    if (chat && !takenLive) {
        if (Conversation *conversation = conversations.open(messageEvent->message().displayJid())) {
            if (queue && !messageEvent->sentToChatDlg())
                conversation->queue(messageEvent->message());
            else if (!fromFile)
                conversation->receive(messageEvent->message());
        }
    }
    if (!queue)
        return;
    enqueue(event, activation, hold);
}

void AccountEventRouter::writeToHistory(const XMPP::Jid &jid, const KivEvent::Ptr &event,
    HistoryContactType contactType, const HeldAcknowledgement::Ptr &hold)
{
    if (!state.settings.log)
        return;
    if (contactType == HistoryContactType::RoomOccupant && !state.messageSettings().keepsRoomPrivateHistory())
        return;
    // A message the server sends again, because the process that stored it was killed
    // before the server heard so, is in the history already: the digest kept with its
    // row tells.
    auto *messageEvent = hold ? qobject_cast<MessageEvent *>(event.data()) : nullptr;
    if (messageEvent) {
        const QByteArray digest = receivedDigest(messageEvent->message());
        if (!digest.isEmpty() && history && history->hasReceived(state.settings.id, digest)) {
            qCInfo(lcEventRouter, "%s: a message received again is in the history already", qPrintable(state.name()));
            return;
        }
        messageEvent->setReceivedDigest(digest);
    }
    const HeldAcknowledgement::Done written = HeldAcknowledgement::part(hold, QStringLiteral("history"));
    // A session without a history keeps no row: there is nothing to wait for.
    const bool kept = history && history->append(state.settings.id, jid, event, contactType, written);
    if (!kept && written)
        written(true);
}

void AccountEventRouter::playSound(SoundKind kind)
{
    const QString file = state.eventSettings().soundFile(kind);
    if (file.isEmpty())
        return;
    if (state.isLoggedIn()) {
        const int type = state.lastManualStatus.type();
        if (type == XMPP::Status::DND)
            return;
        if ((type == XMPP::Status::Away || type == XMPP::Status::XA) && state.eventSettings().soundsSilentWhileAway())
            return;
    }
    emit soundRequested(kind);
    if (state.environment)
        state.environment->playSound(file);
}

void AccountEventRouter::enqueue(
    const KivEvent::Ptr &event, AccountEventKinds::ActivationType activation, const HeldAcknowledgement::Ptr &hold)
{
    const XMPP::Jid jid = event->jid();
    UserListItem *item = roster.entryFor(jid);
    if (!item) {
        QString nick;
        if (auto *messageEvent = qobject_cast<MessageEvent *>(event.data())) {
            const XMPP::Message shown = messageEvent->message().displayMessage();
            if (shown.type() != XMPP::Message::Error)
                nick = shown.nick();
        } else if (auto *auth = qobject_cast<AuthEvent *>(event.data())) {
            nick = auth->nick();
        }
        item = roster.addNonRosterItem(jid, nick);
    }
    // Received again after a kill, it may be waiting in the queue the file brought back.
    if (hold && isQueuedAlready(event))
        return;
    state.eventQueue->enqueue(event);
    if (hold)
        state.eventQueue->whenWritten(event, HeldAcknowledgement::part(hold, QStringLiteral("event queue")));
    // Events brought back from the queue file at start are not new.
    if (activation != AccountEventKinds::ActivateFromQueueFile && state.environment
        && state.eventSettings().raisesMainWindow())
        state.environment->raiseMainwin();
    roster.notifyContactUpdate(*item, QString(), false);
    if (activation != AccountEventKinds::ActivateFromQueueFile && state.notificationsReady && autoOpenWanted(event)) {
        const UserListItem *entry = roster.find(jid);
        if (entry && (entry->inList() || !state.eventSettings().dialogsStayAwayForStrangers()))
            openNextEventOfContact(*entry, activation);
    }
}

bool AccountEventRouter::isQueuedAlready(const KivEvent::Ptr &event) const
{
    const auto *messageEvent = qobject_cast<const MessageEvent *>(event.data());
    if (!messageEvent || messageEvent->message().id().isEmpty())
        return false;
    const QList<QPair<int, KivEvent::Ptr>> queued = state.eventQueue->eventsFor(event->jid(), false);
    return std::any_of(queued.cbegin(), queued.cend(), [messageEvent](const QPair<int, KivEvent::Ptr> &entry) {
        const auto *other = qobject_cast<const MessageEvent *>(entry.second.data());
        return other && sameReceivedMessage(messageEvent->message(), other->message());
    });
}

int AccountEventRouter::forwardPendingEvents(const XMPP::Jid &jid)
{
    QList<KivEvent::Ptr> events;
    state.eventQueue->extractByType(KivEvent::Message, &events);
    for (const KivEvent::Ptr &event : std::as_const(events)) {
        auto *messageEvent = qobject_cast<MessageEvent *>(event.data());
        // Carbons are the user's own traffic: the other resource has them already.
        if (!messageEvent || messageEvent->message().forwarded().isCarbon())
            continue;
        XMPP::Message m = messageEvent->message();
        if (m.findAddresses(XMPP::Address::OriginalFrom).isEmpty())
            m.addAddress(XMPP::Address(XMPP::Address::OriginalFrom, m.from()));
        if (m.findAddresses(XMPP::Address::OriginalTo).isEmpty())
            m.addAddress(XMPP::Address(XMPP::Address::OriginalTo, m.to()));
        m.setTimeStamp(m.timeStamp(), true);
        m.setTo(jid);
        m.setFrom(XMPP::Jid());
        if (state.isConnected())
            state.client->sendMessage(m);
        if (UserListItem *item = roster.entryFor(event->jid()))
            roster.notifyContactUpdate(*item, QString(), false);
    }
    return events.size();
}

void AccountEventRouter::openNextEvent(AccountEventKinds::ActivationType activation)
{
    const KivEvent::Ptr event = state.eventQueue->peekNext();
    if (!event)
        return;
    UserListItem *item = roster.find(event->jid());
    if (!item)
        item = roster.addNonRosterItem(event->jid());
    openNextEventOfContact(*item, activation);
}

void AccountEventRouter::openNextEventOfContact(const UserListItem &item, AccountEventKinds::ActivationType activation)
{
    const KivEvent::Ptr event = state.eventQueue->peek(item.jid(), true);
    if (!event)
        return;
    if (auto *pluginEvent = qobject_cast<PluginEvent *>(event.data())) {
        pluginEvent->activate();
        state.eventQueue->dequeue(event);
        emit queueChanged();
        if (UserListItem *entry = roster.entryFor(event->jid()))
            roster.notifyContactUpdate(*entry, QString(), false);
        return;
    }
    if (state.environment)
        state.environment->openEvent(event, activation);
}

bool AccountEventRouter::flushQueuedChats(const XMPP::Jid &jid, bool remove)
{
    // Without the program's windows nothing shows the chats.
    if (!state.openWindows())
        return false;
    QList<KivEvent::Ptr> chats;
    state.eventQueue->extractChats(&chats, jid, false, false);
    for (const KivEvent::Ptr &event : std::as_const(chats)) {
        auto *messageEvent = static_cast<MessageEvent *>(event.data());
        if (messageEvent->sentToChatDlg())
            continue;
        // The sink declines when no window takes the contact's chats: they stay queued.
        if (!offerToConversation(event->from(), messageEvent->message(), nullptr))
            return false;
        messageEvent->setSentToChatDlg(true);
    }
    if (!remove || chats.isEmpty())
        return true;
    for (const KivEvent::Ptr &event : std::as_const(chats))
        state.eventQueue->dequeue(event);
    const QList<UserListItem *> entries = roster.contactsMatching(jid);
    if (!entries.isEmpty()) {
        roster.notifyContactUpdate(*entries.first(), QString(), false);
        windowActions.refreshReadNext(entries.first()->jid());
    }
    return true;
}

void AccountEventRouter::groupChatMessagesRead(const XMPP::Jid &jid)
{
    state.eventQueue->clear(jid, true);
    const QList<UserListItem *> entries = roster.contactsMatching(jid);
    if (!entries.isEmpty())
        roster.notifyContactUpdate(*entries.first(), QString(), false);
}

void AccountEventRouter::deleteQueueFile()
{
    // A write still pending would bring the file back.
    state.eventQueue->setFileName(QString());
    const QString fileName = EventQueue::fileNameFor(state.settings.id);
    for (const QString &name : QStringList { fileName, fileName + QStringLiteral(".temp"),
             fileName + QStringLiteral(".backup"), EventQueue::journalFileName(fileName) }) {
        if (QFile::exists(name))
            QFile::remove(name);
    }
}

void AccountEventRouter::openDefault(const XMPP::Jid &jid)
{
    UserListItem *item = roster.entryFor(jid);
    if (!item)
        return;
    if (state.eventQueue->count(item->jid(), true) > 0)
        openNextEventOfContact(*item, AccountEventKinds::ActivateByUser);
    else
        windowActions.openDefaultWindow(*item);
}

void AccountEventRouter::loadQueue()
{
    state.eventQueue->setFileName(EventQueue::fileNameFor(state.settings.id));
    state.notificationsReady = false;
    state.eventQueue->loadFile();
    state.notificationsReady = true;
}

bool AccountEventRouter::autoOpenWanted(const KivEvent::Ptr &event) const
{
    const XMPP::Status &manual = state.lastManualStatus;
    if (manual.isAvailable()) {
        const int type = manual.type();
        if (type == XMPP::Status::DND)
            return false;
        if ((type == XMPP::Status::Away || type == XMPP::Status::XA)
            && state.eventSettings().dialogsStayAwayWhileAway())
            return false;
    }
    switch (event->type()) {
    case KivEvent::File:
        return state.eventSettings().opensFileTransfers();
    case KivEvent::Plugin:
        return false;
    case KivEvent::Message: {
        const XMPP::Message shown = static_cast<const MessageEvent *>(event.data())->message().displayMessage();
        if (shown.type() == XMPP::Message::Chat)
            return state.eventSettings().opensChats();
        if (shown.type() == XMPP::Message::Headline)
            return state.eventSettings().opensHeadlines();
        return state.eventSettings().opensMessages();
    }
    default:
        return state.eventSettings().opensMessages();
    }
}
