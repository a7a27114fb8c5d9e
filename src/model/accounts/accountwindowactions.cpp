#include "accountwindowactions.h"

#include "accountgroupchat.h"
#include "accountroster.h"
#include "accountstate.h"
#include "accountwindows.h"
#include "bookmarkeditorwindow.h"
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

bool isMessageOfType(const KivEvent::Ptr &event, XMPP::Message::Type type)
{
    if (event->type() != KivEvent::Message)
        return false;
    return static_cast<const MessageEvent *>(event.data())->message().displayMessage().type() == type;
}

} // namespace

AccountWindowActions::AccountWindowActions(AccountState &state, KivAccount *owner, AccountDialogRegistry &dialogs,
    AccountRoster &roster, RosterActions &rosterActions, StrangerRequests &strangers, AccountGroupChat &groupChat,
    QObject *parent)
    : QObject(parent)
    , state(state)
    , owner(owner)
    , dialogs(dialogs)
    , roster(roster)
    , rosterActions(rosterActions)
    , strangers(strangers)
    , groupChat(groupChat)
{
}

UserListItem *AccountWindowActions::entryOf(const XMPP::Jid &jid) const
{
    if (jid.compare(state.sessionJid, false)) {
        const QList<UserListItem *> self = roster.contactsMatching(jid);
        if (!self.isEmpty() && self.first()->jid().compare(jid, true))
            return self.first();
    }
    return roster.find(jid);
}

TabbableWidget *AccountWindowActions::chatWindowFor(const XMPP::Jid &jid)
{
    AccountWindows *windows = state.windows();
    if (!windows)
        return nullptr;
    if (TabbableWidget *window = windows->chatWindowFor(owner, jid))
        return window;
    return windows->createChatWindow(owner, jid);
}

TabbableWidget *AccountWindowActions::openChat(const XMPP::Jid &jid, AccountEventKinds::ActivationType activation)
{
    const bool wasOpen = chatWindowAnyResource(jid, false);
    TabbableWidget *window = chatWindowFor(jid);
    if (!window)
        return nullptr;
    if (!wasOpen) {
        // Chats shown in a window that has been closed since must show in the new one.
        for (const auto &queued : state.eventQueue->eventsFor(jid, false)) {
            if (queued.second->type() == KivEvent::Message)
                static_cast<MessageEvent *>(queued.second.data())->setSentToChatDlg(false);
        }
    }
    emit queuedChatsWanted(jid);
    emit chatWanted(jid, activation);
    return window;
}

TabbableWidget *AccountWindowActions::openChatByUser(const XMPP::Jid &jid)
{
    UserListItem *entry = nullptr;
    const bool occupant = groupChat.isOccupant(jid);
    if (occupant)
        entry = roster.find(jid);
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
            if (chatWindow(jid.withResource(best), true))
                resource = best;
        } else {
            // An offline contact keeps talking in the window that is open for it.
            for (QWidget *window : chatWindows(jid, false)) {
                const QString open = registeredJid(window).resource();
                if (!open.isEmpty()) {
                    resource = open;
                    break;
                }
            }
        }
    }
    return openChat(resource.isEmpty() ? jid : jid.withResource(resource), AccountEventKinds::ActivateByUser);
}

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
    XMPP::Resource resource(jid.resource(), groupChat.occupantStatus(jid));
    item->userResourceList().append(ContactResource(resource));
    roster.append(item);
    *made = true;
    return item;
}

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
    QString path = uri.path(QUrl::FullyDecoded);
    if (path.startsWith(QLatin1Char('/')))
        path.remove(0, 1);
    const XMPP::Jid entity(path);
    QUrlQuery query;
    query.setQueryDelimiters(QLatin1Char('='), QLatin1Char(';'));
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
        if (value("type") == QLatin1String("chat") && subject.isEmpty()) {
            if (!entryOf(XMPP::Jid(entity.bare())))
                roster.addNonRosterItem(entity);
            TabbableWidget *window = openChatByUser(entity);
            if (window && !body.isEmpty() && state.windows())
                state.windows()->setChatText(window, body);
            return;
        }
        newMessage(entity, body, subject, QString());
        return;
    }
    newMessage(entity, QString(), QString(), QString());
}

void AccountWindowActions::openDefaultWindow(const UserListItem &item)
{
    const XMPP::Jid jid = item.jid();
    if (groupChat.joinedRooms().contains(jid.full())) {
        if (dialogs.find<GroupChatWindow>(jid, true))
            emit roomWindowWanted(jid);
        return;
    }
    const QString outgoing
        = KivOptions::instance()
              ->getOption(QStringLiteral("options.messages.default-outgoing-message-type"), QStringLiteral("chat"))
              .toString();
    if (outgoing == QLatin1String("message")) {
        AccountWindows *windows = state.windows();
        if (QWidget *window = windows ? windows->createMessageWindow(owner, jid.full(), MessageDraft()) : nullptr)
            windows->showWindow(window);
        return;
    }
    openChatByUser(jid);
}

