/*
 * Builds the account windows on request and wires them up: a factory method constructs the dialog,
 * fills it in, connects its signals to the account's slots, registers it where needed and returns
 * the raw pointer. Many of the windows are handed to the controller's trackDialog(), which ties
 * them to the profile's lifetime; the command window is registered with its account instead. Some
 * methods also show the window, while others leave that to the caller, so check the method before
 * adding a show() on either side. The short forwarding methods in the middle serve the join
 * dialog, which receives this object as its host.
 */
#include "kivconwindows.h"
#include "avcall.h"
#include "calldlg.h"
#include "filerequestdlg.h"
#include "forwardmessagedialog.h"
#include "multifiletransferdlg.h"
#include "windowhelpers.h"

#include "activitydlg.h"
#include "adduserdlg.h"
#include "ahcommanddlg.h"
#include "bookmarkmanagedlg.h"
#include "chatdlg.h"
#include "chatsettings.h"
#include "discodlg.h"
#include "eventdlg.h"
#include "gcmaindlg.h"
#include "geolocationdlg.h"
#include "historydlg.h"
#include "historystore.h"
#include "infodlg.h"
#include "kivactionlist.h"
#include "kivchatdlg.h"
#include "kivcon.h"
#include "kivconstatus.h"
#include "mainwin.h"
#include "mooddlg.h"
#include "mucjoindlg.h"
#include "registrationdlg.h"
#include "searchdlg.h"
#include "statussetdlg.h"
#include "strangeroffersdlg.h"
#include "tabdlg.h"
#include "tabmanager.h"
#include "windowregistry.h"
#include "xmlconsole.h"

// Keeps a plain pointer and takes no ownership. The factories dereference it without a check, so
// the controller must be non-null and outlive this object.
KivConWindows::KivConWindows(KivCon *controller)
    : controller_(controller)
{
}

QWidget *KivConWindows::createAddContactWindow(KivAccount *account, const AddContactDialogRequest &request)
{
    // An empty request.jid selects the blank form, which gets the transport lists so that the user
    // can enter a contact. With a jid present the form is prefilled with that jid, nick and group,
    // and the transports are not passed.
    AddUserDlg *dialog = request.jid.isEmpty()
        ? new AddUserDlg(request.transports, request.transportNames, request.groups, account)
        : new AddUserDlg(request.jid, request.nick, request.group, request.groups, account);
    // Qt deletes the dialog once it is closed, so a caller must not use the returned pointer after
    // that without a guard such as QPointer.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &AddUserDlg::add, account, &KivAccount::dj_add);
    return dialog;
}

ContactInfoWindow *KivConWindows::createInfoWindow(
    KivAccount *account, int type, const XMPP::Jid &jid, const XMPP::VCard4 &card)
{
    // The int is cast to the enum without a range check, so type has to be a value of
    // InfoWidget::Type already.
    auto *window = new InfoDlg(InfoWidget::Type(type), jid, card, account);
    // Information windows still open when the profile closes go with the controller.
    controller_->trackDialog(window);
    return window;
}

QWidget *KivConWindows::createStatusWindow(KivAccount *account, const XMPP::Status &status, bool withPriority)
{
    auto *dialog = new StatusSetDlg(account, status, withPriority);
    QObject::connect(dialog, &StatusSetDlg::set, account, &KivAccount::setStatus);
    return dialog;
}

QWidget *KivConWindows::createDirectedStatusWindow(
    KivAccount *account, const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority)
{
    // The all-accounts status object is the first argument here, where createStatusWindow() passes
    // the account. The account comes in only as the receiver of setJid.
    auto *dialog = new StatusSetDlg(controller_->globalStatus(), status, withPriority);
    // Marks whom the chosen status is for. The matching signal is setJid, not the set signal that
    // createStatusWindow() connects to setStatus().
    dialog->setTargetJid(jid);
    // The presence goes to that contact alone; the account's own status stays.
    QObject::connect(dialog, &StatusSetDlg::setJid, account, &KivAccount::actionAgentSetStatus);
    return dialog;
}

QWidget *KivConWindows::createMoodWindow(KivAccount *account)
{
    auto *dialog = new MoodDlg({ account });
    controller_->trackDialog(dialog);
    return dialog;
}

QWidget *KivConWindows::createActivityWindow(KivAccount *account)
{
    auto *dialog = new ActivityDlg({ account });
    controller_->trackDialog(dialog);
    return dialog;
}

