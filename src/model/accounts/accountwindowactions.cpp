/*
 * Turns actions on contacts, room occupants and URIs into signals that ask for windows, and looks
 * up which windows of the account are open. The methods that return a window emit the request
 * first and then search the registry from state.openWindows(), so they find it only if the
 * receivers ran before the emit returned, and they give null without a registry. Chats are
 * addressed through roster entries, which is why an occupant gets a private entry before its chat
 * opens. Events are read from the shared queue: a chat message goes to its chat, others may be
 * dequeued and announced to the open event window.
 */
#include "accountwindowactions.h"

#include "accountgroupchat.h"
#include "accountroster.h"
#include "accountstate.h"
#include "contactinfowindow.h"
#include "eventicon.h"
#include "eventqueue.h"
#include "groupchatwindow.h"
#include "jidutil.h"
#include "kivoptions.h"
#include "rosteractions.h"
#include "statustype.h"
#include "strangerrequests.h"
#include "textformat.h"
#include "textutil.h"
#include "vcardfactory.h"
#include "xdata.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QUrl>
#include <QtCore/QUrlQuery>

Q_LOGGING_CATEGORY(lcAccountWindows, "kivora.accounts.windows")

namespace {

// Quoted text of a reply is wrapped at this width.
const int replyQuoteWidth = 60;

// The kind of event is checked first because the cast is valid only for a MessageEvent; other
// events give false whatever type is asked for.
bool isMessageOfType(const KivEvent::Ptr &event, XMPP::Message::Type type)
{
    if (event->type() != KivEvent::Message)
        return false;
    // The type is read from displayMessage(), the same message whose form processReadNext
    // inspects, so both decisions look at one message.
    return static_cast<const MessageEvent *>(event.data())->message().displayMessage().type() == type;
}

} // namespace

AccountWindowActions::AccountWindowActions(AccountState &state, KivAccount *owner, AccountRoster &roster,
    RosterActions &rosterActions, StrangerRequests &strangers, AccountGroupChat &groupChat, QObject *parent)
    : QObject(parent)
    , state(state)
    , owner(owner)
    , roster(roster)
    , rosterActions(rosterActions)
    , strangers(strangers)
    , groupChat(groupChat)
{
}

// For the account's own bare JID several entries may match, one for each resource, so the first
// match counts only if its resource is equal too. Otherwise, and for other contacts, the roster's
// own search decides. The result can be null.
UserListItem *AccountWindowActions::entryOf(const XMPP::Jid &jid) const
{
    if (jid.compare(state.sessionJid, false)) {
        const QList<UserListItem *> self = roster.contactsMatching(jid);
        if (!self.isEmpty() && self.first()->jid().compare(jid, true))
            return self.first();
    }
    return roster.find(jid);
}

TabbableWidget *AccountWindowActions::chatTab(const XMPP::Jid &jid) const
{
    OpenWindows *windows = state.openWindows();
    return windows ? windows->chatTab(owner, jid) : nullptr;
}

TabbableWidget *AccountWindowActions::chatWindowFor(const XMPP::Jid &jid)
{
    emit chatWindowWanted(jid);
    return chatTab(jid);
}

// Clears the mark that says a queued message was already handed to a chat window. This is done
// only while no window takes messages from the JID; with one open, the marks are left as they are.
void AccountWindowActions::unmarkShownChats(const XMPP::Jid &jid)
{
    if (chatWindowAnyResource(jid, false))
        return;
    for (const auto &queued : state.eventQueue->eventsFor(jid, false)) {
        if (queued.second->type() == KivEvent::Message)
            static_cast<MessageEvent *>(queued.second.data())->setSentToChatDlg(false);
    }
}

// The order matters: once chatWanted has produced a window, unmarkShownChats would return early
// and leave stale marks, so it runs before the signals. The queued chats are asked for last, when
// the window can already be there.
TabbableWidget *AccountWindowActions::openChat(const XMPP::Jid &jid, AccountEventKinds::ActivationType activation)
{
    unmarkShownChats(jid);
    emit chatWanted(jid, activation);
    emit queuedChatsWanted(jid);
    return chatTab(jid);
}

