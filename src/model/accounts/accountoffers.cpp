/*
 * Connects an account's file transfers and calls with its roster, event queue and settings.
 * create() builds both for the current session object and installs the checks on strangers. An
 * incoming file offer is wrapped in a time-stamped event and sent out with eventReady(); opening
 * that event later takes the offer out again, removes the event from the queue and asks for a
 * window. Before create() and after the drop methods, the pointers are null and the methods that
 * use them check for it.
 */
#include "accountoffers.h"

#include "accountenvironment.h"
#include "accountroster.h"
#include "accountstate.h"
#include "callsfront.h"
#include "client.h"
#include "eventqueue.h"
#include "filesharingmanager.h"
#include "filetransfer.h"
#include "incomingtransfer.h"
#include "messagesettings.h"
#include "refusedfileoffer.h"
#include "transfers.h"
#include "userlistitem.h"

#include <QtCore/QDateTime>

AccountOffers::AccountOffers(AccountState &state, KivAccount *owner, AccountRoster &roster, QObject *parent)
    : QObject(parent)
    , state(state)
    , owner(owner)
    , roster(roster)
    , shares(state.environment)
{
}

// Both may have been dropped already, which does no harm. The transfers must go here and not as a
// child of this object: children are deleted after the members, and the transfers hold a pointer
// to shares.
AccountOffers::~AccountOffers()
{
    dropCalls();
    dropTransfers();
}

void AccountOffers::create()
{
    transfers_ = new Transfers(state.client, this);
    transfers_->setSharedFiles(&shares);
    transfers_->setStrangerCheck([this](const XMPP::Jid &peer, Transfers::OfferKind kind) {
        if (kind == Transfers::OfferKind::Jingle)
            return ignoresStranger(peer);
        // A stream-initiation offer counts only roster entries.
        const UserListItem *sender = roster.firstContactMatching(peer);
        // A contact that matches but is not in the list still counts as a stranger, so its offer
        // is refused while strangers are ignored.
        return !(sender && sender->inList()) && this->state.messageSettings().ignoresStrangers();
    });
    connect(transfers_, &Transfers::offerRefused, this,
        [this](const XMPP::Jid &peer, const QString &why) { tellRefusedFileOffer(owner, peer, why); });
    if (FileSharingManager *sharing = state.environment ? state.environment->fileSharingManager() : nullptr) {
        connect(sharing, &FileSharingManager::downloadStored, transfers_,
            [this](XMPP::Client *client, const XMPP::Jid &from, const QString &path) {
                // The sharing manager names the client a download belongs to; those of other
                // clients are passed over. With transfers_ as context the connection ends with the
                // transfers.
                if (client == state.client)
                    transfers_->sharedFileStored(from, path);
            });
    }

    if (state.environment)
        calls_.reset(state.environment->createCalls(owner));
    // A plain pointer for the rest of the account; calls_ owns the object. It is null when there
    // is no environment or the environment makes no calls.
    state.calls = calls_.get();
    if (calls_)
        calls_->setStrangerCheck([this](const XMPP::Jid &peer) { return ignoresStranger(peer); });
}

void AccountOffers::dropCalls()
{
    // Cleared first, so that nothing reached during the destruction finds the dying object through
    // the state.
    state.calls = nullptr;
    calls_.reset();
}

void AccountOffers::dropTransfers()
{
    delete transfers_;
    transfers_ = nullptr;
}

void AccountOffers::applyFileTransferSettings()
{
    if (transfers_)
        transfers_->applySettings(state.settings.ibbOnly, state.settings.bytestreamsProxy);
}

void AccountOffers::applyCallIceSettings(const XMPP::AdvancedConnector::Proxy &proxy)
{
    if (calls_)
        calls_->applyIceSettings(state.settings, proxy);
}

void AccountOffers::takeJingleOffer(IncomingTransfer *transfer)
{
    if (!transfer)
        return;
    auto *event = FileEvent::forIncomingTransfer(transfer->peer(), transfer, owner);
    event->setTimeStamp(QDateTime::currentDateTime());
    emit eventReady(KivEvent::Ptr(event));
}

void AccountOffers::takeStreamOffer()
{
    XMPP::FileTransfer *transfer = transfers_ ? transfers_->takeStreamOffer() : nullptr;
    if (!transfer)
        return;
    auto *event = new FileEvent(transfer->peer(), transfer, owner);
    event->setTimeStamp(QDateTime::currentDateTime());
    emit eventReady(KivEvent::Ptr(event));
}

void AccountOffers::takeOffQueue(const KivEvent::Ptr &event)
{
    state.eventQueue->dequeue(event);
    emit queueChanged();
    // A sender without a roster entry has no row to update.
    if (UserListItem *item = roster.find(event->jid()))
        roster.notifyContactUpdate(*item, QString(), false);
}

bool AccountOffers::openFileEvent(const KivEvent::Ptr &event)
{
    auto *fileEvent = qobject_cast<FileEvent *>(event.data());
    if (!fileEvent || !fileEvent->incomingTransfer())
        return false;
    // Taken out before the event leaves the queue, so the transfer is in hand whatever then
    // becomes of the event.
    IncomingTransfer *transfer = fileEvent->takeIncomingTransfer();
    takeOffQueue(event);
    emit transferWanted(transfer);
    return true;
}

bool AccountOffers::openCallEvent(const KivEvent::Ptr &event)
{
    if (!calls_ || !calls_->isCallEvent(event.data()))
        return false;
    QObject *call = calls_->takeCall(event.data());
    takeOffQueue(event);
    calls_->openCallWindow(call);
    return true;
}

bool AccountOffers::ignoresStranger(const XMPP::Jid &jid) const
{
    // A JID with a roster entry gives false whatever the setting says.
    return roster.findRelevant(jid).isEmpty() && state.messageSettings().ignoresStrangers();
}
