/*
 * Creates the chat, message, event, history and add-contact windows for the accounts and connects
 * them to the account's slots. install() registers one shared object and three static functions
 * with KivAccount, so accounts reach the windows through these hooks. Calls that get back a plain
 * widget cast it to the expected window type and ignore a widget of another type. Incoming
 * messages are first offered to an open chat window, while opening an event goes to the session's
 * event object.
 */
#include "kivconwindows.h"

#include "adduserdlg.h"
#include "chatdlg.h"
#include "eventdlg.h"
#include "historydlg.h"
#include "kivactionlist.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivconevents.h"
#include "kivconsession.h"
#include "kivoptions.h"
#include "mainwin.h"
#include "tabdlg.h"
#include "tabmanager.h"

namespace {

// Null when the account, its controller or its session is missing, or when the session is of
// another class. Callers have to test the result.
KivConSession *sessionOf(KivAccount *account)
{
    KivCon *controller = account ? account->controller() : nullptr;
    return controller ? dynamic_cast<KivConSession *>(controller->session()) : nullptr;
}

// True for a copy of a message that the user sent from another of their own clients.
bool isSentCarbon(const XMPP::Message &message)
{
    return message.forwarded().type() == XMPP::Forwarding::CarbonSent;
}

} // namespace

void KivConWindows::install()
{
    // A static object is made once and lives until the program ends, so the registered pointer
    // stays valid when a later session installs it again.
    static KivConWindows windows;
    KivAccount::setWindows(&windows);
    KivAccount::setChatWindowSink(&KivConWindows::offerToChatWindow);
    KivAccount::setEventOpener(&KivConWindows::openEvent);
    KivAccount::setAddContactDialogOpener(&KivConWindows::createAddContactWindow);
}

QWidget *KivConWindows::createAddContactWindow(KivAccount *account, const KivAccount::AddContactDialogRequest &request)
{
    // Without an address the dialog gets the transports to choose from; with one it is filled in
    // with that contact's address, nick and group.
    AddUserDlg *dialog = request.jid.isEmpty()
        ? new AddUserDlg(request.transports, request.transportNames, request.groups, account)
        : new AddUserDlg(request.jid, request.nick, request.group, request.groups, account);
    // The dialog frees itself when closed, so a caller must not keep the bare pointer past that.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    return dialog;
}

// Returns null without a session, since the tab manager comes from there. The window is connected
// but not shown.
TabbableWidget *KivConWindows::createChatWindow(KivAccount *account, const XMPP::Jid &jid)
{
    KivConSession *session = sessionOf(account);
    if (!session)
        return nullptr;
    auto *mainWin = qobject_cast<MainWin *>(session->mainWindow());
    // Without a main window the chat is created with no action list.
    KivChatDlg *window
        = KivChatDlg::create(jid, account, session->tabManager(), mainWin ? mainWin->actionList() : nullptr);
    // The account is the context object, so the connection ends when the account is deleted and
    // the captured pointer is not used after that.
    QObject::connect(window, &ChatDlg::aSend, account,
        [account](XMPP::Message &message) { account->dj_sendMessage(message, true); });
    QObject::connect(window, &ChatDlg::messagesRead, account, &KivAccount::chatMessagesRead);
    QObject::connect(window, &ChatDlg::aHistory, account, &KivAccount::actionHistory);
    QObject::connect(account->controller(), &KivCon::emitOptionsUpdate, window, &ChatDlg::optionsUpdate);
    // The two-argument form of updateContact serves chat windows; event windows below take the
    // one-argument form.
    QObject::connect(
        account, qOverload<const XMPP::Jid &, bool>(&KivAccount::updateContact), window, &ChatDlg::updateContact);
    return window;
}

// A unique window can step through the queue, so only it gets the read-next and HTTP confirmation
// connections. The others are shared by both kinds.
QWidget *KivConWindows::createEventWindow(KivAccount *account, const XMPP::Jid &jid, bool unique)
{
    auto *window = new EventDlg(jid, account, unique);
    // Message windows still open when the profile closes go with the controller.
    account->controller()->trackDialog(window);
    if (unique) {
        QObject::connect(
            window, &EventDlg::aReadNext, account, qOverload<const XMPP::Jid &>(&KivAccount::processReadNext));
        QObject::connect(window, &EventDlg::aHttpConfirm, account, &KivAccount::dj_confirmHttpAuth);
        QObject::connect(window, &EventDlg::aHttpDeny, account, &KivAccount::dj_denyHttpAuth);
    }
    QObject::connect(window, &EventDlg::aChat, account, &KivAccount::actionOpenChat2);
    QObject::connect(window, &EventDlg::aReply, account,
        qOverload<const XMPP::Jid &, const QString &, const QString &, const QString &>(&KivAccount::dj_replyMessage));
    QObject::connect(window, &EventDlg::aRosterExchange, account, &KivAccount::dj_rosterExchange);
    QObject::connect(window, &EventDlg::aAuth, account, &KivAccount::ed_addAuth);
    QObject::connect(window, &EventDlg::aDeny, account, &KivAccount::ed_deny);
    QObject::connect(window, &EventDlg::aHistory, account, &KivAccount::actionHistory);
    QObject::connect(account->controller(), &KivCon::emitOptionsUpdate, window, &EventDlg::optionsUpdate);
    QObject::connect(
        account, qOverload<const XMPP::Jid &>(&KivAccount::updateContact), window, &EventDlg::updateContact);
    return window;
}

