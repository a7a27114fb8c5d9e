/*
 * Keeps the open windows by account and JID and turns an account's requests into windows.
 * watchAccount() connects the account's signals; a handler finds a registered window or asks the
 * maker for a new one, and most leave it in answers, where the account reads it back through
 * AccountView::lastAnswer(). Lookups by JID go through windowsFor(), and the typed finders cast
 * what it returns. Windows are held by QPointer and drop out on destroyed(). Apart from
 * deleteProgramWindows() and the console of a disabled account, the registry deletes no window.
 */
#include "windowregistry.h"

#include "accountcalls.h"
#include "accountenvironment.h"
#include "accountmessages.h"
#include "bookmarkmanagedlg.h"
#include "chatdlg.h"
#include "chatviewentry.h"
#include "contactinfowindow.h"
#include "eventdlg.h"
#include "gcmaindlg.h"
#include "groupchatjoinwindow.h"
#include "groupchatwindow.h"
#include "historydlg.h"
#include "incomingtransfer.h"
#include "openwindows.h"
#include "registrationdlg.h"
#include "searchdlg.h"
#include "tabbablewidget.h"
#include "tabdlg.h"
#include "windowhelpers.h"
#include "xmlconsole.h"

#include <QtCore/QTimer>

namespace {

// A passive chat's tab shows this long after its window came up, without taking the focus.
const int passiveTabDelayMs = 1000;

} // namespace

// The registry as the accounts see it, through the interface their library declares.
class WindowRegistry::AccountView : public OpenWindows {
public:
    explicit AccountView(WindowRegistry *registry)
        : registry(registry)
    {
    }