// Opens the chat only for a JID that has a roster entry, so callers with an unknown JID add one
// first. The text travels in the request, and null comes back when there is no entry or no window
// was made.
TabbableWidget *AccountWindowActions::openChatByUser(const XMPP::Jid &jid, const QString &text)
{
    UserListItem *entry = nullptr;
    const bool occupant = groupChat.isOccupant(jid);
    // An occupant's resource is the nick that tells it apart from the others in the room, so the
    // full JID is looked up. For an ordinary contact the resource is dropped, since the entry
    // stands for all of them.
    if (occupant)
        entry = roster.find(jid);
    else
        entry = entryOf(XMPP::Jid(jid.bare()));
    if (!entry) {
        qCWarning(lcAccountWindows, "[%s] not in userlist", qPrintable(jid.full()));
        return nullptr;
    }
    // The program picks the window's resource: it knows the open windows, the account the
    // contact's resources.
    ContactChatRequest request;
    request.jid = jid;
    const ContactResourceList &resources = entry->userResourceList();
    // Online here means that the entry has at least one resource. The check also guards
    // priority(), which is dereferenced below; for an offline contact bestResource stays unset.
    request.online = !resources.isEmpty();
    if (request.online)
        request.bestResource = resources.priority()->name();
    request.text = text;
    // The queued chats are those of the bare JID whatever the resource.
    unmarkShownChats(jid);
    emit contactChatWanted(request);
    emit queuedChatsWanted(jid);
    return chatTab(jid);
}

// Tries the roster first, then the joined rooms, and only then adds an entry outside the roster.
// Without the occupant check before that last step, an occupant would be cut down to its bare JID,
// which is the room.
void AccountWindowActions::openChatWithAnyone(const XMPP::Jid &jid)
{
    if (const UserListItem *entry = roster.firstContactMatching(jid)) {
        openChatByUser(entry->jid());
        return;
    }
    if (groupChat.isOccupant(jid)) {
        openOccupantChat(jid);
        return;
    }
    const XMPP::Jid bare(jid.bare());
    roster.addNonRosterItem(bare);
    openChatByUser(bare);
}

// Finds or creates the private entry of an occupant. The flag made is true only for a new entry,
// so that a caller that needs it briefly removes its own and not one that an open chat still uses.
UserListItem *AccountWindowActions::occupantEntry(const XMPP::Jid &jid, bool *made)
{
    *made = false;
    // A second private chat with the same occupant reuses the entry of the first.
    for (UserListItem *item : roster.userList()) {
        if (item->isPrivate() && item->jid().compare(jid, true))
            return item;
    }
    auto *item = new UserListItem;
    item->setJid(jid);
    item->setInList(false);
    item->setName(jid.resource());
    item->setPrivate(true);
    item->setAvatarFactory(avatars);
    // The entry gets one resource, named after the nick and carrying the occupant's present
    // status, so openChatByUser treats the occupant as online and has a best resource to pass on.
    XMPP::Resource resource(jid.resource(), groupChat.occupantStatus(jid));
    item->userResourceList().append(ContactResource(resource));
    roster.append(item);
    *made = true;
    return item;
}

// The entry has to exist before openChatByUser, which looks an occupant up by its full JID and
// gives up without one. Someone who is not an occupant is ignored.
void AccountWindowActions::openOccupantChat(const XMPP::Jid &jid)
{
    if (!groupChat.isOccupant(jid))
        return;
    bool made = false;
    UserListItem *item = occupantEntry(jid, &made);
    openChatByUser(jid);
    roster.notifyContactUpdate(*item, QString(), false);
}

void AccountWindowActions::openOccupantMessage(const XMPP::Jid &jid)
{
    if (!groupChat.isOccupant(jid))
        return;
    bool made = false;
    UserListItem *item = occupantEntry(jid, &made);
    openMessageWindow(jid.full(), MessageDraft());
    // The message window needs the entry only while it is made; an open chat keeps it.
    if (made)
        roster.remove(item);
}