void AccountWindowActions::showContactInfo(const XMPP::Jid &jid, bool showStatusInfo)
{
    const bool self = jid.compare(state.jid(), false);
    const bool occupant = !self && groupChat.isOccupant(jid);
    const XMPP::Jid target = occupant ? jid : XMPP::Jid(jid.bare());
    const bool room = !occupant && groupChat.joinedRooms().contains(target.full());

    if (auto *open = dialogs.find<ContactInfoWindow>(target, true)) {
        open->updateStatus();
        open->setStatusVisibility(showStatusInfo);
        showInFront(open->widget());
        return;
    }
    AccountWindows *windows = state.windows();
    if (!windows) {
        qCInfo(lcAccountWindows, "no information window for %s", qPrintable(target.full()));
        return;
    }
    VCardFactory *cards = state.vcardFactory();
    const XMPP::VCard4 card = !cards ? XMPP::VCard4()
        : occupant                   ? cards->occupantVCard(target)
                                     : cards->cachedVCard(target);
    const int type = self ? ContactInfoWindow::Own
        : occupant        ? ContactInfoWindow::Occupant
        : room            ? ContactInfoWindow::RoomView
                          : ContactInfoWindow::Contact;
    ContactInfoWindow *window = windows->createInfoWindow(owner, type, target, card);
    if (!window)
        return;
    window->setStatusVisibility(showStatusInfo);
    windows->showWindow(window->widget());
    if (card.isNull() && state.active && state.loggedIn)
        window->doRefresh();
}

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
    AccountWindows *windows = state.windows();
    if (QWidget *dialog = windows ? windows->createAddContactWindow(owner, request) : nullptr)
        windows->showWindow(dialog);
}

QWidget *AccountWindowActions::createEventDialog(const XMPP::Jid &jid)
{
    AccountWindows *windows = state.windows();
    return windows ? windows->createEventWindow(owner, jid, true) : nullptr;
}

