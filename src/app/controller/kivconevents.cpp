/*
 * Brings queued events and clicked links to the user. openEvent() goes from the special cases to
 * the general one: file offers, invitations and calls first, then chat and room messages, and last
 * the message window of the contact. recvNextEvent() feeds it the next waiting event, while
 * removeEvent() drops one without showing it. Wherever this code takes an event off a queue
 * itself, it emits the account's queueChanged() straight after, and new paths must do the same.
 * Chat opener, event window opener, error reporter and link account finder are replaceable
 * functions.
 */
#include "kivconevents.h"

#include "accountoffers.h"
#include "chatsettings.h"
#include "eventdlg.h"
#include "eventqueue.h"
#include "filerequestdlg.h"
#include "filetransfer.h"
#include "groupchatwindow.h"
#include "kivcon.h"
#include "kivcontactlist.h"
#include "message.h"
#include "tabbablewidget.h"
#include "tabdlg.h"
#include "whiteboardfront.h"
#include "windowhelpers.h"
#include "xdata.h"

#include <QtCore/QLoggingCategory>
#include <QtCore/QUrl>
#include <QtWidgets/QMessageBox>

Q_LOGGING_CATEGORY(lcEvents, "kivora.events")

namespace {

// The chat opener used until another is set; false means the account gave no window, which
// openEvent() only logs.
bool openChat(KivAccount *account, const XMPP::Jid &jid, KivAccount::ActivationType activation)
{
    return account->openChat(jid, activation) != nullptr;
}

// A link clicked in a chat or room belongs to the account that window talks through.
KivAccount *activeTabAccount()
{
    // Null without an active tab, and openUri() then turns to the default account.
    TabbableWidget *tab = findActiveTab();
    return tab ? tab->account() : nullptr;
}

} // namespace

KivConEvents::KivConEvents(
    KivContactList *contactList, const ChatSettings *chatSettings, FileTransferHost *fileTransfers, QObject *parent)
    : QObject(parent)
    , contactList_(contactList)
    , chatSettings_(chatSettings)
    , fileTransfers_(fileTransfers)
    , chatOpener_(openChat)
    , linkAccountFinder_(activeTabAccount)
{
}

KivConEvents::~KivConEvents() = default;

void KivConEvents::setChatOpener(const ChatOpener &opener)
{
    // The opener must be callable: openEvent() calls it untested, and an empty std::function
    // throws.
    chatOpener_ = opener;
}

void KivConEvents::setEventWindowOpener(const EventWindowOpener &opener)
{
    // An empty opener brings back the built-in message window.
    eventWindowOpener_ = opener;
}

void KivConEvents::setErrorReporter(const ErrorReporter &reporter)
{
    errorReporter_ = reporter;
}

void KivConEvents::setLinkAccountFinder(const std::function<KivAccount *()> &finder)
{
    linkAccountFinder_ = finder;
}

void KivConEvents::showError(const QString &title, const QString &text) const
{
    // The box holds the caller until the user closes it; a reporter set beforehand takes its
    // place.
    if (errorReporter_)
        errorReporter_(title, text);
    else
        QMessageBox::critical(nullptr, title, text);
}