void AccountWindowActions::openUri(const QUrl &uri)
{
    // A URI with an authority part has a path that starts with a slash, and the JID is what
    // follows it. One leading slash is removed; a path without one is used whole.
    QString path = uri.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const XMPP::Jid entity(path);
    QUrlQuery query;
    // The delimiters are set before the query is parsed, as pairs here are separated by
    // semicolons. For "message;type=chat;body=hi" the first key, "message", is the action, and
    // type and body are its parameters.
    query.setQueryDelimiters(QLatin1Char('='), QLatin1Char(';'));
    // The query is parsed in encoded form and decoded only when a value is read, so an escaped
    // semicolon within a body does not split it.
    query.setQuery(uri.query(QUrl::FullyEncoded));
    const auto items = query.queryItems(QUrl::FullyDecoded);
    const QString action = items.isEmpty() ? QString() : items.first().first;
    const auto value = [&query](const char *key) {
        return query.queryItemValue(QLatin1String(key), QUrl::FullyDecoded);
    };

    if (action == QLatin1String("vcard")) {
        showContactInfo(entity, true);
        return;
    }
    if (action == QLatin1String("invite") || action == QLatin1String("join")) {
        groupChat.openJoinDialog(entity, value("password"));
        return;
    }
    if (action == QLatin1String("roster")) {
        openAddContactDialog(entity, value("name"), value("group"));
        return;
    }
    if (action == QLatin1String("message")) {
        const QString subject = value("subject");
        const QString body = value("body");
        // A chat has no place for a subject, so a message with one goes to a message window even
        // when its type is chat.
        if (value("type") == QLatin1String("chat") && subject.isEmpty()) {
            if (!entryOf(XMPP::Jid(entity.bare())))
                roster.addNonRosterItem(entity);
            openChatByUser(entity, body);
            return;
        }
        newMessage(entity, body, subject, QString());
        return;
    }
    // An unknown or absent action ends here, with an empty message to the JID.
    newMessage(entity, QString(), QString(), QString());
}

void AccountWindowActions::openDefaultWindow(const UserListItem &item)
{
    const XMPP::Jid jid = item.jid();
    // A joined room is never opened as a chat or a message: its window is asked for if there is
    // one, and otherwise nothing happens.
    if (groupChat.joinedRooms().contains(jid.full())) {
        if (state.findWindow<GroupChatWindow>(owner, jid, true))
            emit roomWindowWanted(jid, true);
        return;
    }
    const QString outgoing
        = KivOptions::instance()
              ->getOption(QStringLiteral("options.messages.default-outgoing-message-type"), QStringLiteral("chat"))
              .toString();
    if (outgoing == QLatin1String("message")) {
        openMessageWindow(jid.full(), MessageDraft());
        return;
    }
    openChatByUser(jid);
}

// Own JID, occupant, room and contact are told apart in that order. Only an occupant keeps its
// resource; the others are reduced to the bare JID, so one contact's resources share a window.
void AccountWindowActions::showContactInfo(const XMPP::Jid &jid, bool showStatusInfo)
{
    const bool self = jid.compare(state.jid(), false);
    const bool occupant = !self && groupChat.isOccupant(jid);
    const XMPP::Jid target = occupant ? jid : XMPP::Jid(jid.bare());
    const bool room = !occupant && groupChat.joinedRooms().contains(target.full());

    // An open window is reused: its status is refreshed and it is brought up, with no new card
    // request.
    if (auto *open = state.findWindow<ContactInfoWindow>(owner, target, true)) {
        open->updateStatus();
        open->setStatusVisibility(showStatusInfo);
        emit windowWanted(open->widget());
        return;
    }
    VCardFactory *cards = state.vcardFactory();
    ContactInfoRequest request;
    request.jid = target;
    request.card = !cards ? XMPP::VCard4() : occupant ? cards->occupantVCard(target) : cards->cachedVCard(target);
    request.type = self ? ContactInfoWindow::Own
        : occupant      ? ContactInfoWindow::Occupant
        : room          ? ContactInfoWindow::RoomView
                        : ContactInfoWindow::Contact;
    request.showStatusInfo = showStatusInfo;
    // The card is fetched only when none is at hand and the account is active and logged in.
    // Offline, the window starts with whatever was cached.
    request.fetch = request.card.isNull() && state.active && state.loggedIn;
    emit contactInfoWanted(request);
}

