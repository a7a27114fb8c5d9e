// The account's chat and message windows: opening chats, reading queued events in a
// message window, and the history window.
#include "kivaccount.h"
#include "kivaccount_runtime_p.h"

#include "accountenvironment.h"
#include "accountwindows.h"
#include "eventicon.h"
#include "eventqueue.h"
#include "kivoptions.h"
#include "tabbablewidget.h"
#include "tabdlg.h"
#include "textformat.h"
#include "textutil.h"
#include "windowhelpers.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

#include <algorithm>

Q_LOGGING_CATEGORY(lcAccountWindows, "kivora.accounts.windows")

namespace {

// Null when the account has no environment or the environment has no windows; callers must check
// before using the result.
AccountWindows *windowsOf(const KivAccount *account)
{
    AccountEnvironment *environment = account->environment();
    return environment ? environment->windows() : nullptr;
}

// A passive chat's tab shows this long after its window came up, without taking the focus.
const int passiveTabDelayMs = 1000;

// Quoted text of a reply is wrapped at this width.
const int replyQuoteWidth = 60;

bool isMessageOfType(const KivEvent::Ptr &event, XMPP::Message::Type type)
{
    // The kind is tested first because the cast below is valid only for message events.
    if (event->type() != KivEvent::Message)
        return false;
    return static_cast<const MessageEvent *>(event.data())->message().displayMessage().type() == type;
}

} // namespace

UserListItem *KivAccount::entryOf(const XMPP::Jid &jid) const
{
    // For the account's own bare JID, an entry is taken from the matching contacts only if its
    // full JID, resource included, equals the one asked for. In every other case find() decides.
    if (jid.compare(this->jid(), false)) {
        const QList<UserListItem *> self = contactsMatching(jid);
        if (!self.isEmpty() && self.first()->jid().compare(jid, true))
            return self.first();
    }
    return find(jid);
}

// Reuses a chat window open for any resource of the contact and points it at the requested JID, so
// that changing resource does not open a second window. Null if none is open and none can be
// created.
TabbableWidget *KivAccount::chatWindowFor(const XMPP::Jid &jid)
{
    if (auto *window = qobject_cast<TabbableWidget *>(findChatDialogAnyResource(jid, false))) {
        window->setJid(jid);
        return window;
    }
    return windowsOf(this) ? windowsOf(this)->createChatWindow(this, jid) : nullptr;
}

// ActivateByUser raises the window with focus and ActivatePassive raises it without. Any other
// value, such as ActivateIncoming, leaves the window as it is.
void KivAccount::showChatWindow(TabbableWidget *window, ActivationType activation)
{
    if (activation == ActivateByUser) {
        window->bringToFront(true);
    } else if (activation == ActivatePassive) {
        window->bringToFront(false);
        if (TabDlg *tabs = window->managingTabWindow()) {
            QPointer<TabDlg> guarded(tabs);
            // The tab window is also the timer's context, so the call is dropped if that window is
            // destroyed during the delay.
            QTimer::singleShot(passiveTabDelayMs, tabs, [guarded] {
                if (guarded)
                    guarded->showTabWithoutActivation();
            });
        }
    }
}

TabbableWidget *KivAccount::openChat(const XMPP::Jid &jid, ActivationType activation)
{
    // Must be read before chatWindowFor(), which may create the window and so make every chat look
    // as if it had been open.
    const bool wasOpen = findChatDialogAnyResource(jid, false);
    TabbableWidget *window = chatWindowFor(jid);
    if (!window)
        return nullptr;
    if (!wasOpen) {
        // Chats shown in a window that has been closed since must show in the new one.
        for (const auto &queued : eventQueue()->eventsFor(jid, false)) {
            if (queued.second->type() == KivEvent::Message)
                static_cast<MessageEvent *>(queued.second.data())->setSentToChatDlg(false);
        }
    }
    window->ensureTabbedCorrectly();
    // Queued messages are flushed after the window has its place in a tab and before it is raised,
    // so they are already handled when the user sees it.
    flushQueuedChats(jid, true);
    showChatWindow(window, activation);
    return window;
}