QWidget *KivConWindows::createGeoLocationWindow(KivAccount *account)
{
    auto *dialog = new GeoLocationDlg({ account });
    controller_->trackDialog(dialog);
    return dialog;
}

QWidget *KivConWindows::createCommandWindow(KivAccount *account, const XMPP::Jid &jid)
{
    auto *dialog = new AHCommandDlg(account, jid);
    // Registered with the account under this jid rather than with the controller, unlike the mood
    // and activity dialogs.
    account->trackDialog(dialog, jid);
    return dialog;
}

void KivConWindows::executeCommand(KivAccount *account, const XMPP::Jid &jid, const QString &node)
{
    // Runs the command without a window from here, so there is nothing to track or return. An
    // account without an environment passes a null network manager instead of dereferencing the
    // missing environment.
    AHCommandDlg::executeCommand(account->client(), jid, node,
        account->environment() ? account->environment()->networkAccessManager() : nullptr);
}

GroupChatJoinWindow *KivConWindows::createJoinWindow(KivAccount *account)
{
    // Passes itself as the MUCJoinHost, which gives the dialog the contact list, popup manager,
    // dialog tracking and recent rooms through the overrides further down. Nothing is tracked at
    // this point.
    return new MUCJoinDlg(this, account);
}

QWidget *KivConWindows::createBookmarkEditorWindow(KivAccount *account)
{
    auto *dialog = new BookmarkManageDlg(account);
    // An editor still open when the profile closes goes with the controller.
    controller_->trackDialog(dialog);
    return dialog;
}

QWidget *KivConWindows::createRegistrationWindow(KivAccount *account, const XMPP::Jid &jid)
{
    auto *dialog = new RegistrationDlg(jid, account);
    controller_->trackDialog(dialog);
    return dialog;
}

QWidget *KivConWindows::createSearchWindow(KivAccount *account, const XMPP::Jid &jid)
{
    auto *dialog = new SearchDlg(jid, account);
    controller_->trackDialog(dialog);
    QObject::connect(dialog, &SearchDlg::add, account, &KivAccount::dj_add);
    // The account is the context object of the connection, so Qt drops the lambda when the account
    // is destroyed and the captured pointer is not used after that.
    QObject::connect(
        dialog, &SearchDlg::aInfo, account, [account](const XMPP::Jid &found) { account->actionInfo(found); });
    return dialog;
}

XmlConsole *KivConWindows::createXmlConsole(KivAccount *account)
{
    return new XmlConsole(account);
}

QWidget *KivConWindows::createDiscoWindow(KivAccount *account, const XMPP::Jid &jid, const QString &node)
{
    // Copied to a local so that the lambdas capture the controller itself and not this object.
    // They stay usable for as long as the controller lives.
    KivCon *controller = controller_;
    DiscoRecentLists recents;
    // Four callbacks stand in for fixed lists. Each read asks the controller at the time of the
    // call, so an address remembered through one browser window is there when another window reads
    // the list next.
    recents.jids = [controller] {
        return controller->serviceDiscoveryRecentJids();
    };
    recents.rememberJid = [controller](const QString &text) {
        controller->rememberServiceDiscoveryJid(text);
    };
    // The browsed nodes live in the controller's memory only.
    recents.nodes = [controller] {
        return controller->serviceDiscoveryRecentNodes();
    };
    recents.rememberNode = [controller](const QString &text) {
        controller->rememberServiceDiscoveryNode(text);
    };
    // The callbacks have to be set before this line, since the dialog receives them in its
    // constructor.
    auto *dialog = new DiscoDlg(account, jid, node, recents);
    controller_->trackDialog(dialog);
    QObject::connect(dialog, &DiscoDlg::featureActivated, account, &KivAccount::featureActivated);
    return dialog;
}

KivContactList *KivConWindows::contactList() const
{
    return controller_->contactList();
}

PopupManager *KivConWindows::popupManager() const
{
    return controller_->popupManager();
}

void KivConWindows::trackDialog(QWidget *dialog)
{
    controller_->trackDialog(dialog);
}

void KivConWindows::untrackDialog(QWidget *dialog)
{
    controller_->untrackDialog(dialog);
}

QStringList KivConWindows::recentRooms() const
{
    return controller_->recentRooms();
}

void KivConWindows::rememberRecentRoom(const QString &jid)
{
    controller_->rememberRecentRoom(jid);
}