void KivConEvents::openEvent(const KivEvent::Ptr &event, KivAccount::ActivationType activation)
{
    KivAccount *account = event ? event->account() : nullptr;
    if (!account)
        return;
    // A file offer opens its own window, whether its sender is in the roster or not.
    if (event->type() == KivEvent::File && (account->offers()->openFileEvent(event) || openFileOffer(event)))
        return;
    // An invitation asks its question once it is off the queue, whoever sent it.
    if (event->type() == KivEvent::Sxe) {
        // The id is read out before the event leaves the queue, so the request below needs nothing
        // more from the event.
        const int id = static_cast<const SxeEvent *>(event.data())->id();
        account->eventQueue()->dequeue(event);
        emit account->queueChanged();
        // For an account without a whiteboard the invitation is used up all the same: it has left
        // the queue and nothing opens.
        if (WhiteboardFront *whiteboard = account->whiteboard())
            whiteboard->requestActivated(id);
        return;
    }
    // A call that the offers do not take goes on to the contact lookup below like other events.
    if (event->type() == KivEvent::AvCall && account->offers()->openCallEvent(event))
        return;
    UserListItem *item = account->find(event->jid());
    if (!item) {
        qCWarning(lcEvents,
            "SYSTEM MESSAGE: Bug #1. Contact the developers and tell them what you did to make this message "
            "appear. Thank you.");
        // Without a contact there is no window to open. Since recvNextEvent() only peeks, an event
        // left queued here could come up again each time.
        account->eventQueue()->dequeue(event);
        emit account->queueChanged();
        return;
    }

    if (event->type() == KivEvent::Message) {
        // The cast is unchecked and rests on the type test above.
        const auto *messageEvent = static_cast<const MessageEvent *>(event.data());
        const XMPP::Message shown = messageEvent->message().displayMessage();
        // A chat message that carries form fields skips this branch and ends in the message
        // window.
        if (shown.type() == XMPP::Message::Chat && shown.getForm().fields().isEmpty()) {
            // An event already shown in a chat that has since been closed opens that chat
            // again, showing it anew; leaving it queued would keep it there for good.
            if (messageEvent->sentToChatDlg() && chatSettings_->alertForAlreadyOpenChats()
                && (account->findChatDialogAnyResource(messageEvent->from())
                    || account->findChatDialogAnyResource(event->jid())))
                account->chatMessagesRead(messageEvent->from());
            // A failed open is only logged, and the return below comes either way, so such a
            // message never falls through to the message window.
            if (!chatOpener_(account, messageEvent->from(), activation))
                qCInfo(lcEvents, "no chat window to show %s in", qPrintable(messageEvent->from().full()));
            return;
        }
        if (shown.type() == XMPP::Message::Groupchat) {
            // With no window open for the room, the message goes on to the message window.
            if (GroupChatWindow *room = account->findGroupChatDialog(messageEvent->from())) {
                room->widget()->show();
                room->widget()->raise();
                return;
            }
        }
    }

    // A replacement gets the contact's JID and not the event, and processReadNext() is then not
    // called from here.
    if (eventWindowOpener_) {
        eventWindowOpener_(account, item->jid());
        return;
    }
    const XMPP::Jid jid = item->jid();
    QWidget *window = qobject_cast<EventDlg *>(account->findDialog(EventDlg::staticMetaObject, jid));
    // Only a newly made window is told to read the next event; one already open is just brought
    // forward. createEventDialog() may give null, hence the second test.
    if (!window) {
        window = account->createEventDialog(jid);
        if (window)
            account->processReadNext(jid);
    }
    if (window)
        bringWindowToFront(window);
    else
        qCInfo(lcEvents, "no message window to show the event of %s in", qPrintable(jid.full()));
}

// Returns false before touching the queue when the event has no transfer, so that openEvent() can
// go on with it.
bool KivConEvents::openFileOffer(const KivEvent::Ptr &event)
{
    auto *fileEvent = static_cast<FileEvent *>(event.data());
    XMPP::FileTransfer *transfer = fileEvent->fileTransfer();
    if (!transfer)
        return false;
    KivAccount *account = event->account();
    // Done while the event is still queued; the dialog below gets the pointer fetched above.
    fileEvent->takeFileTransfer();
    account->eventQueue()->dequeue(event);
    emit account->queueChanged();
    auto *dialog = new FileRequestDlg(event->timeStamp(), transfer, account, fileTransfers_);
    // A directly connected receiver has the dialog before it comes to the front.
    emit fileOfferOpened(dialog);
    bringWindowToFront(dialog);
    return true;
}

void KivConEvents::removeEvent(const KivEvent::Ptr &event)
{
    KivAccount *account = event ? event->account() : nullptr;
    if (!account)
        return;
    // The contact is told after the dequeue, so what it then shows no longer counts this event. An
    // event whose sender has no item is removed all the same.
    UserListItem *item = account->find(event->jid());
    account->eventQueue()->dequeue(event);
    emit account->queueChanged();
    if (item)
        account->notifyContactUpdate(*item);
}

void KivConEvents::recvNextEvent()
{
    KivAccount *account = contactList_->nextEventAccount();
    if (!account)
        return;
    // Peeked and not taken, because openEvent() decides whether the event leaves the queue; the
    // local pointer holds it meanwhile.
    const KivEvent::Ptr next = account->eventQueue()->peekNext();
    if (next)
        openEvent(next, KivAccount::ActivateByUser);
}

void KivConEvents::openUri(const QUrl &uri)
{
    // An https link, for example, ends here with an error that names "https".
    if (uri.scheme() != QLatin1String("xmpp")) {
        showError(tr("Unsupported URI type"), tr("URI (link) type \"%1\" is not supported.").arg(uri.scheme()));
        return;
    }
    // The account of the active tab comes first, then the default account; the error appears only
    // when both are null.
    KivAccount *account = linkAccountFinder_ ? linkAccountFinder_() : nullptr;
    if (!account)
        account = contactList_->defaultAccount();
    if (!account) {
        showError(tr("Error"), tr("You need to have an account configured and enabled to open URIs (links)."));
        return;
    }
    account->openUri(uri);
}