// Finds the entry for the JID, then picks the resource to talk to. A resource given by the caller
// is kept; a bare JID gets one only if a window for it is already open, and otherwise the chat
// stays on the bare JID.
TabbableWidget *KivAccount::actionOpenChat(const XMPP::Jid &jid)
{
    UserListItem *entry = nullptr;
    // An occupant is told apart from others in the room only by the resource, so it is compared
    // and looked up by full JID. A contact is looked up by bare JID.
    const bool occupant = std::any_of(runtime->occupants.cbegin(), runtime->occupants.cend(),
        [&jid](const Runtime::OccupantRecord &record) { return record.jid.compare(jid, true); });
    if (occupant)
        entry = find(jid);
    else
        entry = entryOf(XMPP::Jid(jid.bare()));
    if (!entry) {
        qCWarning(lcAccountWindows, "[%s] not in userlist", qPrintable(jid.full()));
        return nullptr;
    }

    QString resource;
    if (jid.resource().isEmpty()) {
        const ContactResourceList &resources = entry->userResourceList();
        if (!resources.isEmpty()) {
            // The best resource only when a window is already open for exactly it.
            const QString best = resources.priority()->name();
            // With "home" as the best resource, a window open for exactly "home" is used again; if
            // the open window belongs to "work", the JID stays bare.
            if (findDialog("ChatDlg", jid.withResource(best), true))
                resource = best;
        } else {
            // An offline contact keeps talking in the window that is open for it.
            for (QWidget *window : findChatDialogs(jid, false)) {
                const QString open = runtime->dialogs.jidOf(window).resource();
                if (!open.isEmpty()) {
                    resource = open;
                    break;
                }
            }
        }
    }
    return openChat(resource.isEmpty() ? jid : jid.withResource(resource), ActivateByUser);
}

// Accepts JIDs that are not in the contact list. A known contact is opened under its entry's JID,
// not the one passed in; an unknown one is first added as an entry outside the list, because
// actionOpenChat() refuses a JID without an entry.
void KivAccount::actionOpenChat2(const XMPP::Jid &jid)
{
    if (const UserListItem *entry = firstContactMatching(jid)) {
        actionOpenChat(entry->jid());
        return;
    }
    const bool occupant = std::any_of(runtime->occupants.cbegin(), runtime->occupants.cend(),
        [&jid](const Runtime::OccupantRecord &record) { return record.jid.compare(jid, true); });
    if (occupant) {
        // Private chats with room occupants come with the group-chat windows.
        qCInfo(lcAccountWindows, "no private chat window for %s", qPrintable(jid.full()));
        return;
    }
    const XMPP::Jid bare(jid.bare());
    addNonRosterItem(bare);
    actionOpenChat(bare);
}

void KivAccount::addNonRosterItem(const XMPP::Jid &jid)
{
    auto *item = new UserListItem(jid);
    item->setInList(false);
    appendToUserList(item);
    notifyContactUpdate(*item);
}