void KivConWindows::forgetRecentRoom(const QString &jid)
{
    controller_->forgetRecentRoom(jid);
}

ChatDlg *KivConWindows::createChatWindow(KivAccount *account, const XMPP::Jid &jid)
{
    // The main window may be null; the chat window is then created with a null action list instead
    // of failing here. createGroupChatWindow() handles it the same way.
    MainWin *mainWin = controller_->mainWin();
    KivChatDlg *window = KivChatDlg::create(jid, account, controller_->tabManager(),
        mainWin ? mainWin->actionList() : nullptr, controller_->iconSelectPopup(), controller_->pluginManager());
    // The message arrives by non-const reference, which relies on the direct call Qt makes when
    // both objects live in one thread. The lambda also supplies the second argument, true, which
    // the signal does not carry.
    QObject::connect(window, &ChatDlg::aSend, account,
        [account](XMPP::Message &message) { account->dj_sendMessage(message, true); });
    QObject::connect(window, &ChatDlg::aHistory, account, &KivAccount::actionHistory);
    QObject::connect(window, &ChatDlg::aInfo, account, [account](const XMPP::Jid &jid) { account->actionInfo(jid); });
    QObject::connect(controller_, &KivCon::emitOptionsUpdate, window, &ChatDlg::optionsUpdate);
    // updateContact is overloaded, so the signal has to be picked by its parameter types. The chat
    // window listens to the form with the extra bool, whereas createEventWindow() takes the form
    // with the jid alone.
    QObject::connect(
        account, qOverload<const XMPP::Jid &, bool>(&KivAccount::updateContact), window, &ChatDlg::updateContact);
    // Windows outside a tab window go with the session too, before the accounts they show.
    controller_->trackDialog(window);
    return window;
}

GroupChatWindow *KivConWindows::createGroupChatWindow(KivAccount *account, const XMPP::Jid &jid)
{
    MainWin *mainWin = controller_->mainWin();
    auto *window = new GCMainDlg(account, jid, controller_->tabManager(), mainWin ? mainWin->actionList() : nullptr,
        controller_->pluginManager());
    QObject::connect(window, &GCMainDlg::aSend, account,
        [account](XMPP::Message &message) { account->dj_sendMessage(message, true); });
    QObject::connect(controller_, &KivCon::emitOptionsUpdate, window, &GCMainDlg::optionsUpdate);
    // The room window gets the controller's icon popup through a setter, after construction; the
    // chat window receives it as an argument of create().
    window->setEmoticonPopup(controller_->iconSelectPopup());
    controller_->trackDialog(window);
    return window;
}

EventDlg *KivConWindows::createEventWindow(KivAccount *account, const XMPP::Jid &jid, bool unique)
{
    auto *window = new EventDlg(jid, account, unique);
    // Message windows still open when the profile closes go with the controller.
    controller_->trackDialog(window);
    // Reading the next event and answering HTTP authorization requests are wired for a unique
    // window only. With unique false, those three signals have no receiver connected here, while
    // the connections below are made in both cases.
    if (unique) {
        QObject::connect(
            window, &EventDlg::aReadNext, account, qOverload<const XMPP::Jid &>(&KivAccount::processReadNext));
        QObject::connect(window, &EventDlg::aHttpConfirm, account, &KivAccount::dj_confirmHttpAuth);
        QObject::connect(window, &EventDlg::aHttpDeny, account, &KivAccount::dj_denyHttpAuth);
    }
    QObject::connect(window, &EventDlg::aChat, account, &KivAccount::actionOpenChat2);
    QObject::connect(window, &EventDlg::aJoin, account,
        [account](const XMPP::Jid &room, const QString &password) { account->actionJoin(room, password); });
    // Names the four-argument form of dj_replyMessage; changing that slot's parameters means
    // changing this line and the signal together.
    QObject::connect(window, &EventDlg::aReply, account,
        qOverload<const XMPP::Jid &, const QString &, const QString &, const QString &>(&KivAccount::dj_replyMessage));
    QObject::connect(window, &EventDlg::aRosterExchange, account, &KivAccount::dj_rosterExchange);
    // The window's "for all" box answers every queued request alike.
    QObject::connect(window, &EventDlg::aAuth, account, [account, window](const XMPP::Jid &from) {
        account->answerAuthorization(from, true, window->forAllChecked());
    });
    QObject::connect(window, &EventDlg::aDeny, account, [account, window](const XMPP::Jid &from) {
        account->answerAuthorization(from, false, window->forAllChecked());
    });
    QObject::connect(window, &EventDlg::aFormSubmit, account, &KivAccount::dj_formSubmit);
    QObject::connect(window, &EventDlg::aFormCancel, account, &KivAccount::dj_formCancel);
    QObject::connect(controller_, &KivCon::emitOptionsUpdate, window, &EventDlg::optionsUpdate);
    QObject::connect(
        account, qOverload<const XMPP::Jid &>(&KivAccount::updateContact), window, &EventDlg::updateContact);
    return window;
}