// Returns null when messaging is disabled, so callers need to check. Draft fields are applied only
// when filled in, which leaves the window's own initial values for the rest.
QWidget *KivConWindows::createMessageWindow(KivAccount *account, const QString &to, const MessageDraft &draft)
{
    if (!EventDlg::messagingEnabled())
        return nullptr;
    auto *window = new EventDlg(to, account->controller(), account);
    // As with event windows, tracking makes the window go with the controller's dialogs when the
    // session ends.
    account->controller()->trackDialog(window);
    QObject::connect(account->controller(), &KivCon::emitOptionsUpdate, window, &EventDlg::optionsUpdate);
    if (!draft.html.isEmpty())
        window->setHtml(draft.html);
    if (!draft.subject.isEmpty())
        window->setSubject(draft.subject);
    if (!draft.thread.isEmpty())
        window->setThread(draft.thread);
    if (draft.askForUrl)
        window->setAddUrlOnShow();
    return window;
}

void KivConWindows::showEvent(QWidget *eventWindow, const KivEvent::Ptr &event)
{
    if (auto *window = qobject_cast<EventDlg *>(eventWindow))
        window->updateEvent(event);
}

void KivConWindows::showReadNext(QWidget *eventWindow, const KivIcon *icon, int count)
{
    if (auto *window = qobject_cast<EventDlg *>(eventWindow))
        window->updateReadNext(icon, count);
}

void KivConWindows::replySent(QWidget *eventWindow)
{
    if (auto *window = qobject_cast<EventDlg *>(eventWindow))
        window->closeAfterReply();
}

// A widget that is not an event window counts as unchecked.
bool KivConWindows::answersAll(QWidget *eventWindow) const
{
    auto *window = qobject_cast<EventDlg *>(eventWindow);
    return window && window->forAllChecked();
}

// Unlike the other windows created here, this one is shown before it is returned.
QWidget *KivConWindows::createHistoryWindow(KivAccount *account, const XMPP::Jid &jid)
{
    auto *window = new HistoryDlg(jid, account);
    window->show();
    return window;
}

void KivConWindows::setChatText(TabbableWidget *chatWindow, const QString &text)
{
    if (auto *chat = qobject_cast<ChatDlg *>(chatWindow))
        chat->setInputText(text);
}

// Returns true when an open window has taken the message, and false when the caller has to deal
// with it in another way. A null alert marks a queued chat; for a live one it receives whether to
// alert the user, and it is left unset when the result is false.
bool KivConWindows::offerToChatWindow(
    KivAccount *account, const XMPP::Jid &peer, const XMPP::Message &message, bool *alert)
{
    const bool sentCarbon = isSentCarbon(message);
    auto *window = qobject_cast<ChatDlg *>(account->findChatDialogAnyResource(peer, sentCarbon));
    if (!window)
        return false;
    // Queued chats go into the window whatever its state; live ones only when it is in sight.
    if (alert) {
        KivConSession *session = sessionOf(account);
        // A tabbed window is accepted even when hidden, because it may just be behind another tab;
        // a separate window has to be visible.
        const bool tabbed = session && session->tabManager()->isTabbed(window);
        if (!tabbed && window->isHidden())
            return false;
        const bool alertOpen = KivOptions::instance()
                                   ->getOption(QStringLiteral("options.ui.chat.alert-for-already-open-chats"), true)
                                   .toBool();
        // A message in an inactive tab alerts only with the option on, but a hidden tab window
        // alerts even with it off. The user's own messages from another client do not alert in
        // either case.
        TabDlg *tabs = tabbed ? window->managingTabWindow() : nullptr;
        *alert = !sentCarbon && ((alertOpen && !window->isActiveTab()) || (tabs && tabs->isHidden()));
    }
    // A window opened for the bare address takes over the sender's full one, so it is tied to that
    // resource from now on. One that already has a resource keeps it.
    if (window->jid().resource().isEmpty())
        window->setJid(peer);
    window->incomingMessage(message);
    return true;
}

void KivConWindows::openEvent(KivAccount *account, const KivEvent::Ptr &event, KivAccount::ActivationType activation)
{
    // The session can exist without its event object before init() and during the teardown; the
    // event is then not opened.
    if (KivConSession *session = sessionOf(account); session && session->events())
        session->events()->openEvent(event, activation);
}