// The path names the entity and the first key of the query names the action. From
// "message;type=chat;body=Hi" the action is "message", value("type") is "chat" and value("body")
// is "Hi". A key that is absent reads as an empty string.
void KivAccount::openUri(const QUrl &uri)
{
    // Some link forms give a path with a leading slash, which is not part of the JID.
    QString path = uri.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const XMPP::Jid entity(path);
    QUrlQuery query;
    query.setQueryDelimiters(QLatin1Char('='), QLatin1Char(';'));
    // The query is split while still encoded, and values are decoded only when read. "body=a%3Bb"
    // thus stays one value, "a;b"; decoding first would cut it at the semicolon.
    query.setQuery(uri.query(QUrl::FullyEncoded));
    const auto items = query.queryItems(QUrl::FullyDecoded);
    const QString action = items.isEmpty() ? QString() : items.first().first;
    const auto value = [&query](const char *key) {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };

    if (action == QLatin1String("invite") || action == QLatin1String("join") || action == QLatin1String("vcard")) {
        // The join dialog and the contact information come with group chat and vCards.
        qCInfo(lcAccountWindows, "link action \"%s\" for %s: not available yet", qPrintable(action),
            qPrintable(entity.full()));
        return;
    }
    if (action == QLatin1String("roster")) {
        openAddContactDialog(entity, value("name"), value("group"));
        return;
    }
    if (action == QLatin1String("message")) {
        const QString subject = value("subject");
        const QString body = value("body");
        // Only a chat link without a subject goes to a chat window. One with a subject, or with
        // another type, opens a message window that can hold the subject.
        if (value("type") == QLatin1String("chat") && subject.isEmpty()) {
            // actionOpenChat() returns null for a JID without an entry, so one is added first.
            if (!entryOf(XMPP::Jid(entity.bare())))
                addNonRosterItem(entity);
            TabbableWidget *window = actionOpenChat(entity);
            if (window && !body.isEmpty() && windowsOf(this))
                windowsOf(this)->setChatText(window, body);
            return;
        }
        dj_newMessage(entity, body, subject, QString());
        return;
    }
    // A link without an action, or with one not handled above, opens an empty message to the
    // entity.
    dj_newMessage(entity, QString(), QString(), QString());
}

// Opens the chat for exactly this JID, without the entry lookup and the choice of resource made by
// actionOpenChat().
void KivAccount::actionOpenChatSpecific(const XMPP::Jid &jid)
{
    openChat(jid, ActivateByUser);
}

void KivAccount::actionOpenPassiveChatSpecific(const XMPP::Jid &jid)
{
    openChat(jid, ActivatePassive);
}

void KivAccount::actionOpenSavedChat(const XMPP::Jid &jid)
{
    // showChatWindow() does nothing for this activation, so restoring a saved chat does not raise
    // its window.
    openChat(jid, ActivateIncoming);
}

void KivAccount::openDefaultWindow(const UserListItem &item)
{
    const XMPP::Jid jid = item.jid();
    // A joined room is raised if its window is found, and the method ends there either way: a room
    // must not fall through to a one-to-one chat or message.
    if (joinedRooms().contains(jid.full())) {
        if (auto *room = qobject_cast<TabbableWidget *>(findDialog("TabbableWidget", jid, true))) {
            room->ensureTabbedCorrectly();
            room->bringToFront(true);
        }
        return;
    }
    const QString outgoing
        = KivOptions::instance()
              ->getOption(QStringLiteral("options.messages.default-outgoing-message-type"), QStringLiteral("chat"))
              .toString();
    // Any option value other than "message" leads to a chat.
    if (outgoing == QLatin1String("message")) {
        if (QWidget *window
            = windowsOf(this) ? windowsOf(this)->createMessageWindow(this, jid.full(), MessageDraft()) : nullptr)
            window->show();
        return;
    }
    actionOpenChat(jid);
}

QWidget *KivAccount::createEventDialog(const XMPP::Jid &jid)
{
    return windowsOf(this) ? windowsOf(this)->createEventWindow(this, jid, true) : nullptr;
}

// Shows the icon of the next waiting event and the number of waiting events in the JID's event
// window. The event is only peeked at and stays queued. queueChanged() is emitted even when no
// such window is open.
void KivAccount::refreshReadNext(const XMPP::Jid &jid)
{
    QWidget *window = findDialog("EventDlg", jid, true);
    if (window && windowsOf(this)) {
        const KivEvent::Ptr next = eventQueue()->peek(jid, true);
        windowsOf(this)->showReadNext(window, next ? eventIcon(next) : nullptr, eventQueue()->count(jid, true));
    }
    emit queueChanged();
}

