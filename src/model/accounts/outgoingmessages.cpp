#include "outgoingmessages.h"

#include "accountenvironment.h"
#include "accountgroupchat.h"
#include "accountpluginhooks.h"
#include "accountroster.h"
#include "accountstate.h"
#include "accountwindowactions.h"
#include "bobdata.h"
#include "bobmanager.h"
#include "chatdraft.h"
#include "client.h"
#include "filesharingmanager.h"
#include "jt_bitsofbinary.h"
#include "kivoptions.h"
#include "rooms.h"
#include "undeliveredmessages.h"
#include "xdata.h"

#include <QtCore/QPointer>

OutgoingMessages::OutgoingMessages(KivAccount *owner, AccountState &state, AccountRoster &roster,
    AccountGroupChat &groupChat, AccountWindowActions &windowActions, UndeliveredMessages &undelivered, QObject *parent)
    : QObject(parent)
    , owner(owner)
    , state(state)
    , roster(roster)
    , groupChat(groupChat)
    , windowActions(windowActions)
    , undelivered(undelivered)
{
}

bool OutgoingMessages::send(const XMPP::Message &message, bool log)
{
    if (!state.isConnected())
        return false;
    // Copies share the message's record, so the caller sees every change made here.
    XMPP::Message m = message;
    const XMPP::Jid to = m.to();
    const QString forced
        = KivOptions::instance()
              ->getOption(QStringLiteral("options.messages.force-incoming-message-type"), QStringLiteral("no"))
              .toString();
    if (forced == QLatin1String("current-open")) {
        if (UserListItem *item = roster.firstContactMatching(to)) {
            if (item->lastIncomingKind() == 0)
                m.setType(XMPP::Message::Normal);
            else if (item->lastIncomingKind() == 1)
                m.setType(XMPP::Message::Chat);
        }
    }

    const bool hasBody = !m.body().isEmpty();
    if (AccountPluginHooks *hooks = hasBody ? state.hooks() : nullptr) {
        QString body = m.body();
        QString subject = m.subject();
        const QString type = m.type() == XMPP::Message::Normal ? QString() : m.typeStr();
        if (hooks->filterOutgoingMessage(owner, to, body, type, subject))
            return false;
        if (body != m.body())
            m.setBody(body);
        if (subject != m.subject())
            m.setSubject(subject);
    }

    // Who does not receive the user's presence learns the nick from the message; in a
    // room, and in a private chat through it, the nick is the one used there.
    const bool toOccupant = groupChat.roomModels()->isOccupant(to);
    const bool throughRoom
        = m.type() == XMPP::Message::Groupchat || groupChat.joinedRooms().contains(to.bare()) || toOccupant;
    if (hasBody && !throughRoom) {
        const UserListItem *item = roster.firstContactMatching(to);
        const int sub = item ? item->subscription().type() : XMPP::Subscription::None;
        if (!item
            || (!item->isConference() && !item->isPrivate() && sub != XMPP::Subscription::Both
                && sub != XMPP::Subscription::From))
            m.setNick(roster.selfItem().name());
    }

    // What the user wrote, corrected, reacted or took back; not the chat states and
    // receipts the program sends by itself, which a later session has no use for.
    const bool noted = log && m.type() != XMPP::Message::Error
        && (hasBody || !m.reactions().targetId.isEmpty() || !m.retraction().isEmpty());
    if (noted)
        undelivered.noteSent(m, toOccupant);
    if (noted && undelivered.holdsBack()) {
        // What the last session left to send again goes first.
        undelivered.sendAfterWaiting(m);
    } else {
        if (!state.client->sendMessage(m)) {
            // Its body was for the peer's eyes only, and nothing encrypted it: nothing went out.
            emit systemLineWanted(to, tr("The message was not sent: it could not be encrypted.").toHtmlEscaped());
            return false;
        }
        if (noted)
            undelivered.askConfirmation();
        // The send has marked what left encrypted.
        if (m.invite().isEmpty() && hasBody)
            emit resourceSecurityLearned(to, m.wasEncrypted());
    }

    if (log && hasBody && m.type() != XMPP::Message::Groupchat && m.xencrypted().isEmpty()) {
        // The history keeps the message's own time: one its sender gave none has the send's.
        const QDateTime sent = QDateTime::currentDateTime();
        XMPP::Message logged = m;
        if (!logged.timeStamp().isValid())
            logged.setTimeStamp(sent);
        auto *event = new MessageEvent(logged, owner);
        event->setOriginLocal(true);
        event->setTimeStamp(sent);
        const KivEvent::Ptr ptr(event);
        // A private chat with a room occupant is kept apart from the room's own history.
        const HistoryContactType contactType
            = toOccupant ? HistoryContactType::RoomOccupant : HistoryContactType::RosterContact;
        const XMPP::AddressList addresses = m.addresses();
        if (addresses.isEmpty()) {
            emit historyEntryWanted(to, ptr, contactType);
        } else {
            for (const XMPP::Address &address : addresses)
                emit historyEntryWanted(address.jid(), ptr, contactType);
        }
    }
    if (log && hasBody && m.type() != XMPP::Message::Groupchat)
        emit soundWanted(SoundKind::OutgoingChat);
    windowActions.noteReplySent(m);
    return true;
}

XMPP::Message OutgoingMessages::chatMessage(const XMPP::Jid &to, const ChatDraft &draft, bool peerWantsEvents) const
{
    if (draft.sharesFiles) {
        // Only a contact sent a file may fetch it from us through Jingle.
        if (FileSharingManager *shares = state.environment ? state.environment->fileSharingManager() : nullptr) {
            for (const XMPP::Reference &reference : draft.references)
                shares->recordSharedWith(reference.mediaSharing().file.hashes(), to);
        }
    }
    return draft.message(to, state.client->newId(), state.chatSessionSettings(), peerWantsEvents);
}

void OutgoingMessages::sendForm(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid)
{
    if (!state.isAvailable())
        return;
    XMPP::Message message(jid);
    message.setThread(thread, true);
    message.setForm(form);
    state.client->sendMessage(message);
}

void OutgoingMessages::loadBitsOfBinary(const XMPP::Jid &itemOwner, const QString &cid, QObject *context,
    const std::function<void(bool success, const QByteArray &data, const QByteArray &mediaType)> &callback)
{
    QPointer<QObject> receiver(context);
    const auto answer = [receiver, callback](bool success, const XMPP::BoBData &item) {
        if (!receiver || !callback)
            return;
        if (success)
            callback(true, item.data(), item.type().toLatin1());
        else
            callback(false, QByteArray(), QByteArray());
    };

    XMPP::Client *session = state.client;
    const XMPP::BoBData cached = session->bobManager()->bobData(cid);
    if (!cached.isNull()) {
        answer(true, cached);
        return;
    }
    if (!session->hasStream()) {
        // A task on a broken connection is dropped without ending; answer now.
        answer(false, XMPP::BoBData());
        return;
    }
    auto *task = new XMPP::JT_BitsOfBinary(session->rootTask());
    connect(task, &XMPP::Task::finished, receiver.data(), [task, answer] {
        // A result without the item is no answer either.
        const bool found = task->success() && !task->data().isNull();
        answer(found, found ? task->data() : XMPP::BoBData());
    });
    task->get(itemOwner, cid);
    task->go(true);
}
