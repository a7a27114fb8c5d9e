#include "incomingmessages.h"

#include "accounteventrouter.h"
#include "accountgroupchat.h"
#include "accountmessages.h"
#include "accountpgp.h"
#include "accountroster.h"
#include "accountstate.h"
#include "accountwindowactions.h"
#include "captchachallenge.h"
#include "client.h"
#include "groupchatwindow.h"
#include "messagesettings.h"
#include "mucinvite.h"
#include "outgoingmessages.h"
#include "uilanguagetext.h"
#include "url.h"
#include "xdata.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>

Q_LOGGING_CATEGORY(lcIncomingMessages, "kivora.accounts.incoming")

namespace {

// Whether a message carries anything worth an event.
bool hasContent(const XMPP::Message &m)
{
    return !m.body().isEmpty() || !m.urlList().isEmpty() || !m.invite().isEmpty() || m.containsEvents()
        || m.chatState() != XMPP::StateNone || !m.subjectMap().isEmpty() || !m.rosterExchangeItems().isEmpty()
        || !m.mucInvites().isEmpty() || !m.getForm().fields().isEmpty() || m.messageReceipt() != XMPP::ReceiptNone
        || !m.mucStatusCodes().isEmpty() || !m.reactions().targetId.isEmpty() || !m.retraction().isEmpty();
}

} // namespace

IncomingMessages::IncomingMessages(KivAccount *owner, AccountState &state, AccountRoster &roster, AccountPgp &pgp,
    AccountGroupChat &groupChat, AccountWindowActions &windowActions, AccountEventRouter &router,
    OutgoingMessages &outgoing, QObject *parent)
    : QObject(parent)
    , owner(owner)
    , state(state)
    , roster(roster)
    , pgp(pgp)
    , groupChat(groupChat)
    , windowActions(windowActions)
    , router(router)
    , outgoing(outgoing)
{
}

void IncomingMessages::sessionEnded()
{
    failedThisSession = false;
    copies.clear();
}

HeldAcknowledgement::Owner IncomingMessages::acknowledgementOwner()
{
    const QPointer<IncomingMessages> self(this);
    return { [self](const QString &store) { return self && self->storeFailed(store); },
        [self] {
            if (self)
                self->stored();
        } };
}

void IncomingMessages::stored()
{
    // A session that failed to keep a message has not mended the store, whatever it
    // kept besides.
    if (failedThisSession)
        return;
    failedSessions = 0;
    userTold = false;
}

bool IncomingMessages::storeFailed(const QString &store)
{
    if (!failedThisSession) {
        failedThisSession = true;
        ++failedSessions;
    }
    const QString name = state.name();
    if (failedSessions > maxRedeliveries) {
        // New sessions would only bring it again: this one goes on, and the message stays
        // with the server, which sends it again at the next login.
        qCWarning(lcIncomingMessages,
            "%s: the %s failed to keep a received message, again after %d new sessions; it stays unacknowledged, "
            "with everything the session receives after it",
            qPrintable(name), qPrintable(store), maxRedeliveries);
        tellUser(store);
        return true;
    }
    // The server keeps what a session that ended never acknowledged, and sends it again
    // at the next login.
    qCWarning(lcIncomingMessages,
        "%s: the %s failed to keep a received message; the session ends without acknowledging it", qPrintable(name),
        qPrintable(store));
    QTimer::singleShot(0, this, &IncomingMessages::reconnectWanted);
    return true;
}

void IncomingMessages::tellUser(const QString &store)
{
    if (userTold)
        return;
    userTold = true;
    const QString where
        = store == QLatin1String("history") ? tr("the message history") : tr("the list of unread events");
    QString text = tr("Kivora cannot store the messages that the account \"%1\" receives in %2.\n\n"
                      "So that none of them is lost, Kivora does not confirm them to the server: "
                      "the server keeps them and sends them again at the next login, together "
                      "with every message received after them.\n\n"
                      "Check that the profile's folder can be written to and that the disk is "
                      "not full.")
                       .arg(state.name(), where);
    if (store == QLatin1String("history"))
        text += QLatin1Char(' ')
            + tr("If the history cannot be mended, \"Log message history\" can be switched off in "
                 "the account's settings.");
    state.showMessage(AccountMessageKind::Warning, tr("Messages Not Stored"), text);
}