void KivAccount::processReadNext(const XMPP::Jid &jid)
{
    if (const UserListItem *entry = entryOf(jid))
        processReadNext(*entry);
}

// Acts on the next event waiting for an open event window. Plain chat messages go to the chat
// window and room messages to the open room; everything else is taken off the queue and shown in
// the event window.
void KivAccount::processReadNext(const UserListItem &item)
{
    // Copied: the item may change under the windows opened below.
    const XMPP::Jid jid = item.jid();
    QWidget *window = findDialog("EventDlg", jid, true);
    if (!window || !windowsOf(this))
        return;
    const KivEvent::Ptr next = eventQueue()->peek(jid, true);
    if (!next)
        return;
    // A chat message that carries a form with fields is kept out of this branch and shown in the
    // event window instead.
    if (isMessageOfType(next, XMPP::Message::Chat)
        && static_cast<const MessageEvent *>(next.data())->message().displayMessage().getForm().fields().isEmpty()) {
        if (TabbableWidget *chat = chatWindowFor(next->from())) {
            chat->ensureTabbedCorrectly();
            // This branch does not dequeue the event itself; handing the waiting messages to the
            // chat is left to flushQueuedChats().
            flushQueuedChats(next->from(), true);
            chat->bringToFront(true);
        }
        return;
    }
    // Without an open window for the room, the message falls through and is shown like any other
    // event.
    if (isMessageOfType(next, XMPP::Message::Groupchat)) {
        if (auto *room = qobject_cast<TabbableWidget *>(findDialog("GCMainDlg", next->from(), true))) {
            room->bringToFront(true);
            return;
        }
    }
    const KivEvent::Ptr event = eventQueue()->dequeue(jid, true);
    windowsOf(this)->showEvent(window, event);
    // The entry is looked up again by the copied JID, since the item passed in may no longer be
    // valid. The notification and the refresh must follow the dequeue to reflect the shorter
    // queue.
    if (const UserListItem *entry = entryOf(jid))
        notifyContactUpdate(*entry);
    refreshReadNext(jid);
}

// An open history window for this JID is raised. A new one has to be registered with trackDialog()
// so that the next call can find it.
void KivAccount::actionHistory(const XMPP::Jid &jid)
{
    if (QWidget *window = findDialog("HistoryDlg", jid, true)) {
        bringWindowToFront(window);
        return;
    }
    if (QWidget *window = windowsOf(this) ? windowsOf(this)->createHistoryWindow(this, jid) : nullptr)
        trackDialog(window, jid);
}

// Shows the given event in an event window of its own without touching the queue. Does nothing if
// message windows are switched off by the option.
void KivAccount::actionHistoryBox(const KivEvent::Ptr &event)
{
    if (!event || !windowsOf(this)
        || !KivOptions::instance()->getOption(QStringLiteral("options.ui.message.enabled"), true).toBool())
        return;
    if (QWidget *window = windowsOf(this)->createEventWindow(this, event->from(), false)) {
        windowsOf(this)->showEvent(window, event);
        window->show();
    }
}

void KivAccount::ed_addAuth(const XMPP::Jid &jid)
{
    // sender() identifies the window whose button was used. If that window answers all requests,
    // every authorization request still in the queue is granted as well.
    auto *window = qobject_cast<QWidget *>(sender());
    dj_addAuth(jid);
    if (window && windowsOf(this) && windowsOf(this)->answersAll(window)) {
        for (const KivEvent::Ptr &event : eventQueue()->eventsOfKind(KivEvent::Auth))
            dj_addAuth(event->jid());
    }
}

void KivAccount::ed_deny(const XMPP::Jid &jid)
{
    // The counterpart of ed_addAuth(): with a window that answers all, the denial extends to each
    // queued authorization request.
    auto *window = qobject_cast<QWidget *>(sender());
    dj_deny(jid);
    if (window && windowsOf(this) && windowsOf(this)->answersAll(window)) {
        for (const KivEvent::Ptr &event : eventQueue()->eventsOfKind(KivEvent::Auth))
            dj_deny(event->jid());
    }
}