EventDlg *KivConWindows::createMessageWindow(KivAccount *account, const QString &to, const MessageDraft &draft)
{
    // The window comes from the controller's openEventDialog() rather than from a constructor
    // here, so this method adds no connections or tracking of its own. The cast gives null both
    // for a null result and for another type of window, and the caller then gets null too.
    auto *window = qobject_cast<EventDlg *>(controller_->openEventDialog(to, account));
    if (!window)
        return nullptr;
    // Only the filled parts of the draft are applied. A draft with just a subject, for example,
    // calls setSubject() and leaves the window's html and thread as openEventDialog() left them.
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

HistoryDlg *KivConWindows::createHistoryWindow(KivAccount *account, const XMPP::Jid &jid)
{
    // Reads the database through the controller's history store, which therefore has to exist
    // before a history window is requested.
    auto *window = new HistoryDlg(jid, account, controller_->historyStore()->database());
    window->show();
    return window;
}

QWidget *KivConWindows::createFileTransferWindow(KivAccount *account, const XMPP::Jid &peer, const QStringList &paths)
{
    auto *window = new MultiFileTransferDlg(account, nullptr);
    // Peer and files are set before show(), so the window first appears with its contents in
    // place.
    window->initOutgoing(peer, paths);
    controller_->trackDialog(window);
    window->show();
    return window;
}

QWidget *KivConWindows::createIncomingFileTransferWindow(KivAccount *account, IncomingTransfer *transfer)
{
    // Without a transfer there is nothing to present, so null is returned before a window is
    // built. Otherwise the window is returned unshown, unlike the outgoing one above, and the
    // caller has to show it.
    if (!transfer)
        return nullptr;
    auto *window = new MultiFileTransferDlg(account, nullptr);
    window->initIncoming(transfer);
    controller_->trackDialog(window);
    return window;
}

QWidget *KivConWindows::createCallWindow(KivAccount *account, const XMPP::Jid &peer)
{
    auto *window = new CallDlg(account, nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Uses the full address, resource included, so the call is aimed at one particular client of
    // the contact and not at the bare address.
    window->setOutgoing(peer.full());
    controller_->trackDialog(window);
    window->show();
    // Raised after show(), as the window has to be visible before it can be put in front of the
    // others.
    bringWindowToFront(window);
    return window;
}

QWidget *KivConWindows::createForwardWindow(
    KivAccount *account, const QString &id, const XMPP::Jid &from, const QString &body)
{
    // The signature is fixed by the interface being overridden, but the forward dialog works from
    // the controller and does not need the account.
    Q_UNUSED(account)
    QWidget *window = forwardMessageDialog(controller_, id, from, body);
    // The dialog can be null, so it is checked before being raised; the null is then passed on to
    // the caller.
    if (window)
        bringWindowToFront(window);
    return window;
}

QWidget *KivConWindows::createIncomingCallWindow(KivAccount *account, AvCall *call)
{
    if (!call)
        return nullptr;
    auto *window = new CallDlg(account, nullptr);
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The call is attached before the window is tracked and shown, so the user never sees an
    // incoming call window without its call.
    window->setIncoming(call);
    controller_->trackDialog(window);
    window->show();
    bringWindowToFront(window);
    return window;
}

QWidget *KivConWindows::openLegacyFileRequest(KivAccount *account, const XMPP::Jid &peer, const QString &path)
{
    // The dialog takes a list of files, so the single path is wrapped in a list of one entry.
    auto *window = new FileRequestDlg(peer, controller_, account, QStringList { path });
    window->show();
    return window;
}

QWidget *KivConWindows::openStrangerOffersWindow(KivAccount *account)
{
    return StrangerOffersDlg::open(account);
}