void IncomingMessages::receive(const XMPP::Message &message)
{
    XMPP::Client *client = state.client;
    // Taken while the client handles the stanza: only then does the hold cover it.
    const HeldAcknowledgement::Ptr hold = HeldAcknowledgement::hold(client, acknowledgementOwner());
    XMPP::Message m = message;
    XMPP::Message shown = m.displayMessage();
    if (shown.from().isEmpty())
        shown.setFrom(XMPP::Jid(client->jid().domain()));
    if (m.forwarded().isCarbon() && !shown.spooled() && m.forwarded().timeStamp().isValid())
        shown.setTimeStamp(m.forwarded().timeStamp(), false);
    // A sender whose earlier message is still being decrypted keeps its order.
    if (holdBehindDecryption({ m, hold }))
        return;

    // Only the own server speaks for the user's other addresses: a stranger's ofrom/oto
    // must not make a message look as if it came from someone else.
    if (shown.from().compare(client->jid(), false) && m.forwarded().type() == XMPP::Forwarding::NotForwarded) {
        const XMPP::AddressList ofrom = shown.findAddresses(XMPP::Address::OriginalFrom);
        const XMPP::AddressList oto = shown.findAddresses(XMPP::Address::OriginalTo);
        if (!ofrom.isEmpty() && !oto.isEmpty()) {
            // Marked as a forward that wraps the relaying stanza, so that the chat view
            // and the queue file show it as forwarded rather than as the sender's own.
            XMPP::Message relay(shown.to());
            relay.setFrom(shown.from());
            relay.setTimeStamp(shown.timeStamp(), false);
            XMPP::Forwarding forward;
            forward.setType(XMPP::Forwarding::Forwarded);
            forward.setMessage(relay);
            shown.setFrom(ofrom.first().jid());
            shown.setTo(oto.first().jid());
            shown.setForwarded(forward);
        }
    }
    if (needsDecryption(m)) {
        decryptionQueue.append({ m, hold });
        drainDecryptionQueue();
        return;
    }
    accept(m, hold);
}

void IncomingMessages::accept(const XMPP::Message &message, const HeldAcknowledgement::Ptr &hold)
{
    XMPP::Message m = message;
    // Copies of the user's own traffic come from the own bare JID only; anything else
    // would let a stranger speak in the user's name, to the plug-ins as well.
    if (m.forwarded().isCarbon() && m.from() != XMPP::Jid(state.client->jid().bare()))
        return;
    XMPP::Message shown = m.displayMessage();
    const bool sentCarbon = m.forwarded().type() == XMPP::Forwarding::CarbonSent;
    // What this resource sent another of the user's comes back as the other's carbon.
    if (m.forwarded().type() == XMPP::Forwarding::CarbonReceived && shown.from().compare(state.client->jid(), true))
        return;
    // A room's messages reach the room window, never as copies of a chat; the same
    // message as a carbon and delivered here as well counts once. Rooms send their
    // history again at each join, so their messages are never taken for repeats.
    if (shown.type() == XMPP::Message::Groupchat ? m.forwarded().isCarbon()
                                                 : copies.isRepeat(shown, state.client->jid().bare()))
        return;

    if (shown.type() != XMPP::Message::Error && !hasContent(shown))
        return;
    chooseUiLanguageTexts(shown);
    if (shown.type() == XMPP::Message::Headline && state.messageSettings().ignoresHeadlines())
        return;
    if (shown.getForm().registrationFormType() == QLatin1String("urn:xmpp:captcha")) {
        // A stale challenge or one without fields is an ordinary message.
        if (XMPP::CaptchaChallenge(shown).isValid()) {
            if (!sentCarbon)
                emit captchaRequested(shown.from(), shown);
            return;
        }
    }

    if (shown.type() == XMPP::Message::Groupchat) {
        KivEvent::Ptr event(new MessageEvent(m, owner));
        event->setOriginLocal(false);
        router.route(event, KivAccount::ActivateIncoming, hold);
        return;
    }

    XMPP::Jid peer = m.displayJid();
    QList<UserListItem *> entries;
    if (!sentCarbon) {
        entries = roster.contactsMatching(peer);
        if (!entries.isEmpty())
            entries.first()->setLastIncomingKind(shown.type() == XMPP::Message::Chat ? 1 : 0);
        if (entries.isEmpty() && state.messageSettings().ignoresStrangers()
            && !(state.messageSettings().acceptsRoomPrivateMessages() && isRoomPrivateMessage(m.from())))
            return;
    }
    peer = entries.isEmpty() ? XMPP::Jid(peer.bare()) : entries.first()->jid();

    if (shown.type() == XMPP::Message::Error) {
        const XMPP::Stanza::Error error = shown.error();
        const QPair<QString, QString> text = error.description();
        QString body = text.first + QStringLiteral(".\n") + text.second;
        if (!error.text.isEmpty())
            body += QStringLiteral("\n") + error.text;
        body += QStringLiteral("\n------\n") + shown.body();
        shown.setBody(body);
    } else {
        if (shown.invite().isEmpty() && !shown.body().isEmpty() && shown.mucInvites().isEmpty()
            && m.rosterExchangeItems().isEmpty())
            emit resourceSecurityLearned(peer, m.wasEncrypted());
        if (!m.forwarded().isCarbon() && !m.rosterExchangeItems().isEmpty()) {
            KivEvent::Ptr event(new RosterExchangeEvent(peer, m.rosterExchangeItems(), m.body(), owner));
            router.route(event, KivAccount::ActivateIncoming, hold);
            return;
        }
        const QString forced = state.messageSettings().forcedIncomingType();
        if (shown.type() != XMPP::Message::Headline && shown.invite().isEmpty() && shown.mucInvites().isEmpty()) {
            if (forced == QLatin1String("message")) {
                shown.setType(XMPP::Message::Normal);
            } else if (forced == QLatin1String("chat")) {
                shown.setType(XMPP::Message::Chat);
            } else if (forced == QLatin1String("current-open")) {
                OpenWindows *windows = state.openWindows();
                const bool shownWindow = windows && windows->showsChatWith(owner, peer, m.from());
                shown.setType(shownWindow ? XMPP::Message::Chat : XMPP::Message::Normal);
            }
        }

        // The resource the message was for answers a carbon's request.
        const QString receiptId = m.forwarded().isCarbon() ? QString() : shown.id();
        if (shown.messageReceipt() == XMPP::ReceiptRequest && !receiptId.isEmpty()
            && state.messageSettings().sendsReceipts() && receiptWanted(peer)) {
            XMPP::Message receipt(shown.from());
            receipt.setMessageReceiptId(receiptId);
            receipt.setMessageReceipt(XMPP::ReceiptReceived);
            outgoing.send(receipt, false);
        }
    }

    KivEvent::Ptr event(new MessageEvent(m, owner));
    event->setOriginLocal(false);
    router.route(event, KivAccount::ActivateIncoming, hold);
}