QStringList KivAccount::chatWindowJids(const XMPP::Jid &jid) const
{
    QStringList jids;
    // The resource is ignored in the search, so one contact may yield several full JIDs.
    for (QWidget *window : findChatDialogs(jid, false))
        jids.append(runtime->dialogs.jidOf(window).full());
    return jids;
}

// Maps a room occupant's JID to the address the room reports for it. An empty result means a known
// occupant with no address given, while a JID that matches no occupant comes back unchanged.
XMPP::Jid KivAccount::realJid(const XMPP::Jid &jid) const
{
    for (const Runtime::OccupantRecord &record : runtime->occupants) {
        if (!record.jid.compare(jid, true))
            continue;
        // A room that hides its occupants' addresses gives none.
        return record.status.hasMUCItem() ? record.status.mucItem().jid() : XMPP::Jid();
    }
    return jid;
}

QWidget *KivAccount::openMessageWindow(const QString &to, const MessageDraft &draft)
{
    QWidget *window = windowsOf(this) ? windowsOf(this)->createMessageWindow(this, to, draft) : nullptr;
    if (window)
        window->show();
    return window;
}

QWidget *KivAccount::dj_newMessage(
    const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread)
{
    MessageDraft draft;
    // The draft holds rich text, so a plain body is converted first; an empty one leaves the
    // draft's text unset.
    if (!body.isEmpty())
        draft.html = TextFormat::plainToRich(body);
    draft.subject = subject;
    draft.thread = thread;
    return openMessageWindow(jid.full(), draft);
}

QWidget *KivAccount::dj_replyMessage(
    const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread)
{
    QString replySubject;
    // The prefix test is case-sensitive: "Lunch" becomes "Re: Lunch" and "Re: Lunch" stays, but
    // "re: Lunch" becomes "Re: re: Lunch".
    if (!subject.isEmpty())
        replySubject = subject.startsWith(QLatin1String("Re:")) ? subject : QStringLiteral("Re: ") + subject;
    // Trailing line breaks would come back as a quote mark on an empty line.
    QString text = body;
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // A body made up only of line breaks is empty by now and gives no quote at all.
    const QString quoted = text.isEmpty() ? QString() : TextUtil::quote(text, replyQuoteWidth, false);
    return dj_newMessage(jid, quoted, replySubject, thread);
}

QWidget *KivAccount::dj_replyMessage(const XMPP::Jid &jid, const QString &body)
{
    return dj_replyMessage(jid, body, QString(), QString());
}

QWidget *KivAccount::actionSendMessage(const XMPP::Jid &jid)
{
    return openMessageWindow(jid.full(), MessageDraft());
}

QWidget *KivAccount::actionSendMessage(const QList<XMPP::Jid> &jids)
{
    QStringList recipients;
    recipients.reserve(jids.size());
    for (const XMPP::Jid &jid : jids)
        recipients.append(jid.full());
    // All recipients share one window, as a single comma-separated list.
    return openMessageWindow(recipients.join(QStringLiteral(", ")), MessageDraft());
}

QWidget *KivAccount::actionSendUrl(const XMPP::Jid &jid)
{
    MessageDraft draft;
    draft.askForUrl = true;
    return openMessageWindow(jid.full(), draft);
}

// Tells the contact's event window that a reply went out. Chat messages and messages without a
// body do not count as replies. The window is searched under the entry's JID because the message
// may have been addressed to a particular resource.
void KivAccount::noteReplySent(const XMPP::Message &message)
{
    if (message.type() == XMPP::Message::Chat || message.body().isEmpty() || !windowsOf(this))
        return;
    if (const UserListItem *entry = firstContactMatching(message.to())) {
        if (QWidget *window = findDialog("EventDlg", entry->jid(), true))
            windowsOf(this)->replySent(window);
    }
}