// Collects its choices from the whole roster. Each transport adds one JID and one name, so the two
// lists stay parallel and the same index fits both; a group shared by several contacts is listed
// once, in the order first met.
void AccountWindowActions::openAddContactDialog(const XMPP::Jid &jid, const QString &nick, const QString &group)
{
    AddContactDialogRequest request;
    request.jid = jid;
    request.nick = nick;
    request.group = group;
    for (const UserListItem *item : roster.userList()) {
        if (item->isTransport()) {
            request.transports.append(item->jid().full());
            request.transportNames.append(nickOrJid(item->name(), item->jid().full()));
        }
        for (const QString &name : item->groups()) {
            if (!request.groups.contains(name))
                request.groups.append(name);
        }
    }
    emit addContactWanted(request);
}

QWidget *AccountWindowActions::createEventDialog(const XMPP::Jid &jid)
{
    emit eventWindowWanted(jid);
    OpenWindows *windows = state.openWindows();
    return windows ? windows->eventWindow(owner, jid) : nullptr;
}

// The window is updated only if it is open, with a null icon once the queue has nothing more for
// the JID. queueChanged goes out either way, since other views of the queue do not depend on that
// window.
void AccountWindowActions::refreshReadNext(const XMPP::Jid &jid)
{
    OpenWindows *windows = state.openWindows();
    if (windows && windows->eventWindow(owner, jid)) {
        const KivEvent::Ptr next = state.eventQueue->peek(jid, true);
        emit readNextChanged(jid, next ? eventIcon(next) : nullptr, state.eventQueue->count(jid, true));
    }
    emit queueChanged();
}

void AccountWindowActions::processReadNext(const XMPP::Jid &jid)
{
    if (const UserListItem *entry = entryOf(jid))
        processReadNext(*entry);
}

void AccountWindowActions::processReadNext(const UserListItem &item)
{
    // Copied: the item may change under the windows opened below.
    const XMPP::Jid jid = item.jid();
    OpenWindows *windows = state.openWindows();
    if (!windows || !windows->eventWindow(owner, jid))
        return;
    EventQueue *queue = state.eventQueue;
    const KivEvent::Ptr next = queue->peek(jid, true);
    if (!next)
        return;
    // A chat message that carries a form is kept out of the chat and read in the event window. The
    // cast relies on the type check to its left, which is evaluated first.
    if (isMessageOfType(next, XMPP::Message::Chat)
        && static_cast<const MessageEvent *>(next.data())->message().displayMessage().getForm().fields().isEmpty()) {
        openChat(next->from(), AccountEventKinds::ActivateByUser);
        return;
    }
    // A room message goes to the room's window while that is open and is not dequeued here.
    // Without such a window it falls through and is read like other events.
    if (isMessageOfType(next, XMPP::Message::Groupchat)) {
        if (state.findWindow<GroupChatWindow>(owner, next->from(), true)) {
            emit roomWindowWanted(next->from(), true);
            return;
        }
    }
    const KivEvent::Ptr event = queue->dequeue(jid, true);
    emit nextEventRead(jid, event);
    // The entry is looked up again by JID because the signal above may have changed the roster;
    // the reference passed in is no longer relied on.
    if (const UserListItem *entry = entryOf(jid))
        roster.notifyContactUpdate(*entry, QString(), false);
    refreshReadNext(jid);
}

// The dialog starts with the status last used for the account's login status type, not with an
// empty one.
void AccountWindowActions::openDirectedStatusWindow(const XMPP::Jid &jid)
{
    const XMPP::Status remembered = lastUsedStatus(statusTypeOf(state.loginStatus));
    emit directedStatusDialogWanted(jid, remembered, hasLastPriority());
}

void AccountWindowActions::showStoredEvent(const KivEvent::Ptr &event)
{
    if (!event || !KivOptions::instance()->getOption(QStringLiteral("options.ui.message.enabled"), true).toBool())
        return;
    emit storedEventWanted(event);
}