// Receipts go to the user's own resources, to rooms, and to contacts who see the user's
// presence anyway.
bool IncomingMessages::receiptWanted(const XMPP::Jid &peer) const
{
    if (peer.compare(roster.selfItem().jid(), false) || groupChat.joinedRooms().contains(peer.bare()))
        return true;
    const XMPP::Status status = state.loginStatus;
    if (status.isInvisible() || status.type() == XMPP::Status::Invisible)
        return false;
    const UserListItem *item = roster.find(peer);
    const int sub = item ? item->subscription().type() : XMPP::Subscription::None;
    return item && item->inList() && (sub == XMPP::Subscription::To || sub == XMPP::Subscription::Both);
}

bool IncomingMessages::needsDecryption(const XMPP::Message &message) const
{
    return !message.displayMessage().xencrypted().isEmpty() && pgp.decryptionUsable();
}

bool IncomingMessages::holdBehindDecryption(const Pending &pending)
{
    const XMPP::Jid sender = pending.message.displayMessage().from();
    for (const Pending &queued : std::as_const(decryptionQueue)) {
        if (queued.message.displayMessage().from().compare(sender, true)) {
            decryptionQueue.append(pending);
            return true;
        }
    }
    return false;
}

void IncomingMessages::drainDecryptionQueue()
{
    while (!decryptionQueue.isEmpty()) {
        // One decryption at a time: a second start would accept the head twice.
        if (decrypting)
            return;
        const Pending head = decryptionQueue.first();
        if (needsDecryption(head.message)) {
            decrypting = true;
            pgp.startDecryption(head.message);
            return;
        }
        decryptionQueue.removeFirst();
        accept(head.message, head.hold);
    }
}

void IncomingMessages::decryptionFinished(const XMPP::Message &decrypted, bool ok)
{
    if (!decrypting)
        return;
    decrypting = false;
    const HeldAcknowledgement::Ptr hold
        = decryptionQueue.isEmpty() ? HeldAcknowledgement::Ptr() : decryptionQueue.takeFirst().hold;
    if (ok)
        accept(decrypted, hold);
    drainDecryptionQueue();
}

bool IncomingMessages::isRoomPrivateMessage(const XMPP::Jid &sender) const
{
    return state.findWindow<GroupChatWindow>(owner, XMPP::Jid(sender.bare()), true) != nullptr;
}