    void track(KivAccount *account, QObject *window, const XMPP::Jid &jid) override
    {
        registry->track(account, window, jid);
    }
    void untrack(QObject *window) override { registry->untrack(window); }
    QList<QObject *> windowsFor(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const override
    {
        return registry->windowsFor(account, jid, compareResource);
    }
    QList<QWidget *> chatWindows(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const override
    {
        // A list of ChatDlg pointers does not convert to one of QWidget pointers, so they are
        // copied over in the same order.
        const QList<ChatDlg *> found = registry->chatWindows(account, jid, compareResource);
        return QList<QWidget *>(found.cbegin(), found.cend());
    }
    QWidget *chatWindowFor(const KivAccount *account, const XMPP::Jid &jid, bool allowAnyResource) const override
    {
        return registry->chatWindow(account, jid, allowAnyResource);
    }
    TabbableWidget *chatTab(const KivAccount *account, const XMPP::Jid &jid) const override
    {
        return registry->chatWindow(account, jid, false);
    }
    QList<XMPP::Jid> chatWindowJids(const KivAccount *account, const XMPP::Jid &jid) const override
    {
        QList<XMPP::Jid> jids;
        // The resource is dropped first: asking with one resource lists the windows of all of
        // them.
        for (ChatDlg *window : registry->chatWindows(account, XMPP::Jid(jid.bare()), false))
            jids.append(registry->jidOf(window));
        return jids;
    }
    bool showsChatWith(const KivAccount *account, const XMPP::Jid &peer, const XMPP::Jid &sender) const override
    {
        // The first window that fits the sender decides, even when it is hidden and a later one is
        // not. A window registered for home is passed over for a sender at work unless it follows
        // the contact's resource; one registered without a resource fits both.
        for (ChatDlg *window : registry->chatWindows(account, peer, false)) {
            const QString resource = registry->jidOf(window).resource();
            if (window->followsContactResource() || resource.isEmpty() || resource == sender.resource())
                return !window->isHidden();
        }
        return false;
    }
    bool showSystemLine(QWidget *chatWindow, const QString &html) override
    {
        auto *chat = qobject_cast<ChatDlg *>(chatWindow);
        // The cast gives null for a null window as well as for one that is no chat; false tells
        // the caller that the line was not shown.
        if (!chat)
            return false;
        chat->appendEntry(ChatViewEntry::fromHtml(html, ChatViewEntry::System));
        return true;
    }
    QWidget *eventWindow(const KivAccount *account, const XMPP::Jid &jid) const override
    {
        return registry->eventWindow(account, jid);
    }
    bool isActiveTab(const QWidget *window) const override
    {
        // The cast to a non-const TabbableWidget needs the const taken off. A null window, or one
        // that cannot be tabbed, counts as not active.
        auto *tab = qobject_cast<TabbableWidget *>(const_cast<QWidget *>(window));
        return tab && tab->isActiveTab();
    }
    // Null for an account without an answer, and for an answer whose window has been deleted
    // since.
    QWidget *lastAnswer(const KivAccount *account) const override { return registry->answers.value(account); }

private:
    WindowRegistry *registry;
};

// The base versions make nothing, so a maker overrides only the kinds it has. The handlers take
// null as "no window". The registry's own none is a plain Maker and stands in when no other is
// set.
ChatDlg *WindowRegistry::Maker::createChatWindow(KivAccount *, const XMPP::Jid &)
{
    return nullptr;
}

GroupChatWindow *WindowRegistry::Maker::createGroupChatWindow(KivAccount *, const XMPP::Jid &)
{
    return nullptr;
}

EventDlg *WindowRegistry::Maker::createEventWindow(KivAccount *, const XMPP::Jid &, bool)
{
    return nullptr;
}

EventDlg *WindowRegistry::Maker::createMessageWindow(KivAccount *, const QString &, const MessageDraft &)
{
    return nullptr;
}

HistoryDlg *WindowRegistry::Maker::createHistoryWindow(KivAccount *, const XMPP::Jid &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createFileTransferWindow(KivAccount *, const XMPP::Jid &, const QStringList &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createIncomingFileTransferWindow(KivAccount *, IncomingTransfer *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createCallWindow(KivAccount *, const XMPP::Jid &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createIncomingCallWindow(KivAccount *, AvCall *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createForwardWindow(KivAccount *, const QString &, const XMPP::Jid &, const QString &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::openLegacyFileRequest(KivAccount *, const XMPP::Jid &, const QString &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::openStrangerOffersWindow(KivAccount *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createAddContactWindow(KivAccount *, const AddContactDialogRequest &)
{
    return nullptr;
}

ContactInfoWindow *WindowRegistry::Maker::createInfoWindow(KivAccount *, int, const XMPP::Jid &, const XMPP::VCard4 &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createStatusWindow(KivAccount *, const XMPP::Status &, bool)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createDirectedStatusWindow(KivAccount *, const XMPP::Jid &, const XMPP::Status &, bool)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createMoodWindow(KivAccount *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createActivityWindow(KivAccount *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createGeoLocationWindow(KivAccount *)
{
    return nullptr;
}

GroupChatJoinWindow *WindowRegistry::Maker::createJoinWindow(KivAccount *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createBookmarkEditorWindow(KivAccount *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createRegistrationWindow(KivAccount *, const XMPP::Jid &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createSearchWindow(KivAccount *, const XMPP::Jid &)
{
    return nullptr;
}

XmlConsole *WindowRegistry::Maker::createXmlConsole(KivAccount *)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createDiscoWindow(KivAccount *, const XMPP::Jid &, const QString &)
{
    return nullptr;
}

QWidget *WindowRegistry::Maker::createCommandWindow(KivAccount *, const XMPP::Jid &)
{
    return nullptr;
}

// With no result to return, the registry cannot tell whether the command ran.
void WindowRegistry::Maker::executeCommand(KivAccount *, const XMPP::Jid &, const QString &) { }

WindowRegistry::WindowRegistry(Maker *maker, QObject *parent)
    : QObject(parent)
    , accountView(std::make_unique<AccountView>(this))
{
    setMaker(maker);
}

void WindowRegistry::setMaker(Maker *newMaker)
{
    // Keeps maker from ever being null, so the handlers call it without a check. Only the pointer
    // is held: the maker has to outlive the registry or be replaced here first.
    maker = newMaker ? newMaker : &none;
}

// The disconnecting is done by hand because entries and program are destroyed before QObject's
// destructor would cut the connections. The lambdas connected to accounts and transfers have the
// registry as their context and end with it.
WindowRegistry::~WindowRegistry()
{
    // The windows outlive the registry: they must not come back to it as they go.
    for (const Entry &entry : std::as_const(entries)) {
        if (entry.window)
            disconnect(entry.window, nullptr, this, nullptr);
    }
    for (const QPointer<QWidget> &window : std::as_const(program)) {
        if (window)
            disconnect(window, nullptr, this, nullptr);
    }
}

OpenWindows *WindowRegistry::forAccounts() const
{
    // The registry owns the view, so the pointer is good only as long as the registry lives.
    return accountView.get();
}

void WindowRegistry::track(KivAccount *account, QObject *window, const XMPP::Jid &jid)
{
    if (!window)
        return;
    // The entry is changed in place and so keeps its age: a chat window that moves from one
    // resource to another stays ahead of those opened after it. Appending again would list it
    // twice in windowsFor().
    for (Entry &entry : entries) {
        if (entry.window == window) {
            // A window whose contact changed resource registers again.
            entry.account = account;
            entry.jid = jid;
            return;
        }
    }
    entries.append({ window, account, jid });
    // untrack() leaves this connection standing and trackProgramWindow() makes the same one, so a
    // window registered again, or in both lists, would be connected twice without
    // UniqueConnection.
    connect(window, &QObject::destroyed, this, &WindowRegistry::forceDialogUnregister, Qt::UniqueConnection);
}

void WindowRegistry::untrack(QObject *window)
{
    // Entries whose window is gone are swept out along the way. The program's list stays as it is:
    // the two registrations end separately.
    entries.removeIf([window](const Entry &entry) { return entry.window == window || !entry.window; });
}

void WindowRegistry::forceDialogUnregister(QObject *window)
{
    // Qt clears the QPointers to an object before it emits destroyed(), so the comparison no
    // longer finds the entry then; the test for null does. Both lists are swept because one
    // connection serves both.
    entries.removeIf([window](const Entry &entry) { return entry.window == window || !entry.window; });
    program.removeIf([window](const QPointer<QWidget> &listed) { return listed == window || !listed; });
}

QList<QObject *> WindowRegistry::windowsFor(const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const
{
    QList<QObject *> found;
    // The account pointer of an entry turns null when its account is deleted, so a null account
    // would match such leftovers.
    if (!account)
        return found;
    for (const Entry &entry : entries) {
        // The window may be half destroyed while its destroyed() is on the way: only
        // one that is still a widget counts.
        QObject *window = entry.window;
        // Without compareResource the bare JID decides: a window registered for peer/home is found
        // for peer/work too. With it, only peer/home finds that window.
        if (window && window->isWidgetType() && entry.account == account && entry.jid.compare(jid, compareResource))
            found.append(window);
    }
    return found;
}

XMPP::Jid WindowRegistry::jidOf(const QObject *window) const
{
    for (const Entry &entry : entries) {
        if (entry.window == window)
            return entry.jid;
    }
    // A window registered under an empty JID gives the same result, so the caller cannot tell the
    // two apart.
    return XMPP::Jid();
}

void WindowRegistry::trackProgramWindow(QWidget *window)
{
    if (!window)
        return;
    program.append(window);
    connect(window, &QObject::destroyed, this, &WindowRegistry::forceDialogUnregister, Qt::UniqueConnection);
}

void WindowRegistry::untrackProgramWindow(QWidget *window)
{
    program.removeIf([window](const QPointer<QWidget> &listed) { return listed == window || !listed; });
}

QList<QWidget *> WindowRegistry::programWindows() const
{
    // A copy without the windows already gone. A caller may close windows while going through it,
    // as program does not change under its loop, but the plain pointers in the copy do not turn
    // null.
    QList<QWidget *> windows;
    for (const QPointer<QWidget> &window : program) {
        if (window)
            windows.append(window);
    }
    return windows;
}

void WindowRegistry::deleteProgramWindows()
{
    // A dialog may unregister itself, or others, while it is deleted.
    while (!program.isEmpty()) {
        // Taken out before the delete, because forceDialogUnregister() changes program meanwhile,
        // which an iterator or a reference into the list would not survive. A second listing of
        // the same window is swept out with it, and deleting a null entry does nothing.
        const QPointer<QWidget> window = program.takeFirst();
        delete window.data();
    }
}

// Outside the joined rooms the oldest chat window of the bare JID is taken, whatever its resource:
// a message from peer/work lands in the window opened for peer/home. Inside a joined room the
// resource is another person, and the loop looks closer.
ChatDlg *WindowRegistry::chatWindow(const KivAccount *account, const XMPP::Jid &jid, bool allowAnyResource) const
{
    if (!account)
        return nullptr;
    const QList<ChatDlg *> candidates = chatWindows(account, jid, false);
    // For a room occupant the nick is the resource, so it has to match.
    const bool takeFirst = allowAnyResource || !account->joinedRooms().contains(jid.bare());
    // These two matter only for a room occupant. With windows open for room/ann and for the bare
    // room, room/ann gets the first and room/bob the second; with only room/ann open, room/bob
    // gets none. The loop goes on after finding one without a resource, since an exact match may
    // still follow. A window that follows its contact's resource ends the search as soon as it is
    // met.
    ChatDlg *exact = nullptr;
    ChatDlg *resourceless = nullptr;
    for (ChatDlg *candidate : candidates) {
        // A window that follows its contact's resource by itself takes any of them.
        if (takeFirst || candidate->followsContactResource())
            return candidate;
        const XMPP::Jid own = jidOf(candidate);
        if (!exact && own.resource() == jid.resource())
            exact = candidate;
        if (!resourceless && own.resource().isEmpty())
            resourceless = candidate;
    }
    return exact ? exact : resourceless;
}

QList<ChatDlg *> WindowRegistry::chatWindows(
    const KivAccount *account, const XMPP::Jid &jid, bool compareResource) const
{
    return windows<ChatDlg>(account, jid, compareResource);
}

GCMainDlg *WindowRegistry::roomWindow(const KivAccount *account, const XMPP::Jid &roomJid) const
{
    // The lookup compares resources too, so the own nick has to be cut off to match a room
    // registered under its bare JID.
    return window<GCMainDlg>(account, XMPP::Jid(roomJid.bare()));
}

EventDlg *WindowRegistry::eventWindow(const KivAccount *account, const XMPP::Jid &jid) const
{
    // The resource counts here: a window for peer/home is not found for peer/work.
    return window<EventDlg>(account, jid);
}

HistoryDlg *WindowRegistry::historyWindow(const KivAccount *account, const XMPP::Jid &jid) const
{
    return window<HistoryDlg>(account, jid);
}

XmlConsole *WindowRegistry::xmlConsole(const KivAccount *account) const
{
    // The console is found only if it was registered under an empty JID; under any other, each
    // request would make one more.
    return window<XmlConsole>(account, XMPP::Jid());
}

ChatDlg *WindowRegistry::chatWindowFor(KivAccount *account, const XMPP::Jid &jid)
{
    // The window found may be registered for another resource of the contact; setJid() moves it to
    // the one asked for.
    if (ChatDlg *window = chatWindow(account, jid)) {
        window->setJid(jid);
        return window;
    }
    return maker->createChatWindow(account, jid);
}

ChatDlg *WindowRegistry::showChat(KivAccount *account, const XMPP::Jid &jid, KivAccount::ActivationType reason)
{
    ChatDlg *window = chatWindowFor(account, jid);
    if (!window)
        return nullptr;
    // The window gets its place before it is raised and before its tab window is asked for. With a
    // reason other than the two tested below it is only placed.
    window->ensureTabbedCorrectly();
    if (reason == KivAccount::ActivateByUser) {
        window->bringToFront(true);
    } else if (reason == KivAccount::ActivatePassive) {
        window->bringToFront(false);
        if (TabDlg *tabs = window->managingTabWindow()) {
            // The tab window may be closed before the delay is over. As the timer's context it
            // cancels the call when it is deleted, and the guard turns null besides.
            QPointer<TabDlg> guarded(tabs);
            QTimer::singleShot(passiveTabDelayMs, tabs, [guarded] {
                if (guarded)
                    guarded->showTabWithoutActivation();
            });
        }
    }
    return window;
}

ChatDlg *WindowRegistry::showContactChat(KivAccount *account, const ContactChatRequest &request)
{
    const XMPP::Jid &jid = request.jid;
    // Stays empty unless a bare JID is given a resource below; a JID that names one is used as
    // asked.
    QString resource;
    if (jid.resource().isEmpty()) {
        // With the best resource work and a window open for peer/work, the chat goes to peer/work.
        // With one open only for peer/home the JID stays bare, and chatWindow() then finds the
        // home window by the bare JID.
        if (request.online) {
            // The best resource only when a window is already open for exactly it.
            if (!chatWindows(account, jid.withResource(request.bestResource), true).isEmpty())
                resource = request.bestResource;
        } else {
            // An offline contact keeps talking in the window that is open for it.
            for (ChatDlg *window : chatWindows(account, jid, false)) {
                // A window without a resource does not settle the question; the oldest one that
                // has a resource does.
                const QString open = jidOf(window).resource();
                if (!open.isEmpty()) {
                    resource = open;
                    break;
                }
            }
        }
    }
    ChatDlg *window
        = showChat(account, resource.isEmpty() ? jid : jid.withResource(resource), KivAccount::ActivateByUser);
    // An empty text must not wipe out what the user has typed into a window that was already open.
    if (window && !request.text.isEmpty())
        window->setInputText(request.text);
    return window;
}

GroupChatWindow *WindowRegistry::showRoom(KivAccount *account, const XMPP::Jid &room, bool show)
{
    // Any room window the program made, whatever its class.
    GroupChatWindow *found = window<GroupChatWindow>(account, XMPP::Jid(room.bare()), true);
    // The maker gets the JID with the nick it may carry, although the search went by the bare one.
    if (!found)
        found = maker->createGroupChatWindow(account, room);
    // With show off the window is still made and returned, only not placed or raised here.
    if (found && show)
        showWindow(found->widget());
    return found;
}

EventDlg *WindowRegistry::eventWindowFor(KivAccount *account, const XMPP::Jid &jid)
{
    if (EventDlg *window = eventWindow(account, jid))
        return window;
    // Asking for a unique window makes it register under jid, which is how eventWindow() finds it
    // the next time.
    return maker->createEventWindow(account, jid, true);
}

HistoryDlg *WindowRegistry::showHistory(KivAccount *account, const XMPP::Jid &jid)
{
    if (HistoryDlg *window = historyWindow(account, jid)) {
        answer(account, window);
        return window;
    }
    // A new browser comes from the maker already shown, so it does not go through answer(); the
    // historyWanted handler records it.
    HistoryDlg *window = maker->createHistoryWindow(account, jid);
    // The account's next request finds it under the contact's JID.
    if (window)
        track(account, window, jid);
    return window;
}

QWidget *WindowRegistry::showTransfer(KivAccount *account, IncomingTransfer *transfer)
{
    if (!transfer)
        return nullptr;
    // The stored pointer turns null once the window is deleted, so the same offer asked for again
    // gets a new window, stored over the old one.
    QWidget *window = transferWindow(transfer);
    if (!window) {
        window = maker->createIncomingFileTransferWindow(account, transfer);
        if (!window)
            return nullptr;
        // The transfer serves only as a key from here on. Were it not removed when the transfer
        // goes, a later one at the same address would find this window.
        transfers.insert(transfer, window);
        // The offer goes with its session, the window when the user closes it.
        connect(transfer, &QObject::destroyed, this, [this, transfer] { transfers.remove(transfer); });
    }
    answer(account, window);
    return window;
}

QWidget *WindowRegistry::transferWindow(const IncomingTransfer *transfer) const
{
    return transfers.value(transfer);
}

void WindowRegistry::showWindow(QWidget *window)
{
    // A window that can be tabbed settles its own place, so plain show() and raise() are for the
    // others. The window must not be null.
    if (auto *tabbable = qobject_cast<TabbableWidget *>(window)) {
        tabbable->ensureTabbedCorrectly();
        tabbable->bringToFront(true);
        return;
    }
    window->show();
    window->raise();
}

void WindowRegistry::answer(KivAccount *account, QWidget *window)
{
    if (!window)
        return;
    // Recorded before it is shown, so that whatever runs during show() already finds it through
    // lastAnswer().
    answers.insert(account, window);
    window->show();
    bringWindowToFront(window);
}

// To be called once for each account, which must not be null: Qt cannot make connections to
// lambdas unique, so a second call would answer each signal twice. The connections end with the
// account or with the registry, whichever goes first.
void WindowRegistry::watchAccount(KivAccount *account)
{
    // Otherwise a later account at the same address would start with this one's answer.
    connect(account, &QObject::destroyed, this, [this, account] { answers.remove(account); });
    // Each request starts without an answer: one that brings up nothing leaves none.
    const auto made = [this, account](QWidget *window) {
        // Null is stored too and wipes out the answer of the request before. Handing the window
        // back lets a handler record and test it in one expression.
        answers.insert(account, window);
        return window;
    };

    connect(account, &KivAccount::chatWindowWanted, this,
        [this, account, made](const XMPP::Jid &jid) { made(chatWindowFor(account, jid)); });
    connect(account, &KivAccount::chatWanted, this,
        [this, account, made](
            const XMPP::Jid &jid, KivAccount::ActivationType reason) { made(showChat(account, jid, reason)); });
    connect(account, &KivAccount::contactChatWanted, this,
        [this, account, made](const ContactChatRequest &request) { made(showContactChat(account, request)); });
    connect(account, &KivAccount::roomWindowWanted, this, [this, account, made](const XMPP::Jid &room, bool show) {
        // The answer is a widget and the room window only gives access to one, so null is tested
        // before widget() is called.
        GroupChatWindow *window = showRoom(account, room, show);
        made(window ? window->widget() : nullptr);
    });
    // Only raises a window that exists already; the recorded answer stays what it was.
    connect(account, &KivAccount::windowWanted, this, [](QWidget *window) { bringWindowToFront(window); });

    connect(account, &KivAccount::messageWindowWanted, this,
        [this, account, made](const QString &to, const MessageDraft &draft) {
            QWidget *window = made(maker->createMessageWindow(account, to, draft));
            if (window)
                window->show();
        });
    connect(account, &KivAccount::eventWindowWanted, this,
        [this, account, made](const XMPP::Jid &jid) { made(eventWindowFor(account, jid)); });
    connect(
        account, &KivAccount::nextEventRead, this, [this, account](const XMPP::Jid &jid, const KivEvent::Ptr &event) {
            // This signal and the next two concern only a window already open under exactly this
            // JID; none is made for them.
            if (EventDlg *window = eventWindow(account, jid))
                window->updateEvent(event);
        });
    connect(account, &KivAccount::readNextChanged, this,
        [this, account](const XMPP::Jid &jid, const KivIcon *icon, int count) {
            if (EventDlg *window = eventWindow(account, jid))
                window->updateReadNext(icon, count);
        });
    connect(account, &KivAccount::replySentTo, this, [this, account](const XMPP::Jid &jid) {
        if (EventDlg *window = eventWindow(account, jid))
            window->closeAfterReply();
    });
    connect(account, &KivAccount::storedEventWanted, this, [this, account, made](const KivEvent::Ptr &event) {
        // Not unique: the window registers under an empty JID, so the updates above, which look it
        // up by the contact's JID, pass it by.
        EventDlg *window = maker->createEventWindow(account, event->from(), false);
        if (made(window)) {
            window->updateEvent(event);
            window->show();
        }
    });
    connect(account, &KivAccount::historyWanted, this,
        [this, account, made](const XMPP::Jid &jid) { made(showHistory(account, jid)); });

    // showTransfer() records what it brings up through answer(), so made is not needed.
    connect(account, &KivAccount::transferWanted, this,
        [this, account](IncomingTransfer *transfer) { showTransfer(account, transfer); });
    connect(account, &KivAccount::fileSendingWanted, this,
        [this, account, made](const XMPP::Jid &peer, const QStringList &paths) {
            made(maker->createFileTransferWindow(account, peer, paths));
        });
    connect(account, &KivAccount::fileRequestsWanted, this,
        [this, account, made](const XMPP::Jid &peer, const QStringList &paths) {
            // Each file gets its own request, and the last one opened remains as the answer. The
            // first that opens nothing ends the loop, so the box comes once and not for each file.
            for (const QString &path : paths) {
                if (made(maker->openLegacyFileRequest(account, peer, path)))
                    continue;
                // Nothing opens without the older way: the user hears why.
                AccountEnvironment *environment = account->environment();
                // Either of the two may be null; the request then ends without a word.
                if (AccountMessages *messages = environment ? environment->messages() : nullptr) {
                    messages->open(AccountMessageKind::Information, tr("Send File"),
                        tr("%1 cannot receive files by Jingle, and sending files the older way is not available "
                           "yet.")
                            .arg(peer.full()),
                        QString());
                }
                return;
            }
        });
    connect(account, &KivAccount::callWanted, this,
        [this, account, made](const XMPP::Jid &peer) { made(maker->createCallWindow(account, peer)); });
    // Read once, here: the calls object has to be in place before the account is watched, or its
    // incoming calls get no window.
    if (AccountCalls *calls = account->calls()) {
        connect(calls, &AccountCalls::callWindowWanted, this, [this, account, made](AvCall *call) {
            // Without a window nobody answers the call: it goes.
            if (!made(maker->createIncomingCallWindow(account, call)))
                delete call;
        });
    }
    connect(account, &KivAccount::forwardWanted, this,
        [this, account, made](const QString &id, const XMPP::Jid &from, const QString &body) {
            made(maker->createForwardWindow(account, id, from, body));
        });
    connect(account, &KivAccount::strangerOffersWanted, this,
        [this, account, made] { made(maker->openStrangerOffersWindow(account)); });

    connect(
        account, &KivAccount::addContactWanted, this, [this, account, made](const AddContactDialogRequest &request) {
            if (QWidget *dialog = made(maker->createAddContactWindow(account, request)))
                dialog->show();
        });
    connect(account, &KivAccount::contactInfoWanted, this, [this, account, made](const ContactInfoRequest &request) {
        // The ContactInfoWindow is kept beside its widget for the calls that follow. What the
        // window displays of the status is settled before it is shown, and fetching starts only
        // after.
        ContactInfoWindow *window = maker->createInfoWindow(account, request.type, request.jid, request.card);
        if (!made(window ? window->widget() : nullptr))
            return;
        window->setStatusVisibility(request.showStatusInfo);
        window->widget()->show();
        if (request.fetch)
            window->doRefresh();
    });
    connect(account, &KivAccount::discoWanted, this, [this, account, made](const XMPP::Jid &jid, const QString &node) {
        if (QWidget *dialog = made(maker->createDiscoWindow(account, jid, node)))
            dialog->show();
    });
    connect(
        account, &KivAccount::commandWanted, this, [this, account, made](const XMPP::Jid &jid, const QString &node) {
            // A command that is run directly hands back no window, so the answer is cleared by
            // hand first. Without a node the user gets the command dialog instead.
            if (!node.isEmpty()) {
                made(nullptr);
                maker->executeCommand(account, jid, node);
            } else if (QWidget *dialog = made(maker->createCommandWindow(account, jid))) {
                dialog->show();
            }
        });
    // One registration and one search window per service: asking again raises it.
    connect(account, &KivAccount::registrationWanted, this, [this, account, made](const XMPP::Jid &jid) {
        // The whole JID is compared, resource included. An open dialog is recorded and raised by
        // answer(); a new one is recorded by made() and shown.
        if (auto *open = window<RegistrationDlg>(account, jid))
            answer(account, open);
        else if (QWidget *dialog = made(maker->createRegistrationWindow(account, jid)))
            dialog->show();
    });
    connect(account, &KivAccount::searchWanted, this, [this, account, made](const XMPP::Jid &jid) {
        // Found by its own class, so a search and a registration window for the same service can
        // be open side by side.
        if (auto *open = window<SearchDlg>(account, jid))
            answer(account, open);
        else if (QWidget *dialog = made(maker->createSearchWindow(account, jid)))
            dialog->show();
    });
    connect(account, &KivAccount::xmlConsoleWanted, this, [this, account](bool enableLogging) {
        XmlConsole *console = xmlConsole(account);
        if (!console)
            console = maker->createXmlConsole(account);
        answer(account, console);
        // Logging is only ever switched on here: asking again without it leaves a console that
        // logs as it is.
        if (console && enableLogging)
            console->enableLogging();
    });
    // A disabled account has no traffic to show.
    connect(account, &KivAccount::enabledChanged, this, [this, account] {
        // Deleting null does nothing when no console is open. Otherwise destroyed() takes the
        // console out of entries, and the next request makes a new one.
        if (!account->enabled())
            delete xmlConsole(account);
    });

    connect(account, &KivAccount::statusDialogRequested, this,
        [this, account](const XMPP::Status &status, bool withPriority) {
            // This dialog and the four kinds after it are not searched for among the open windows:
            // each request goes straight to the maker, and answer() shows what comes back.
            answer(account, maker->createStatusWindow(account, status, withPriority));
        });
    connect(account, &KivAccount::directedStatusDialogWanted, this,
        [this, account](const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority) {
            answer(account, maker->createDirectedStatusWindow(account, jid, status, withPriority));
        });
    connect(account, &KivAccount::moodWindowWanted, this,
        [this, account] { answer(account, maker->createMoodWindow(account)); });
    connect(account, &KivAccount::activityWindowWanted, this,
        [this, account] { answer(account, maker->createActivityWindow(account)); });
    connect(account, &KivAccount::geoLocationWindowWanted, this,
        [this, account] { answer(account, maker->createGeoLocationWindow(account)); });
    connect(account, &KivAccount::bookmarkEditorWanted, this, [this, account] {
        // Looked up under an empty JID, as the editor belongs to the account as a whole and not to
        // one service.
        if (auto *open = window<BookmarkManageDlg>(account, XMPP::Jid()))
            answer(account, open);
        else
            answer(account, maker->createBookmarkEditorWindow(account));
    });
    connect(account, &KivAccount::joinWindowWanted, this, [this, account, made](const JoinWindowRequest &request) {
        GroupChatJoinWindow *dialog = maker->createJoinWindow(account);
        if (!made(dialog ? dialog->widget() : nullptr)) {
            // Without the dialog the account joins all the same.
            const XMPP::Jid room(request.room.bare());
            // The bare JID is taken apart for the call: the domain is the server, the node the
            // room's name. The nick comes from the request, not from the room's JID.
            if (request.join)
                account->groupChatJoin(room.domain(), room.node(), request.nick, request.password, false);
            return;
        }
        if (request.show)
            dialog->widget()->show();
        // The fields are filled before doJoin(), which is handed nothing but the reason. Showing,
        // filling in and joining are independent, so a dialog can join without having been shown.
        if (request.preset) {
            dialog->presetRoom(request.room);
            dialog->presetNick(request.nick);
            dialog->presetPassword(request.password);
        }
        if (request.join)
            dialog->doJoin(request.reason);
    });
}