void AccountWindowActions::refreshReadNext(const XMPP::Jid &jid)
{
    AccountWindows *windows = state.windows();
    if (QWidget *window = windows ? windows->eventWindow(owner, jid) : nullptr) {
        const KivEvent::Ptr next = state.eventQueue->peek(jid, true);
        windows->showReadNext(window, next ? eventIcon(next) : nullptr, state.eventQueue->count(jid, true));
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
    AccountWindows *windows = state.windows();
    QWidget *window = windows ? windows->eventWindow(owner, jid) : nullptr;
    if (!window)
        return;
    EventQueue *queue = state.eventQueue;
    const KivEvent::Ptr next = queue->peek(jid, true);
    if (!next)
        return;
    if (isMessageOfType(next, XMPP::Message::Chat)
        && static_cast<const MessageEvent *>(next.data())->message().displayMessage().getForm().fields().isEmpty()) {
        if (chatWindowFor(next->from())) {
            emit queuedChatsWanted(next->from());
            emit chatWanted(next->from(), AccountEventKinds::ActivateByUser);
        }
        return;
    }
    if (isMessageOfType(next, XMPP::Message::Groupchat)) {
        if (dialogs.find<GroupChatWindow>(next->from(), true)) {
            emit roomWindowWanted(next->from());
            return;
        }
    }
    const KivEvent::Ptr event = queue->dequeue(jid, true);
    windows->showEvent(window, event);
    if (const UserListItem *entry = entryOf(jid))
        roster.notifyContactUpdate(*entry, QString(), false);
    refreshReadNext(jid);
}

void AccountWindowActions::showHistory(const XMPP::Jid &jid)
{
    AccountWindows *windows = state.windows();
    if (QWidget *window = windows ? windows->historyWindow(owner, jid) : nullptr) {
        showInFront(window);
        return;
    }
    if (QWidget *window = windows ? windows->createHistoryWindow(owner, jid) : nullptr)
        dialogs.track(windows->windowObject(window), jid);
}

void AccountWindowActions::openServiceDialog(const XMPP::Jid &jid, ServiceDialogFinder find, ServiceDialogMaker make)
{
    AccountWindows *windows = state.windows();
    if (!windows)
        return;
    if (QWidget *open = (windows->*find)(owner, jid))
        showInFront(open);
    else if (QWidget *dialog = (windows->*make)(owner, jid))
        windows->showWindow(dialog);
}

void AccountWindowActions::showNewWindow(QWidget *window)
{
    if (window)
        showInFront(window);
}

void AccountWindowActions::showInFront(QWidget *window)
{
    if (AccountWindows *windows = state.windows())
        windows->showWindow(window);
    emit windowWanted(window);
}

void AccountWindowActions::openStatusWindow(const XMPP::Status &status, bool withPriority)
{
    AccountWindows *windows = state.windows();
    showNewWindow(windows ? windows->createStatusWindow(owner, status, withPriority) : nullptr);
}

void AccountWindowActions::openDirectedStatusWindow(const XMPP::Jid &jid)
{
    AccountWindows *windows = state.windows();
    const XMPP::Status remembered = lastUsedStatus(statusTypeOf(state.loginStatus));
    showNewWindow(windows ? windows->createDirectedStatusWindow(owner, jid, remembered, hasLastPriority()) : nullptr);
}

void AccountWindowActions::openMoodWindow()
{
    AccountWindows *windows = state.windows();
    showNewWindow(windows ? windows->createMoodWindow(owner) : nullptr);
}

void AccountWindowActions::openActivityWindow()
{
    AccountWindows *windows = state.windows();
    showNewWindow(windows ? windows->createActivityWindow(owner) : nullptr);
}

void AccountWindowActions::openGeoLocationWindow()
{
    AccountWindows *windows = state.windows();
    showNewWindow(windows ? windows->createGeoLocationWindow(owner) : nullptr);
}

void AccountWindowActions::openBookmarkEditor()
{
    if (auto *open = dialogs.find<BookmarkEditorWindow>(XMPP::Jid(), true)) {
        showInFront(open->widget());
        return;
    }
    AccountWindows *windows = state.windows();
    BookmarkEditorWindow *editor = windows ? windows->createBookmarkEditorWindow(owner) : nullptr;
    showNewWindow(editor ? editor->widget() : nullptr);
}

void AccountWindowActions::showStoredEvent(const KivEvent::Ptr &event)
{
    AccountWindows *windows = state.windows();
    if (!event || !windows
        || !KivOptions::instance()->getOption(QStringLiteral("options.ui.message.enabled"), true).toBool())
        return;
    if (QWidget *window = windows->createEventWindow(owner, event->from(), false)) {
        windows->showEvent(window, event);
        windows->showWindow(window);
    }
}

void AccountWindowActions::answerAuthorization(const XMPP::Jid &jid, QObject *window, bool grant)
{
    const auto answer = [this, grant](const XMPP::Jid &to) {
        if (grant)
            rosterActions.addAuth(to, QString());
        else
            rosterActions.deny(to);
    };
    answer(jid);
    AccountWindows *windows = state.windows();
    if (window && windows && windows->answersAll(window)) {
        for (const KivEvent::Ptr &event : state.eventQueue->eventsOfKind(KivEvent::Auth))
            answer(event->jid());
        // The requests waiting in the strangers' list are queued requests too.
        strangers.answerAll(grant);
    }
}

QList<QWidget *> AccountWindowActions::chatWindows(const XMPP::Jid &jid, bool compareResource) const
{
    AccountWindows *windows = state.windows();
    return windows ? windows->chatWindows(owner, jid, compareResource) : QList<QWidget *>();
}

QWidget *AccountWindowActions::chatWindow(const XMPP::Jid &jid, bool compareResource) const
{
    const QList<QWidget *> windows = chatWindows(jid, compareResource);
    return windows.isEmpty() ? nullptr : windows.first();
}

QWidget *AccountWindowActions::chatWindowAnyResource(const XMPP::Jid &jid, bool allowAnyResource) const
{
    const QList<QWidget *> candidates = chatWindows(jid, false);
    AccountWindows *windows = state.windows();
    // For a room occupant the nick is the resource, so it has to match.
    const bool takeFirst = allowAnyResource || !groupChat.joinedRooms().contains(jid.bare());
    QWidget *exact = nullptr;
    QWidget *resourceless = nullptr;
    for (QWidget *candidate : candidates) {
        // A window that follows its contact's resource by itself takes any of them.
        if (takeFirst || windows->followsContactResource(candidate))
            return candidate;
        const XMPP::Jid own = registeredJid(candidate);
        if (!exact && own.resource() == jid.resource())
            exact = candidate;
        if (!resourceless && own.resource().isEmpty())
            resourceless = candidate;
    }
    return exact ? exact : resourceless;
}

QStringList AccountWindowActions::chatResources(const XMPP::Jid &jid) const
{
    QStringList resources;
    for (QWidget *window : chatWindows(XMPP::Jid(jid.bare()), false))
        resources.append(registeredJid(window).resource());
    return resources;
}

QStringList AccountWindowActions::chatWindowJids(const XMPP::Jid &jid) const
{
    QStringList jids;
    for (QWidget *window : chatWindows(jid, false))
        jids.append(registeredJid(window).full());
    return jids;
}

XMPP::Jid AccountWindowActions::registeredJid(QWidget *window) const
{
    AccountWindows *windows = state.windows();
    return windows && window ? dialogs.jidOf(windows->windowObject(window)) : XMPP::Jid();
}

QWidget *AccountWindowActions::openMessageWindow(const QString &to, const MessageDraft &draft)
{
    AccountWindows *windows = state.windows();
    QWidget *window = windows ? windows->createMessageWindow(owner, to, draft) : nullptr;
    if (window)
        windows->showWindow(window);
    return window;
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
    const QString quoted = text.isEmpty() ? QString() : TextUtil::quote(text, replyQuoteWidth, false);
    return newMessage(jid, quoted, replySubject, thread);
}

void AccountWindowActions::noteReplySent(const XMPP::Message &message)
{
    AccountWindows *windows = state.windows();
    if (message.type() == XMPP::Message::Chat || message.body().isEmpty() || !windows)
        return;
    if (const UserListItem *entry = roster.firstContactMatching(message.to())) {
        if (QWidget *window = windows->eventWindow(owner, entry->jid()))
            windows->replySent(window);
    }
}