// The given JID is answered in any case. With everyQueued the same decision, grant or deny, also
// goes to the sender of each queued authorization event and to the strangers' requests.
void AccountWindowActions::answerAuthorization(const XMPP::Jid &jid, bool grant, bool everyQueued)
{
    const auto answer = [this, grant](const XMPP::Jid &to) {
        if (grant)
            rosterActions.addAuth(to, QString());
        else
            rosterActions.deny(to);
    };
    answer(jid);
    if (everyQueued) {
        for (const KivEvent::Ptr &event : state.eventQueue->eventsOfKind(KivEvent::Auth))
            answer(event->jid());
        // The requests waiting in the strangers' list are queued requests too.
        strangers.answerAll(grant);
    }
}

QList<QWidget *> AccountWindowActions::chatWindows(const XMPP::Jid &jid, bool compareResource) const
{
    OpenWindows *windows = state.openWindows();
    return windows ? windows->chatWindows(owner, jid, compareResource) : QList<QWidget *>();
}

QWidget *AccountWindowActions::chatWindow(const XMPP::Jid &jid, bool compareResource) const
{
    const QList<QWidget *> windows = chatWindows(jid, compareResource);
    return windows.isEmpty() ? nullptr : windows.first();
}

QWidget *AccountWindowActions::chatWindowAnyResource(const XMPP::Jid &jid, bool allowAnyResource) const
{
    OpenWindows *windows = state.openWindows();
    return windows ? windows->chatWindowFor(owner, jid, allowAnyResource) : nullptr;
}

// The resource is removed before the search so that windows of all the contact's resources are
// considered. A window opened for the bare JID contributes an empty string, so the list can be
// non-empty without naming a resource.
QStringList AccountWindowActions::chatResources(const XMPP::Jid &jid) const
{
    QStringList resources;
    const QStringList jids = chatWindowJids(XMPP::Jid(jid.bare()));
    for (const QString &open : jids)
        resources.append(XMPP::Jid(open).resource());
    return resources;
}

QStringList AccountWindowActions::chatWindowJids(const XMPP::Jid &jid) const
{
    QStringList jids;
    if (OpenWindows *windows = state.openWindows()) {
        for (const XMPP::Jid &open : windows->chatWindowJids(owner, jid))
            jids.append(open.full());
    }
    return jids;
}

// Takes text rather than a JID because the address may name several recipients. The window is read
// from the registry's last answer, so nothing else may be asked for between the signal and that
// call.
QWidget *AccountWindowActions::openMessageWindow(const QString &to, const MessageDraft &draft)
{
    emit messageWindowWanted(to, draft);
    OpenWindows *windows = state.openWindows();
    return windows ? windows->lastAnswer(owner) : nullptr;
}

QWidget *AccountWindowActions::newMessage(
    const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread)
{
    MessageDraft draft;
    if (!body.isEmpty())
        draft.html = TextFormat::plainToRich(body);
    draft.subject = subject;
    draft.thread = thread;
    return openMessageWindow(jid.full(), draft);
}

// The subject gets its prefix once: "Lunch" becomes "Re: Lunch", and "Re: Lunch" stays as it is.
// The comparison is case-sensitive, and an empty subject stays empty.
QWidget *AccountWindowActions::replyMessage(
    const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread)
{
    QString replySubject;
    if (!subject.isEmpty())
        replySubject = subject.startsWith(QLatin1String("Re:")) ? subject : QStringLiteral("Re: ") + subject;
    // Trailing line breaks would come back as a quote mark on an empty line.
    QString text = body;
    while (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // A body made only of line breaks is empty by now and gives no quote, so the new window's
    // editor starts empty.
    const QString quoted = text.isEmpty() ? QString() : TextUtil::quote(text, replyQuoteWidth, false);
    return newMessage(jid, quoted, replySubject, thread);
}

// Tells the event window of the contact that it was answered. Chat messages and messages without a
// body do not count, and the window is searched under the entry's JID, which may differ from the
// message's address in its resource.
void AccountWindowActions::noteReplySent(const XMPP::Message &message)
{
    OpenWindows *windows = state.openWindows();
    if (message.type() == XMPP::Message::Chat || message.body().isEmpty() || !windows)
        return;
    if (const UserListItem *entry = roster.firstContactMatching(message.to())) {
        if (windows->eventWindow(owner, entry->jid()))
            emit replySentTo(entry->jid());
    }
}
