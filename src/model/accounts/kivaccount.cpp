/*
 * Holds one account together: it builds the parts that do the work, connects their signals with
 * each other and with its own, and passes public calls on to them. Stanzas enter through the
 * client, which lives from the constructor to the destructor; messages pass through the incoming
 * part to the event router, which other requests reach through routeEvent(). Much of what needs a
 * window is only announced by a signal. The parts share the settings record, the session state and
 * the client pointer through one state object. Wiring in the constructor and teardown in the
 * destructor both depend on their order.
 */
#include "kivaccount.h"

#include "accountprompts.h"

#include "accountbookmarks.h"
#include "accountconnection.h"
#include "accountenvironment.h"
#include "accounteventrouter.h"
#include "accountgroupchat.h"
#include "accountidentity.h"
#include "accountkeychain.h"
#include "accountmessages.h"
#include "accountoffers.h"
#include "accountowncard.h"
#include "accountpersonalevents.h"
#include "accountpgp.h"
#include "accountpluginhooks.h"
#include "accountroster.h"
#include "accountstate.h"
#include "accountstatus.h"
#include "accountwindowactions.h"
#include "appcaption.h"
#include "application.h"
#include "avatarfactory.h"
#include "bobfilecache.h"
#include "bobmanager.h"
#include "callsfront.h"
#include "capsmanager.h"
#include "client.h"
#include "conferencebookmark.h"
#include "connectionproxy.h"
#include "contactblocking.h"
#include "contactpresence.h"
#include "conversationhost.h"
#include "conversations.h"
#include "eventqueue.h"
#include "filesharingdeviceopener.h"
#include "filesharingmanager.h"
#include "filetransfer.h"
#include "groupchatwindow.h"
#include "httpauthmanager.h"
#include "idleserver.h"
#include "incomingmessages.h"
#include "jinglesession.h"
#include "jt_clientversion.h"
#include "jt_unregister.h"
#include "kivcontact.h"
#include "kivcontactlist.h"
#include "kivicon.h"
#include "kivoptions.h"
#include "openwindows.h"
#include "outgoingmessages.h"
#include "pepmanager.h"
#include "rooms.h"
#include "rosteractions.h"
#include "rosteritemexchangetask.h"
#include "serverinfomanager.h"
#include "statuspreset.h"
#include "strangeroffers.h"
#include "strangerrequests.h"
#include "sxemanager.h"
#include "transfers.h"
#include "undeliveredmessages.h"
#include "uploadnetworkaccess.h"
#include "userlistitem.h"
#include "vcardfactory.h"
#include "whiteboardfront.h"
#include "xdata.h"
#include "xmppfeatures.h"

#include <memory>

#include <QtCore/QDir>
#include <QtCore/QMetaMethod>
#include <QtCore/QTimer>
#include <QtGui/QIcon>
#include <QtGui/QImageReader>
#include <QtGui/QPixmap>

// The parts of the account, built in this order, each with what it needs handed in; the
// conversations send and look things up through it.
class KivAccount::Private : public ConversationHost {
public:
    // Runs before the account has a client, settings or an event queue; the KivAccount constructor
    // fills these in later. The parts therefore receive references to the state here and cannot
    // count on its contents yet. The connection is declared after the state, which is why its
    // address is put in once both are built.
    Private(KivAccount *account, KivContactList *contactList, HistoryStore *history)
        : owner(account)
        , history(history)
        , state(contactList)
    {
        state.connection = &connection;
    }

    // The connection's news are the account's; the parts that start over with each
    // session hear of its end before anyone listening to the account.
    void relayConnectionSignals(KivAccount *account)
    {
        // Qt calls the slots of a signal in the order they were connected. The connections to
        // ownCard and incoming therefore have to stay ahead of those that forward disconnected()
        // and reconnecting() to the account, or a listener of the account could still meet data of
        // the ended session.
        QObject::connect(&connection, &AccountConnection::disconnected, &ownCard, &AccountOwnCard::sessionEnded);
        QObject::connect(&connection, &AccountConnection::reconnecting, &ownCard, &AccountOwnCard::sessionEnded);
        QObject::connect(&connection, &AccountConnection::disconnected, &incoming, &IncomingMessages::sessionEnded);
        QObject::connect(&connection, &AccountConnection::updatedActivity, account, &KivAccount::updatedActivity);
        QObject::connect(&connection, &AccountConnection::updatedAccount, account, &KivAccount::updatedAccount);
        QObject::connect(&connection, &AccountConnection::disconnected, account, &KivAccount::disconnected);
        QObject::connect(&connection, &AccountConnection::reconnecting, account, &KivAccount::reconnecting);
        QObject::connect(
            &connection, &AccountConnection::securityLayerChanged, account, &KivAccount::securityLayerChanged);
        QObject::connect(&connection, &AccountConnection::connectionError, account, &KivAccount::connectionError);
        QObject::connect(
            &connection, &AccountConnection::rosterRequestFinished, account, &KivAccount::rosterRequestFinished);
        QObject::connect(&keychain, &AccountKeychain::updatedAccount, account, &KivAccount::updatedAccount);
        QObject::connect(&status, &AccountStatus::updatedActivity, account, &KivAccount::updatedActivity);
        QObject::connect(&status, &AccountStatus::statusDialogRequested, account, &KivAccount::statusDialogRequested);
        QObject::connect(&ownCard, &AccountOwnCard::nickFound, account, &KivAccount::setNick);
        // The photo hash is announced with the presence, so a new hash needs the status to be sent
        // again.
        QObject::connect(&ownCard, &AccountOwnCard::photoHashChanged, &status, &AccountStatus::resendStatus);
        // Told in the open chat, else as the server's bounce would come.
        QObject::connect(&undelivered, &UndeliveredMessages::notDelivered, account,
            [this, account](const XMPP::Jid &to, const QString &line, const XMPP::Message &bounce) {
                // An empty line skips the chat at once; otherwise showSystemLine() reports whether
                // a window took the line. If none did, the bounce goes straight to accept(), past
                // the decryption queue and with no held acknowledgement, and reaches the user as
                // an error message.
                if (line.isEmpty() || !account->showSystemLine(to, line))
                    incoming.accept(bounce);
            });
        // The chat line of a message that went again says so.
        QObject::connect(
            &undelivered, &UndeliveredMessages::sentAgain, account, [this](const XMPP::Jid &to, const QString &id) {
                // No conversation for the address means that there is no chat line to mark, and
                // the news is dropped here.
                if (Conversation *conversation = conversations.find(to))
                    conversation->markSentAgain(id);
            });
        QObject::connect(&outgoing, &OutgoingMessages::systemLineWanted, account, &KivAccount::showSystemLine);
        QObject::connect(
            &outgoing, &OutgoingMessages::resourceSecurityLearned, account, &KivAccount::setResourceSecure);
        QObject::connect(&outgoing, &OutgoingMessages::historyEntryWanted, account, &KivAccount::writeToHistory);
        QObject::connect(&outgoing, &OutgoingMessages::soundWanted, &router, &AccountEventRouter::playSound);
        QObject::connect(
            &incoming, &IncomingMessages::resourceSecurityLearned, account, &KivAccount::setResourceSecure);
        QObject::connect(&incoming, &IncomingMessages::reconnectWanted, &status, &AccountStatus::reconnectOnce);
    }

    XMPP::Jid ownJid() const override { return state.jid(); }
    QString historyId() const override { return state.settings.id; }
    bool isJoinedRoom(const XMPP::Jid &jid) override { return groupChat.joinedRooms().contains(jid.bare()); }
    bool isRoomOccupant(const XMPP::Jid &jid) override { return groupChat.roomModels()->isOccupant(jid); }
    int queuedMessageCount(const XMPP::Jid &jid, bool occupant) override
    {
        // Example: two queued messages and one subscription notice from the same sender count as
        // 2.
        int count = 0;
        // Other queued events (a subscription notice) keep no line of the history out.
        for (const auto &queued : state.eventQueue->eventsFor(jid, occupant))
            count += queued.second->type() == KivEvent::Message ? 1 : 0;
        return count;
    }
    bool peerAvailable(const XMPP::Jid &jid) override
    {
        const UserListItem *item = roster.firstContactMatching(jid);
        return item && item->isAvailable();
    }
    bool isAvailable() const override { return state.isAvailable(); }
    XMPP::Message chatMessage(const XMPP::Jid &to, const ChatDraft &draft, bool peerWantsEvents) override
    {
        return outgoing.chatMessage(to, draft, peerWantsEvents);
    }
    bool sendMessage(const XMPP::Message &message, bool log) override { return outgoing.send(message, log); }
    int encryptMessage(const XMPP::Message &message) override { return pgp.encrypt(message); }

    // Turns the account on or off; KivAccount::setEnabled() asks the user first.
    void setEnabled(bool enabled)
    {
        // Written before anything is told, so that whoever reacts to the signals below already
        // reads the new value from KivAccount::enabled(). The signals go out even when the value
        // is the same as before; callers that mind have to compare first, as
        // KivAccount::setEnabled() does.
        state.settings.enabled = enabled;
        roster.notifyContactUpdate(roster.selfItem(), QString(), false);
        state.eventQueue->setEnabled(enabled);
        emit owner->enabledChanged();
        emit owner->updatedAccount();
    }

    // What the contact parts tell and ask of the account; connected before any of them
    // can emit.
    void relayContactSignals(KivAccount *account)
    {
        QObject::connect(&roster, &AccountRoster::moodChanged, account, &KivAccount::moodChanged);
        QObject::connect(&roster, &AccountRoster::activityChanged, account, &KivAccount::activityChanged);
        QObject::connect(&roster, qOverload<const UserListItem &>(&AccountRoster::updateContact), account,
            qOverload<const UserListItem &>(&KivAccount::updateContact));
        QObject::connect(&roster, qOverload<const XMPP::Jid &>(&AccountRoster::updateContact), account,
            qOverload<const XMPP::Jid &>(&KivAccount::updateContact));
        QObject::connect(&roster, qOverload<const XMPP::Jid &, bool>(&AccountRoster::updateContact), account,
            qOverload<const XMPP::Jid &, bool>(&KivAccount::updateContact));
        QObject::connect(&roster, &AccountRoster::addedContact, account, &KivAccount::addedContact);
        QObject::connect(&roster, &AccountRoster::removedContact, account, &KivAccount::removedContact);
        QObject::connect(&roster, &AccountRoster::removeContact, account, &KivAccount::removeContact);
        // The roster is built before the rooms and the bookmarks, so it cannot get them in its
        // constructor and receives their addresses here.
        roster.setRooms(&groupChat, &bookmarks);

        QObject::connect(&presence, &ContactPresence::popupRequested, account, &KivAccount::popupRequested);
        QObject::connect(&presence, &ContactPresence::onlineSoundWanted, account,
            [this] { router.playSound(SoundKind::ContactOnline); });
        QObject::connect(&presence, &ContactPresence::offlineSoundWanted, account,
            [this] { router.playSound(SoundKind::ContactOffline); });
        QObject::connect(
            &presence, &ContactPresence::presenceSignatureToVerify, &pgp, &AccountPgp::verifyPresenceSignature);
        QObject::connect(&presence, &ContactPresence::authorizationEvent, account,
            [this](const KivEvent::Ptr &event) { router.route(event, KivAccount::ActivateIncoming); });
        QObject::connect(
            &presence, &ContactPresence::beginBulkContactUpdate, account, &KivAccount::beginBulkContactUpdate);
        QObject::connect(&presence, &ContactPresence::endBulkContactUpdate, account, &KivAccount::endBulkContactUpdate);

        QObject::connect(&strangers, &StrangerRequests::grantRequested, &rosterActions, &RosterActions::addAuth);
        QObject::connect(&strangers, &StrangerRequests::denyRequested, &rosterActions, &RosterActions::deny);
        // Shared by the strangers and the pgp part. Both are built before the router and have no
        // reference to it, so they ask by signal for an entry that the router then writes.
        const auto writeToHistory
            = [this](const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType) {
                  router.writeToHistory(jid, event, contactType);
              };
        QObject::connect(&strangers, &StrangerRequests::historyEntryWanted, account, writeToHistory);
        // Quietly, like events read back from the queue file.
        const auto enqueueQuietly = [this](const KivEvent::Ptr &event) {
            // Goes to enqueue() directly and not through route(), which the events of contacts,
            // offers and messages take.
            router.enqueue(event, KivAccount::ActivateFromQueueFile);
        };
        QObject::connect(&strangers, &StrangerRequests::ownEventGiven, account, enqueueQuietly);

        QObject::connect(&strangerOffers, &StrangerOffers::openWanted, account, [this](const KivEvent::Ptr &event) {
            if (state.environment)
                state.environment->openEvent(event, KivAccount::ActivateByUser);
        });
        QObject::connect(&strangerOffers, &StrangerOffers::ownEventGiven, account, enqueueQuietly);
        QObject::connect(&strangerOffers, &StrangerOffers::offerLeftQueue, account, &KivAccount::queueChanged);
        // The whiteboard front may be absent, since none is created without an environment; then
        // there is no board that could decline the invitation.
        QObject::connect(&strangerOffers, &StrangerOffers::whiteboardInvitationDeclined, account, [this](int id) {
            if (whiteboard)
                whiteboard->declineRequest(id);
        });

        QObject::connect(&pgp, &AccountPgp::settingsChangeRequested, account, &KivAccount::setUserAccount);
        QObject::connect(&pgp, &AccountPgp::keyBindingsChanged, account, &KivAccount::updatedAccount);
        QObject::connect(&pgp, &AccountPgp::historyEntryWanted, account, writeToHistory);
        // The second half of an encrypted send: encryptMessage() hands the message to pgp, and
        // what pgp gives back leaves through the same send() as a plain message.
        QObject::connect(&pgp, &AccountPgp::messageToSend, &outgoing, &OutgoingMessages::send);
        QObject::connect(&pgp, &AccountPgp::encryptedMessageSent, account, &KivAccount::encryptedMessageSent);
        QObject::connect(&pgp, &AccountPgp::encryptedMessageSent, &conversations, &Conversations::encryptionFinished);
        // Closes the loop of the decryption queue. The incoming part starts one decryption at a
        // time and keeps its message at the head of the queue until this signal comes. Without the
        // connection the head would stay there, and later messages of the same sender would wait
        // behind it for good.
        QObject::connect(&pgp, &AccountPgp::decryptionFinished, &incoming, &IncomingMessages::decryptionFinished);
    }

    // What the room, window, bookmark, offer and event parts tell the account or ask of
    // their later siblings.
    void relayRoomSignals(KivAccount *account)
    {
        QObject::connect(&groupChat, &AccountGroupChat::removeContact, account, &KivAccount::removeContact);
        QObject::connect(&groupChat, &AccountGroupChat::roomWindowWanted, account, &KivAccount::roomWindowWanted);
        QObject::connect(&groupChat, &AccountGroupChat::invitationReady, &outgoing,
            [this](const XMPP::Message &message) { outgoing.send(message, true); });
        QObject::connect(&groupChat, &AccountGroupChat::soundWanted, &router, &AccountEventRouter::playSound);
        QObject::connect(&windowActions, &AccountWindowActions::chatWanted, account, &KivAccount::chatWanted);
        QObject::connect(
            &windowActions, &AccountWindowActions::contactChatWanted, account, &KivAccount::contactChatWanted);
        QObject::connect(
            &windowActions, &AccountWindowActions::chatWindowWanted, account, &KivAccount::chatWindowWanted);
        QObject::connect(
            &windowActions, &AccountWindowActions::roomWindowWanted, account, &KivAccount::roomWindowWanted);
        QObject::connect(
            &windowActions, &AccountWindowActions::messageWindowWanted, account, &KivAccount::messageWindowWanted);
        QObject::connect(
            &windowActions, &AccountWindowActions::eventWindowWanted, account, &KivAccount::eventWindowWanted);
        QObject::connect(&windowActions, &AccountWindowActions::nextEventRead, account, &KivAccount::nextEventRead);
        QObject::connect(&windowActions, &AccountWindowActions::readNextChanged, account, &KivAccount::readNextChanged);
        QObject::connect(&windowActions, &AccountWindowActions::replySentTo, account, &KivAccount::replySentTo);
        QObject::connect(
            &windowActions, &AccountWindowActions::storedEventWanted, account, &KivAccount::storedEventWanted);
        QObject::connect(
            &windowActions, &AccountWindowActions::addContactWanted, account, &KivAccount::addContactWanted);
        QObject::connect(
            &windowActions, &AccountWindowActions::contactInfoWanted, account, &KivAccount::contactInfoWanted);
        QObject::connect(&windowActions, &AccountWindowActions::directedStatusDialogWanted, account,
            &KivAccount::directedStatusDialogWanted);
        // Through the signals' meta methods: a library without widgets has no metatype
        // for the window that a typed connection would check.
        QObject::connect(&windowActions, QMetaMethod::fromSignal(&AccountWindowActions::windowWanted), account,
            QMetaMethod::fromSignal(&KivAccount::windowWanted));
        QObject::connect(&groupChat, &AccountGroupChat::joinWindowWanted, account, &KivAccount::joinWindowWanted);
        QObject::connect(&windowActions, &AccountWindowActions::queueChanged, account, &KivAccount::queueChanged);
        // The window part cannot be given the router, because the router is built after it and is
        // itself handed the window part. The signal takes the place of a reference in the other
        // direction.
        QObject::connect(&windowActions, &AccountWindowActions::queuedChatsWanted, &router,
            [this](const XMPP::Jid &jid) { router.flushQueuedChats(jid, true); });
        // This is the account's setEnabled(), which does nothing when the account is on already,
        // and not the one of this class, which emits its signals at each call.
        QObject::connect(&router, &AccountEventRouter::enableWanted, account, [account] { account->setEnabled(true); });
        QObject::connect(&router, &AccountEventRouter::popupRequested, account, &KivAccount::popupRequested);
        QObject::connect(&router, &AccountEventRouter::startBounce, account, &KivAccount::startBounce);
        QObject::connect(&router, &AccountEventRouter::soundRequested, account, &KivAccount::soundRequested);
        QObject::connect(&router, &AccountEventRouter::queueChanged, account, &KivAccount::queueChanged);
        QObject::connect(&bookmarks, &AccountBookmarks::updatedAccount, account, &KivAccount::updatedAccount);
        QObject::connect(&offers, &AccountOffers::eventReady, account,
            [this](const KivEvent::Ptr &event) { router.route(event, KivAccount::ActivateIncoming); });
        QObject::connect(&offers, &AccountOffers::transferWanted, account, &KivAccount::transferWanted);
        QObject::connect(&offers, &AccountOffers::queueChanged, account, &KivAccount::queueChanged);
    }

    // Named to the prompts, plug-ins and windows the parts use; the parts never call it.
    KivAccount *const owner;
    HistoryStore *const history;
    // Members are built in the order they are declared here and destroyed in the reverse order,
    // whatever the constructor's list says. Each initialiser names parts declared above it:
    // incoming, for example, takes router and outgoing, and outgoing takes windowActions and
    // undelivered. A new part has to stand below everything it is given, and moving one up would
    // hand its constructor a reference to an object that does not exist yet.
    AccountState state;
    AccountKeychain keychain { owner, state };
    AccountRoster roster { state, owner };
    StrangerRequests strangers { state, roster, owner };
    StrangerOffers strangerOffers { state, roster };
    ContactPresence presence { state, roster, owner };
    AccountOwnCard ownCard { owner, state };
    AccountPersonalEvents personalEvents { roster };
    UndeliveredMessages undelivered { state };
    AccountConnection connection { owner, state, keychain, roster, presence, ownCard, undelivered };
    AccountStatus status { state, connection, roster, presence };
    RosterActions rosterActions { state, roster, strangers, owner, owner };
    AccountIdentity identity { state, connection, status };
    AccountPgp pgp { state, roster, owner };
    AccountGroupChat groupChat { state, owner, roster, presence };
    AccountWindowActions windowActions { state, owner, roster, rosterActions, strangers, groupChat };
    OutgoingMessages outgoing { owner, state, roster, groupChat, windowActions, undelivered };
    // The conversations get this object as their ConversationHost. What the host methods use
    // (state, roster, pgp, groupChat and outgoing) is declared above and thus built by now, with
    // one exception: the event queue that queuedMessageCount() reads is created later, in the
    // KivAccount constructor.
    Conversations conversations { this, history, &state.chatSessionSettings() };
    // The initialiser dereferences groupChat.roomModels() on the spot, so the room part has to be
    // complete before the router is built.
    AccountEventRouter router { state, owner, roster, rosterActions, windowActions, strangers, strangerOffers,
        conversations, *groupChat.roomModels(), history };
    IncomingMessages incoming { owner, state, roster, pgp, groupChat, windowActions, router, outgoing };
    AccountBookmarks bookmarks { state, roster, groupChat };
    // The plain pointers from here on are filled once the client exists and are null until then.
    // The destructor deletes contactBlocking, sxeManager and pepManager by hand, because they have
    // to go at fixed points before the client does.
    AvatarFactory *avatarFactory = nullptr;
    KivPrivacyManager *privacyManager = nullptr;
    ContactBlocking *contactBlocking = nullptr;
    PEPManager *pepManager = nullptr;
    SxeManager *sxeManager = nullptr;
    std::unique_ptr<WhiteboardFront> whiteboard;
    AccountOffers offers { state, owner, roster };
    HttpAuthManager *httpAuthManager = nullptr;
    XmlRing ring;
    UploadNetworkAccess uploadAccess { owner };
    // A lookup of the test's, else the program's proxy profiles.
    ProxyLookup *proxyLookup = nullptr;
    ProxyManagerLookup programProxies { state.proxyManager() };
    // Never null. It is asked anew at each use, so a lookup set later with setProxyLookup() counts
    // from the next call on.
    const ProxyLookup *proxies() const { return proxyLookup ? proxyLookup : &programProxies; }
    std::unique_ptr<FileSharingDeviceOpener> mediaOpener;
};

// The order follows who needs whom. The signal relays come first, so that nothing an early step
// emits is lost; then come the event queue, the client, the transfers, the managers that listen to
// the client, and the roster. The settings record is applied after these, because setUserAccount()
// spreads it over parts that must exist by then. Signals of incoming messages are connected later
// still, when the roster and the settings they are judged by are in place.
KivAccount::KivAccount(const UserAccount &account, KivContactList *parent, HistoryStore *history)
    : QObject(parent)
    , d(new Private(this, parent, history))
{
    d->relayConnectionSignals(this);
    d->relayContactSignals(this);
    d->relayRoomSignals(this);
    d->state.eventQueue = new EventQueue(this);
    // The first of the four slots, so whoever listens to the account hears of a change before the
    // stranger requests, the stranger offers and the event icons of the roster have caught up with
    // it.
    connect(d->state.eventQueue, &EventQueue::queueChanged, this, &KivAccount::queueChanged);
    connect(d->state.eventQueue, &EventQueue::queueChanged, &d->strangers, &StrangerRequests::scheduleRefill);
    connect(d->state.eventQueue, &EventQueue::queueChanged, &d->strangerOffers, &StrangerOffers::queueChanged);
    connect(d->state.eventQueue, &EventQueue::queueChanged, &d->roster, &AccountRoster::refreshEventIcons);

    UserListItem &self = d->roster.selfItem();
    // The whole entry is replaced here, so the self flag and the subscription have to be set after
    // this line; set earlier, they would be lost with the old entry.
    self = UserListItem(XMPP::Jid(account.jid));
    self.setSelf(true);
    self.setSubscription(XMPP::Subscription::Both);
    // Just this one field is taken ahead of time. The rest of the record is stored by
    // setUserAccount() further down, after the roster has been loaded, and until then the name,
    // the id and the configured JID are unset.
    d->state.settings.groupState = account.groupState;

    d->state.client = new XMPP::Client;
    // Thumbnails and pictures in messages stay across restarts and are shared by all accounts.
    d->state.client->bobManager()->setCache(BoBFileCache::instance());
    d->state.client->setEncryptionHandler(this);
    if (AccountEnvironment *environment = d->state.environment) {
        d->state.client->setNetworkAccessManager(environment->networkAccessManager());
        d->state.client->setTcpPortReserver(environment->tcpPortReserver());
        // Files shared in a room can come from its occupants, who are in no roster.
        if (FileSharingManager *sharing = environment->fileSharingManager()) {
            // The check is kept by a manager that belongs to the environment and not to the
            // account, so it may be asked after the account has gone. The guarded pointer is null
            // then, and the answer is false.
            const QPointer<KivAccount> self(this);
            sharing->setOccupantCheck(
                d->state.client, [self](const XMPP::Jid &jid) { return self && self->rooms()->isOccupant(jid); });
        }
    }
    // Has to run before the lines below, which take the transfers from the offers part and connect
    // to them.
    d->offers.create();
    d->connection.setTransfers(d->offers.transfers());
    connect(d->offers.transfers(), &Transfers::transferOffered, this, &KivAccount::client_incomingJingle);
    connect(d->offers.transfers(), &Transfers::streamFileOffered, this, &KivAccount::client_incomingFileTransfer);
    // A TURN password kept in the keychain arrives after the settings: calls relay with it too.
    connect(&d->keychain, &AccountKeychain::turnPasswordRead, this, &KivAccount::updateCallIceSettings);
    d->identity.announceClient();
    d->identity.applyCapabilitiesOption();
    // The hooks hear of the account while it is still being built: the client exists, but id(),
    // name() and jid() get their values in setUserAccount() further down, and the avatar factory
    // and the contacts are not there yet. A hook can note the account and the client here, but has
    // to leave reading the rest for later.
    if (AccountPluginHooks *hooks = d->state.hooks())
        hooks->accountCreated(this, d->state.client);

    // The actions part sees a new item before the roster takes it in, as slots run in the order of
    // their connection. For the roster itself an added item is the same as a changed one: both
    // signals end in rosterItemUpdated().
    connect(d->state.client, &XMPP::Client::rosterItemAdded, &d->rosterActions, &RosterActions::rosterItemAdded);
    connect(d->state.client, &XMPP::Client::rosterItemAdded, &d->roster, &AccountRoster::rosterItemUpdated);
    connect(d->state.client, &XMPP::Client::rosterItemUpdated, &d->roster, &AccountRoster::rosterItemUpdated);
    connect(d->state.client, &XMPP::Client::rosterItemRemoved, &d->roster, &AccountRoster::rosterItemRemoved);
    connect(&d->roster, &AccountRoster::leftRoster, &d->presence, &ContactPresence::simulateContactOffline);
    connect(d->state.client, &XMPP::Client::beginImportRoster, this, &KivAccount::beginBulkContactUpdate);
    connect(d->state.client, &XMPP::Client::endImportRoster, this, &KivAccount::endBulkContactUpdate);
    // A stanza that was parsed goes into the ring as its element, and the text is not used; a null
    // element means that there is just text to keep. Either way it lands in the same ring as the
    // outgoing traffic, so xmlRingBuffer() covers both directions.
    connect(d->state.client, &XMPP::Client::xmlIncomingKept, this,
        [this](const XMPP::ParsedElement &element, const QString &text) {
            if (element.isNull())
                d->ring.append(XmlRing::Incoming, text);
            else
                d->ring.appendRead(element);
        });
    connect(d->state.client, &XMPP::Client::xmlOutgoing, this,
        [this](const QString &text) { d->ring.append(XmlRing::Outgoing, text); });

    connect(d->state.client, &XMPP::Client::rosterRequestFinished, &d->connection, &AccountConnection::rosterAnswered);
    connect(d->state.client, &XMPP::Client::sessionReplaced, &d->connection, &AccountConnection::sessionReplaced);
    connect(&d->connection, &AccountConnection::fastLoggingOut, &d->groupChat, &AccountGroupChat::clearOccupants);
    // Once a logout has begun, presences still arriving before the stream closes are no
    // news: they would bring contacts back online under an offline account. The bookmarks
    // look at what a transport was before the presence is applied.
    connect(d->state.client, &XMPP::Client::resourceAvailable, this,
        [this](const XMPP::Jid &jid, const XMPP::Resource &resource) {
            if (d->state.disconnecting)
                return;
            d->bookmarks.contactAvailable(jid);
            d->presence.resourceAvailable(jid, resource);
        });
    // Departures are passed on even while a logout is under way: unlike the arrivals above, they
    // cannot bring a contact back online.
    connect(d->state.client, &XMPP::Client::resourceUnavailable, &d->presence, &ContactPresence::resourceUnavailable);
    connect(d->state.client, &XMPP::Client::subscription, &d->presence, &ContactPresence::subscription);
    connect(d->state.client, &XMPP::Client::presenceError, &d->presence, &ContactPresence::presenceError);
    connect(
        d->state.client->capsManager(), &XMPP::CapsManager::capsChanged, &d->presence, &ContactPresence::capsChanged);

    // The avatar factory listens to the personal-eventing manager from its start.
    d->pepManager = new PEPManager(d->state.client, d->state.client->serverInfoManager());
    // The identity part keeps this pointer. The destructor takes it back with a null before it
    // deletes the manager, and both places have to change together.
    d->identity.setPepManager(d->pepManager);
    // Roster, rooms and window actions were built as members before any factory existed, so they
    // receive it through setters. This has to happen before the self contact is created and the
    // roster is loaded below.
    d->avatarFactory = new AvatarFactory(this, d->state.vcardFactory(), this);
    d->roster.setAvatarFactory(d->avatarFactory);
    d->groupChat.setAvatarFactory(d->avatarFactory);
    d->windowActions.setAvatarFactory(d->avatarFactory);
    connect(d->avatarFactory, &AvatarFactory::avatarChanged, this, [this](const XMPP::Jid &jid) {
        // Compared without the resource, so a change seen for any of the user's own sessions
        // counts as a change of the account's avatar. Changes for contacts are not announced here.
        if (jid.compare(d->roster.selfItem().jid(), false))
            emit avatarChanged();
    });
    // Before the contacts, which follow the privacy manager from their start.
    if (d->state.environment)
        d->state.environment->addSessionServices(this);
    // Shared editing: invitations from senders outside the roster, or blocked ones, are
    // dropped while the user ignores non-roster contacts.
    d->sxeManager = new SxeManager(d->state.client, this);
    // Tells the shared-editing manager who counts as known: the user's own address with any
    // resource, and contacts that are not blocked. The contact is looked up without its resource,
    // since the sender of an invitation is a particular session while the contact stands for all
    // of them.
    d->sxeManager->setContactLookup([this](const XMPP::Jid &jid) {
        if (jid.compare(d->roster.selfItem().jid(), false))
            return true;
        const KivContact *contact = findContact(jid.withResource(QString()));
        return contact && !contact->isBlocked();
    });
    // The front receives the shared-editing manager, so it can only be made after it and has to be
    // dropped before it. Without an environment it stays null, and the users of d->whiteboard test
    // for that.
    if (d->state.environment)
        d->whiteboard.reset(d->state.environment->createWhiteboard(this, d->sxeManager));
    d->httpAuthManager = new HttpAuthManager(d->state.client->rootTask());
    // With the account as its parent the manager is deleted by the QObject base, after the
    // destructor's body has deleted the client.
    d->httpAuthManager->setParent(this);
    connect(d->httpAuthManager, &HttpAuthManager::confirmationRequest, this, &KivAccount::incomingHttpAuthRequest);
    // No pointer to this task is kept. optionsUpdate() finds it again by type among the children
    // of the client's root task and gives it the option's new value, so it has to remain a child
    // of that task.
    auto *rosterExchange = new RosterItemExchangeTask(d->state.client->rootTask());
    rosterExchange->setIgnoreNonRoster(
        KivOptions::instance()->getOption(QStringLiteral("options.messages.ignore-non-roster-contacts")).toBool());
    connect(rosterExchange, &RosterItemExchangeTask::rosterItemExchange, this, &KivAccount::actionRecvRosterExchange);
    if (KivOptions::instance()->getOption(QStringLiteral("options.service-discovery.last-activity"), true).toBool())
        (new IdleServer(d->state.client->rootTask()))->setAccount(this);
    // The self contact comes before the rest of the roster and before setUserAccount(), which
    // hands it the self entry with the new JID if the contact is there.
    d->roster.createSelfContact();
    d->roster.load(account);

    setUserAccount(account);
    // Files written before the keychain still carry secrets; move them there. The file
    // keeps its copies until the keychain confirms each write.
    if (!account.password.isEmpty() || !account.saltedPassword.isEmpty() || !account.stunPassword.isEmpty())
        savePassword();

    d->setEnabled(account.enabled);

    d->state.contactList->linkAccount(this);

    // Connected before the queue file is read, which the timer below starts once control is back
    // in the event loop. Each event read from the file arrives in eventFromXml() and is routed as
    // coming from there; a connection made after the loading would miss them all.
    connect(d->state.eventQueue, &EventQueue::eventFromXml, this, &KivAccount::eventFromXml);
    // From the event loop, so that whoever created the account has wired it up first.
    QTimer::singleShot(0, &d->router, &AccountEventRouter::loadQueue);
    // What confirms a message the user sent is known before anything else hears of it.
    connect(d->state.client, &XMPP::Client::messageReceived, &d->undelivered, &UndeliveredMessages::takeConfirmation);
    // This has to stay a direct call. receive() takes hold of the acknowledgement while the client
    // is handling the stanza, and a queued call would come too late: the server could be told that
    // the message was handled before it is stored.
    connect(d->state.client, &XMPP::Client::messageReceived, &d->incoming, &IncomingMessages::receive);

    d->roster.loadAlwaysVisible();

    // Group chat, server features and what the client announces.
    connect(d->state.client, &XMPP::Client::groupChatJoined, &d->groupChat, &AccountGroupChat::joined);
    connect(d->state.client, &XMPP::Client::groupChatLeft, &d->groupChat, &AccountGroupChat::left);
    connect(d->state.client, &XMPP::Client::groupChatPresence, &d->groupChat, &AccountGroupChat::presence);
    connect(d->state.client, &XMPP::Client::groupChatError, &d->groupChat, &AccountGroupChat::error);
    connect(d->state.client, &XMPP::Client::disconnected, &d->groupChat, &AccountGroupChat::sessionClosed);
    d->bookmarks.createManager();
    connect(this, &KivAccount::updatedActivity, &d->bookmarks, &AccountBookmarks::activityChanged);
    connect(d->state.client->serverInfoManager(), &XMPP::ServerInfoManager::featuresChanged, &d->identity,
        &AccountIdentity::serverFeaturesChanged);
    connect(d->state.client->serverInfoManager(), &XMPP::ServerInfoManager::featuresChanged, &d->ownCard,
        &AccountOwnCard::serverFeaturesChanged);
    connect(d->pepManager, &PEPManager::itemPublished, &d->ownCard, &AccountOwnCard::itemPublished);
    connect(d->pepManager, &PEPManager::itemPublished, &d->personalEvents, &AccountPersonalEvents::itemPublished);
    connect(d->pepManager, &PEPManager::itemRetracted, &d->personalEvents, &AccountPersonalEvents::itemRetracted);
    if (VCardFactory *cards = d->state.vcardFactory()) {
        // Cards of room occupants carry the Occupant flag and are skipped, so the own card is
        // compared just with cards of real addresses. The connection has ownCard as its context
        // and so ends with it.
        connect(
            cards, &VCardFactory::vcardChanged, &d->ownCard, [this](const XMPP::Jid &jid, VCardFactory::Flags flags) {
                if (!(flags & VCardFactory::Occupant))
                    d->ownCard.vcardChanged(jid);
            });
    }
    refreshFeatures();
    d->identity.followThemes();
    d->identity.followTunes();

    applyDataTransferSettings();

    // From the event loop, so that the console finds the account wired up.
    if (account.enabled
        && KivOptions::instance()->getOption(QStringLiteral("options.xml-console.enable-at-login"), false).toBool())
        QTimer::singleShot(0, this, [this] { emit xmlConsoleWanted(true); });
}

// Takes the account apart in an order that keeps whatever is still needed: first the logout, then
// the news to the listeners, then the services, the client, the stream, the queue and the roster.
// Moving a step can leave a part with a pointer to something already deleted. No step waits for
// the event loop, since nothing queued to this object would be delivered any more.
KivAccount::~KivAccount()
{
    // A reconnect that is still planned must not follow the logout on the next line and bring the
    // account back up.
    d->status.dropReconnectOnce();
    logout(true, statusAfterLogout());
    // No time left for the final presence to leave on its own.
    d->connection.finishPendingLogout();
    // Sent while the client, the roster and the event queue are all still there, so that listeners
    // can look things up in the account for the last time and let go of it.
    emit accountDestroyed();
    // The calls and transfers of waiting offers go while their managers are still there.
    d->strangerOffers.forget();
    // Its listener and requests live in the session's task tree, which goes next.
    delete d->contactBlocking;
    d->contactBlocking = nullptr;
    d->privacyManager = nullptr;
    // The whiteboard's windows hold sessions of the shared-editing manager.
    d->whiteboard.reset();
    delete d->sxeManager;
    d->sxeManager = nullptr;
    // Order matters: the identity part lets go of the manager first, since it would otherwise hold
    // a pointer to a deleted object.
    d->identity.setPepManager(nullptr);
    delete d->pepManager;
    // Calls go before the client and transfers after it, so the offers part is emptied in two
    // steps around the deletion of the client.
    d->offers.dropCalls();
    delete d->state.client;
    // Set to null for the steps that follow. canReceiveJingleFiles() and callPeer() test this
    // pointer and then answer without a client; most other users do not test it.
    d->state.client = nullptr;
    d->offers.dropTransfers();
    d->connection.dropStream();
    // The queue is a child of the account and would be deleted anyway, but only after d is gone.
    // Its signals are connected to parts that live in d, so it goes while they still exist.
    delete d->state.eventQueue;
    d->roster.clear();
    // The list still has the account up to this point, with its roster already empty, so the
    // contacts are gone before the account leaves the list.
    d->state.contactList->unlinkAccount(this);
    // Last, because every line above works through d. The children that are left, such as the
    // manager for HTTP requests, are deleted by the QObject base after this and can no longer use
    // the account's accessors.
    delete d;
}

// Replaces the whole settings record and hands the changed values to the parts concerned. It
// serves both for the first record, called from the constructor, and for later changes by the user
// or by the pgp part. It does not log in again: what an active session already uses, its JID above
// all, stays as it is.
void KivAccount::setUserAccount(const UserAccount &account)
{
    // This and the next value compare the old record with the new one, so both have to be worked
    // out before the record is overwritten below. Example: keepPassword going from true to false
    // means that the stored password is to be removed; from false to false nothing happens.
    const bool forgetPassword = d->state.settings.keepPassword && !account.keepPassword;
    // The first record comes from the constructor, which moves its secrets itself.
    const bool newTurnPassword = d->state.configuredJid.isValid() && !account.stunPassword.isEmpty()
        && account.stunPassword != d->state.settings.stunPassword;
    d->state.settings = account;
    d->keychain.settingsChanged();
    // Emits enabledChanged() and updatedAccount() even if the switch has not moved, and asks no
    // questions: a record with the account turned off is taken as it is, without the checks of
    // KivAccount::setEnabled().
    d->setEnabled(account.enabled);

    d->connection.setKeepAlive(account.keepAlive);

    d->state.configuredJid = XMPP::Jid(account.jid);
    // An active session keeps the JID it is using. Until it ends the two can differ: jid() returns
    // the session's JID, while servesHost() and changeVCard() go by the configured one.
    if (!d->state.active) {
        d->state.sessionJid = d->state.configuredJid;
        d->roster.selfItem().setJid(d->state.configuredJid);
        if (KivContact *self = d->roster.selfContact())
            self->takeItem(d->roster.selfItem());
    }
    // Without a nick from the vCard the part of the JID before the @ serves as the nick. Once a
    // vCard has given one, a change of the settings must not put it back.
    if (!d->state.nickFromVCard)
        setNick(d->state.configuredJid.node());

    if (forgetPassword)
        d->keychain.removeSecret(d->state.configuredJid.bare());
    d->uploadAccess.apply(account, d->proxies(), d->state.client);
    // Comes after the record is stored, because the keychain part is given no password here and
    // has to take it from the settings.
    if (newTurnPassword)
        d->keychain.saveTurnPassword();
    d->connection.applyIceSettings();
    updateCallIceSettings();

    notifyContactUpdate(d->roster.selfItem());
    emit updatedAccount();
}

// A copy of the record as it stands. Unlike userAccount() it does not bring in the roster cache
// and the key bindings first, so these two can be older than what the roster holds.
UserAccount KivAccount::storedSettings() const
{
    return d->state.settings;
}

// Brings the roster cache and the key bindings up to date and returns the live record, although
// the method is const. The reference stays valid as long as the account, but what it shows changes
// with setUserAccount() and other setters; a caller that wants to compare old and new values has
// to copy it.
const UserAccount &KivAccount::userAccount() const
{
    // Shares the roster's cache, which follows the roster's changes.
    d->state.settings.roster = d->roster.rosterCache();
    d->state.settings.pgpKeyBindings = d->roster.keyBindings();
    return d->state.settings;
}

// Turns the account on at once, but turns it off only when nothing stands against it. Events still
// in the queue refuse the change, with a message if there is anyone to show it; an active session
// is ended after the user agrees. Without an AccountMessages object nobody can agree, so an active
// account then stays on. Callers have to read enabled() afterwards, as the refusal is not
// returned.
void KivAccount::setEnabled(bool enabled)
{
    if (enabled == d->state.settings.enabled)
        return;
    AccountMessages *messages = d->state.messages();
    if (!enabled && !d->state.eventQueue->isEmpty()) {
        if (messages) {
            messages->tellNow(AccountMessageKind::Critical, tr("Error"),
                tr("Unable to disable the account, as it has pending events."), nullptr);
        }
        return;
    }
    if (!enabled && isActive()) {
        if (!messages
            || !messages->confirmNow(
                tr("Disable Account"), tr("The account is currently active.\nDo you want to log out ?")))
            return;
        // The logout comes before the switch, so that the listeners of enabledChanged() do not
        // meet a disabled account whose logout has not even begun.
        logout(false, statusAfterLogout());
    }
    // A disabled account has no traffic to show: the program closes its console then.
    d->setEnabled(enabled);
}

bool KivAccount::enabled() const
{
    return d->state.settings.enabled;
}

XMPP::Client *KivAccount::client() const
{
    return d->state.client;
}

// The JID of the session, which can differ from the one in the settings while the account is
// active. Being a reference, it changes under the caller when the session's JID does.
const XMPP::Jid &KivAccount::jid() const
{
    return d->state.sessionJid;
}

QString KivAccount::name() const
{
    return d->state.settings.name;
}

XMPP::Status KivAccount::status() const
{
    return d->state.loginStatus;
}

XMPP::Status KivAccount::statusAfterLogout()
{
    return AccountConnection::statusAfterLogout();
}

EventQueue *KivAccount::eventQueue() const
{
    return d->state.eventQueue;
}

AccountRoster *KivAccount::roster() const
{
    return &d->roster;
}

RosterActions *KivAccount::rosterActions() const
{
    return &d->rosterActions;
}

Conversations *KivAccount::conversations() const
{
    return &d->conversations;
}

HistoryStore *KivAccount::history() const
{
    return d->history;
}

StrangerRequests *KivAccount::strangerRequests() const
{
    return &d->strangers;
}

StrangerOffers *KivAccount::strangerOffers() const
{
    return &d->strangerOffers;
}

void KivAccount::showStrangerOffers()
{
    emit strangerOffersWanted();
}

QList<KivContact *> KivAccount::contacts() const
{
    return d->roster.contacts();
}

QList<KivContact *> KivAccount::activeContacts() const
{
    return d->roster.activeContacts();
}

QStringList KivAccount::groupNames() const
{
    return d->roster.groupNames();
}

KivContactList *KivAccount::contactList() const
{
    return d->state.contactList;
}

bool KivAccount::isActive() const
{
    return d->state.active;
}

bool KivAccount::isConnected() const
{
    return d->state.isConnected();
}

bool KivAccount::loggedIn() const
{
    return d->state.isLoggedIn();
}

bool KivAccount::isAvailable() const
{
    return d->state.isAvailable();
}

// For actions that make no sense offline: returns whether the account is available and tells the
// user if it is not. Callers just stop on false, as actionRegister() and actionSearch() do, and
// need no message of their own. Without an AccountMessages object the answer is the same, only
// silent.
bool KivAccount::ensureConnected(QWidget *parent)
{
    if (isAvailable())
        return true;
    if (AccountMessages *messages = d->state.messages()) {
        messages->tellNow(AccountMessageKind::Critical, appCaption(tr("Error")),
            tr("You must be connected to the server in order to do this."), parent);
    }
    return false;
}

// Changes the name in the self entry and tells the listeners. It is the end point for a nick found
// on the own card as well as for the default taken from the JID, and it sends nothing to the
// server itself.
void KivAccount::setNick(const QString &nick)
{
    d->roster.selfItem().setName(nick);
    notifyContactUpdate(d->roster.selfItem());
    emit nickChanged();
}

QString KivAccount::nick() const
{
    return d->roster.selfItem().name();
}

void KivAccount::notifyContactUpdate(const UserListItem &item, const QString &resource, bool fromPresence)
{
    d->roster.notifyContactUpdate(item, resource, fromPresence);
}

const QList<UserListItem *> &KivAccount::userList() const
{
    return d->roster.userList();
}

UserListItem *KivAccount::find(const XMPP::Jid &jid) const
{
    return d->roster.find(jid);
}

QList<XmlRing::Entry> KivAccount::xmlRingBuffer() const
{
    return d->ring.entries();
}

void KivAccount::savePassword()
{
    d->keychain.saveSecrets(false);
}

AccountKeychain *KivAccount::keychain() const
{
    return &d->keychain;
}

// The plug-in changes the element in place. False means that no hooks are set or none of them
// decrypted it.
bool KivAccount::decryptMessageElement(QDomElement &message)
{
    AccountPluginHooks *hooks = d->state.hooks();
    return hooks && hooks->decryptElement(this, message);
}

// Only an encrypted payload can be for a plug-in to decrypt; the rest is read without its
// tree. Plug-ins that filter every stanza see them through their own task.
bool KivAccount::wantsMessage(const XMPP::ParsedElement &message)
{
    return carriesEncryptedPayload(message);
}

// True means that a plug-in has taken charge of the message, which covers two cases: the element
// now holds the encrypted form, or it was made null and nothing is to be sent. False leaves the
// message to go on as it is.
bool KivAccount::encryptMessageElement(QDomElement &message)
{
    AccountPluginHooks *hooks = d->state.hooks();
    // Address and id are read before the hook runs, because the hook may turn the element into a
    // null one. Read afterwards, both would be empty and the conversation could not be told which
    // message was withheld.
    const XMPP::Jid to(message.attribute(QStringLiteral("to")));
    const QString id = message.attribute(QStringLiteral("id"));
    if (!hooks || !hooks->encryptElement(this, message))
        return false;
    // Kept from the wire: held (the plug-in said so meanwhile) or refused.
    if (message.isNull() && !id.isEmpty())
        d->conversations.noteWithheldByEncryption(to, id);
    return true;
}

bool KivAccount::encryptsFor(const XMPP::Jid &jid) const
{
    AccountPluginHooks *hooks = d->state.hooks();
    // The hooks take a pointer they may change, while this query promises not to change the
    // account; the cast bridges the two.
    return hooks && hooks->encryptsFor(const_cast<KivAccount *>(this), jid);
}

// The results come back through the two pointers and count only when the method returns true. With
// no hooks set, neither of them is touched.
bool KivAccount::encryptFileFor(
    const XMPP::Jid &jid, const QByteArray &plain, QByteArray *sealed, QByteArray *keyMaterial)
{
    AccountPluginHooks *hooks = d->state.hooks();
    return hooks && hooks->encryptFileFor(this, jid, plain, sealed, keyMaterial);
}

void KivAccount::setPrompts(AccountPrompts *prompts)
{
    d->state.prompts = prompts;
}

AccountConnection *KivAccount::connection() const
{
    return &d->connection;
}

// Switches the proxies for everything that uses them: the connection, the calls and the uploads. A
// null lookup goes back to the program's own profiles.
void KivAccount::setProxyLookup(ProxyLookup *lookup)
{
    d->connection.setProxyLookup(lookup);
    d->connection.applyIceSettings();
    // The connection has its own copy of the pointer and was served above. The two lines that
    // follow read d->proxies(), so the new lookup has to be stored before them or they would once
    // more apply the old one.
    d->proxyLookup = lookup;
    updateCallIceSettings();
    d->uploadAccess.apply(d->state.settings, d->proxies(), d->state.client);
}

ContactPresence *KivAccount::contactPresence() const
{
    return &d->presence;
}

bool KivAccount::notifyOnlineAllowed() const
{
    return d->presence.notifyOnlineAllowed();
}

void KivAccount::login()
{
    d->connection.login();
}

void KivAccount::logout(bool fast, const XMPP::Status &status)
{
    d->connection.logout(fast, status);
}

bool KivAccount::dj_sendMessage(const XMPP::Message &message, bool log)
{
    return d->outgoing.send(message, log);
}

void KivAccount::fastLogout()
{
    logout(true, statusAfterLogout());
}

void KivAccount::setStatus(const XMPP::Status &status, bool withPriority, bool isManualStatus)
{
    d->status.setStatus(status, withPriority, isManualStatus);
}

void KivAccount::commitStatus(const XMPP::Status &status, bool withPriority)
{
    d->status.commitStatus(status, withPriority);
}

void KivAccount::changeStatusFromMenu(int type, bool forceDialog)
{
    d->status.changeFromMenu(type, forceDialog);
}

bool KivAccount::alerting() const
{
    return d->connection.alerting();
}

// An empty icon while no alert is running, so a caller can use the result without asking
// alerting() first.
QIcon KivAccount::alertFrameIcon() const
{
    return d->connection.alerting() ? d->connection.alertFrame() : QIcon();
}

XMPP::Status KivAccount::lastManualStatus() const
{
    return d->state.lastManualStatus;
}

void KivAccount::applyIdleStatus(int kind)
{
    d->status.applyIdleStatus(kind);
}

void KivAccount::reconnectOnce()
{
    d->status.reconnectOnce();
}

void KivAccount::autoLogin()
{
    d->status.autoLogin();
}

void KivAccount::enableNotifyOnline()
{
    d->presence.enableNotifyOnline();
}

// Changes only the record, without a signal; the new value shows in userAccount() and
// storedSettings() from now on.
void KivAccount::actionSetBlock(bool blocked)
{
    d->state.settings.ignoreGlobalActions = blocked;
}

void KivAccount::actionAgentSetStatus(const XMPP::Jid &jid, const XMPP::Status &status)
{
    d->status.sendDirectedPresence(jid, status);
}

void KivAccount::showCert()
{
    d->connection.showCertificate();
}

// True for the configured domain, for hosts below it and, if the settings name a host to connect
// to, for exactly that host. Case is ignored. The dot belongs to the compared ending: with the
// domain im.test, files.im.test is served and myim.test is not. An empty domain matches nothing,
// as otherwise any name ending in a dot would pass.
bool KivAccount::servesHost(const QString &host) const
{
    const QString name = host.toLower();
    const QString domain = d->state.configuredJid.domain().toLower();
    if (!domain.isEmpty() && (name == domain || name.endsWith(QLatin1Char('.') + domain)))
        return true;
    const UserAccount &settings = d->state.settings;
    // A host name left in the settings counts only while its use is switched on.
    return settings.useHost && !settings.host.isEmpty() && name == settings.host.toLower();
}

void KivAccount::askAboutServiceCertificate(
    const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer)
{
    d->connection.askAboutServiceCertificate(question, std::move(answer));
}

ReconnectSchedule *KivAccount::reconnectSchedule() const
{
    return &d->connection.schedule();
}

void KivAccount::reconnect()
{
    d->connection.reconnect();
}

// Applies changed program options to the running account. The self contact is refreshed first; it
// exists from the constructor on, so it is used without a test. optionsApplied() comes last, so
// its listeners find the parts already working with the new values.
void KivAccount::optionsUpdate()
{
    d->roster.selfContact()->takeItem(d->roster.selfItem());
    d->identity.applyTuneOption();
    // The lookup by type returns null when the task is not among the root task's children, and
    // then there is nothing to update.
    if (auto *rosterExchange = d->state.client->rootTask()->findChild<RosterItemExchangeTask *>())
        rosterExchange->setIgnoreNonRoster(
            KivOptions::instance()->getOption(QStringLiteral("options.messages.ignore-non-roster-contacts")).toBool());
    d->identity.optionsUpdate();
    emit optionsApplied();
}

void KivAccount::connectAfterSleep()
{
    d->status.connectAfterSleep();
}

void KivAccount::applyDataTransferSettings()
{
    d->offers.applyFileTransferSettings();
}

AccountEnvironment *KivAccount::environment() const
{
    return d->state.environment;
}

// Returns the opener for shared media, made at the first call that finds a file sharing manager;
// before that the result can be null. The hosts are checked at each call and not only at the
// first, because the server and the settings of the account can change later.
FileSharingDeviceOpener *KivAccount::mediaOpener()
{
    AccountEnvironment *env = environment();
    FileSharingManager *manager = env ? env->fileSharingManager() : nullptr;
    if (manager) {
        // The account's own server and the host it is reached at may sit on the user's own
        // network; its upload service is fetched from all the same.
        QStringList hosts = manager->trustedHosts();
        const UserAccount &settings = userAccount();
        // An unused host setting turns into an empty string, which the test below skips. The
        // comparison ignores case, so repeated calls do not let the list grow. The list belongs to
        // the manager of the environment, and the hosts are added to what it already holds.
        for (const QString &host : { jid().domain(), settings.useHost ? settings.host : QString() }) {
            if (!host.isEmpty() && !hosts.contains(host, Qt::CaseInsensitive))
                hosts.append(host);
        }
        manager->setTrustedHosts(hosts);
    }
    if (!d->mediaOpener && manager) {
        // The address of the web server is asked for at the time it is needed, since it may not be
        // known when the opener is made; without an environment it is an empty URL.
        d->mediaOpener = std::make_unique<FileSharingDeviceOpener>(
            manager, id(), [this]() { return environment() ? environment()->webServerUrl() : QUrl(); });
    }
    return d->mediaOpener.get();
}

KivContact *KivAccount::selfContact() const
{
    return d->roster.selfContact();
}

KivContact *KivAccount::findContact(const XMPP::Jid &jid) const
{
    return d->roster.findContact(jid);
}

QList<UserListItem *> KivAccount::contactsMatching(const XMPP::Jid &jid) const
{
    return d->roster.contactsMatching(jid);
}

UserListItem *KivAccount::firstContactMatching(const XMPP::Jid &jid) const
{
    return d->roster.firstContactMatching(jid);
}

// Notes for a contact whether what goes to and comes from a resource is encrypted. The empty
// resource name has a mark of its own, which stands for the bare address, and it is kept in step
// with the resource on top. Example with phone on top: news about the bare address marks both the
// empty name and phone, news about phone marks the same two, and news about a lower laptop marks
// laptop alone. An address that matches no contact is ignored.
void KivAccount::setResourceSecure(const XMPP::Jid &jid, bool secure)
{
    UserListItem *item = firstContactMatching(jid);
    if (!item)
        return;
    bool changed = false;
    // Leaves a mark that is already right alone, so that the many messages of a chat do not each
    // cause an update of the contact list.
    const auto mark = [item, secure, &changed](const QString &resource) {
        if (item->isResourceEncrypted(resource) == secure)
            return;
        item->setResourceEncrypted(resource, secure);
        changed = true;
    };
    mark(jid.resource());
    const auto top = item->priorityResource();
    // A contact with no resource online has no top entry, and the end of the list must not be
    // read. The name is empty then, which neither branch below takes for a resource.
    const QString topName = top == item->userResourceList().end() ? QString() : top->name();
    // A message to the bare address went to whichever resource is on top.
    if (jid.resource().isEmpty() && top != item->userResourceList().end())
        mark(topName);
    else if (!jid.resource().isEmpty() && jid.resource() == topName)
        mark(QString());
    // One notice for both marks together, and none if neither has changed.
    if (changed)
        d->roster.notifyContactUpdate(*item, QString(), false);
}

AvatarFactory *KivAccount::avatarFactory() const
{
    return d->avatarFactory;
}

VCardFactory *KivAccount::vcardFactory() const
{
    return d->state.vcardFactory();
}

ProxyManager *KivAccount::proxyManager() const
{
    return d->state.proxyManager();
}

KivPrivacyManager *KivAccount::privacyManager() const
{
    return d->privacyManager;
}

ContactBlocking *KivAccount::contactBlocking() const
{
    return d->contactBlocking;
}

// The account owns contactBlocking and deletes the old one here, while it merely remembers the
// manager. The object passed in must not be the one already set, since that is deleted before the
// new pointer is stored.
void KivAccount::setPrivacyManager(KivPrivacyManager *manager, ContactBlocking *contactBlocking)
{
    delete d->contactBlocking;
    d->privacyManager = manager;
    d->contactBlocking = contactBlocking;
}

PEPManager *KivAccount::pepManager() const
{
    return d->pepManager;
}

const QString &KivAccount::id() const
{
    return d->state.settings.id;
}

QString KivAccount::pgpKeyId() const
{
    return d->state.settings.pgpSecretKeyId;
}

bool KivAccount::hasPgp() const
{
    return !d->state.settings.pgpSecretKeyId.isEmpty();
}

QStringList KivAccount::mucBookmarks() const
{
    return d->state.settings.mucBookmarks;
}

QStringList KivAccount::mucBookmarksIgnore() const
{
    return d->state.settings.mucBookmarksIgnore;
}

BookmarkManager *KivAccount::bookmarkManager() const
{
    return d->bookmarks.manager();
}

QString KivAccount::localHostName()
{
    return AccountConnection::localHostName();
}

Mood KivAccount::mood() const
{
    return d->roster.selfItem().mood();
}

Activity KivAccount::activity() const
{
    return d->roster.selfItem().activity();
}

GeoLocation KivAccount::geolocation() const
{
    return d->roster.selfItem().geoLocation();
}

QPixmap KivAccount::avatar() const
{
    // Asks the factory for the bare address. The factory is created in the constructor, so this
    // cannot be used before that point.
    return d->avatarFactory->getAvatar(d->roster.selfItem().jid().bare());
}

bool KivAccount::securityLayerActive() const
{
    return d->connection.securityLayerActive();
}

void KivAccount::refreshContactEntry(const UserListItem &item)
{
    d->roster.refreshContactEntry(item);
}

// A null contact is ignored, and updatedAccount() goes out only if the roster reports that it
// stored something, so that nothing is saved without need.
void KivAccount::updateAlwaysVisibleContact(const KivContact *contact)
{
    if (contact && d->roster.storeAlwaysVisible(*contact))
        emit updatedAccount();
}

void KivAccount::clearContactKey(const QString &jid)
{
    d->pgp.clearContactKey(XMPP::Jid(jid));
}

void KivAccount::deleteQueueFile()
{
    d->router.deleteQueueFile();
}

void KivAccount::openNextEvent(ActivationType activation)
{
    d->router.openNextEvent(activation);
}

void KivAccount::openNextEventOfContact(const UserListItem &item, ActivationType activation)
{
    d->router.openNextEventOfContact(item, activation);
}

// An address without an entry in the roster part has no events to open this way, and the call does
// nothing.
void KivAccount::actionRecvEvent(const XMPP::Jid &jid)
{
    if (UserListItem *item = d->roster.entryFor(jid))
        openNextEventOfContact(*item, ActivateByUser);
}

void KivAccount::actionDefault(const XMPP::Jid &jid)
{
    d->router.openDefault(jid);
}

bool KivAccount::flushQueuedChats(const XMPP::Jid &jid, bool remove)
{
    return d->router.flushQueuedChats(jid, remove);
}

void KivAccount::chatMessagesRead(const XMPP::Jid &jid)
{
    flushQueuedChats(jid, true);
}

void KivAccount::groupChatMessagesRead(const XMPP::Jid &jid)
{
    d->router.groupChatMessagesRead(jid);
}

void KivAccount::dj_formSubmit(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid)
{
    d->outgoing.sendForm(form, thread, jid);
}

// Takes the same way as a submitted form. Whether the peer sees a cancelled form depends on the
// type set in the form that the caller passes.
void KivAccount::dj_formCancel(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid)
{
    dj_formSubmit(form, thread, jid);
}

bool KivAccount::isRosterExchangeItemApplicable(const XMPP::RosterExchangeItem &item) const
{
    return d->rosterActions.isExchangeItemApplicable(item);
}

// For exchanges that arrive through the task created in the constructor, which have no message
// text. Exchanges inside a message take another way: IncomingMessages::accept() makes their event
// and routes it with the held acknowledgement.
void KivAccount::actionRecvRosterExchange(const XMPP::Jid &jid, const QList<XMPP::RosterExchangeItem> &items)
{
    routeEvent(KivEvent::Ptr(new RosterExchangeEvent(jid, items, QString(), this)), ActivateIncoming);
}

// The activation tells the router that the event is an old one from the file and not fresh news,
// which arrives as ActivateIncoming.
void KivAccount::eventFromXml(const KivEvent::Ptr &event)
{
    routeEvent(event, ActivateFromQueueFile);
}

void KivAccount::incomingHttpAuthRequest(const KivHttpAuthRequest &request)
{
    routeEvent(KivEvent::Ptr(new HttpAuthEvent(request, this)), ActivateIncoming);
}

void KivAccount::client_incomingFileTransfer()
{
    d->offers.takeStreamOffer();
}

// Works out the proxy from the settings, the session's JID and the lookup in use, so it has to run
// again when one of them changes. That is why setUserAccount(), setProxyLookup() and the arrival
// of the TURN password from the keychain all lead here.
void KivAccount::updateCallIceSettings()
{
    d->offers.applyCallIceSettings(proxyForConnection(d->state.settings, d->state.sessionJid, d->proxies()));
}

// Null when the offers part has no calls, which is the case after the destructor has dropped them;
// callers have to test the result.
AvCallManager *KivAccount::avCallManager() const
{
    return d->offers.calls() ? d->offers.calls()->manager() : nullptr;
}

AccountCalls *KivAccount::calls() const
{
    return d->offers.calls() ? d->offers.calls()->calls() : nullptr;
}

Transfers *KivAccount::transfers() const
{
    return d->offers.transfers();
}

void KivAccount::client_incomingJingle(IncomingTransfer *transfer)
{
    d->offers.takeJingleOffer(transfer);
}

// Goes by the features known for one session. A bare address is first turned into the contact's
// best resource, so the answer holds for that one and not for the contact's other devices.
bool KivAccount::canReceiveJingleFiles(const XMPP::Jid &jid) const
{
    XMPP::Client *client = d->state.client;
    if (!client || !client->capsManager())
        return false;
    return client->capsManager()
        ->features(fileTransferPeer(jid))
        .test(QStringLiteral("urn:xmpp:jingle:apps:file-transfer:5"));
}

// Picks the session to deal with when only a contact is known: the resource with the highest
// priority. An address that already names a resource is returned unchanged. So is the address of
// an unknown contact or of one with no resource online, which means that the result can still be
// bare.
XMPP::Jid KivAccount::fileTransferPeer(const XMPP::Jid &jid) const
{
    if (!jid.resource().isEmpty())
        return jid;
    const UserListItem *item = find(jid);
    if (!item || item->userResourceList().isEmpty())
        return jid;
    const auto best = item->userResourceList().priority();
    return best == item->userResourceList().end() ? jid : jid.withResource((*best).name());
}

// Finds a session that can take a call. The named resource wins if it can; otherwise the contact's
// other resources are tried. Example: with priorities 10, 5 and 1, where the first does not offer
// calls, the one with 5 is chosen. If none offers them, the choice falls back to
// fileTransferPeer(), so the caller gets an address in any case, but not a promise that the call
// can be answered.
XMPP::Jid KivAccount::callPeer(const XMPP::Jid &jid) const
{
    XMPP::Client *client = d->state.client;
    XMPP::CapsManager *caps = client ? client->capsManager() : nullptr;
    if (!caps)
        return fileTransferPeer(jid);
    // A session that says nothing of calls cannot answer one, however high its priority.
    const auto takesCalls = [caps](const XMPP::Jid &session) {
        return caps->features(session).test(QStringLiteral("urn:xmpp:jingle:apps:rtp:audio"));
    };
    if (!jid.resource().isEmpty() && takesCalls(jid))
        return jid;
    const XMPP::Jid bare = jid.withResource(QString());
    if (const UserListItem *item = find(bare)) {
        const ContactResource *best = nullptr;
        for (const ContactResource &resource : item->userResourceList()) {
            // The comparison is strict, so of two resources with the same priority the one listed
            // first is kept. Features are looked up only for a resource that would win by its
            // priority.
            if ((!best || resource.priority() > best->priority()) && takesCalls(bare.withResource(resource.name())))
                best = &resource;
        }
        if (best)
            return bare.withResource(best->name());
    }
    return fileTransferPeer(jid);
}

// The resource is settled once, so that the check of its features and the signal speak of the same
// session. A peer that takes Jingle transfers leads to fileSendingWanted(), any other to
// fileRequestsWanted(); an empty list leads to neither.
void KivAccount::sendFiles(const XMPP::Jid &jid, const QStringList &paths)
{
    if (paths.isEmpty())
        return;
    const XMPP::Jid peer = fileTransferPeer(jid);
    if (canReceiveJingleFiles(peer)) {
        emit fileSendingWanted(peer, paths);
        return;
    }
    emit fileRequestsWanted(peer, paths);
}

AccountOffers *KivAccount::offers() const
{
    return &d->offers;
}

void KivAccount::actionVoice(const XMPP::Jid &jid)
{
    emit callWanted(callPeer(jid));
}

void KivAccount::actionForwardMessage(const QString &id, const XMPP::Jid &from, const QString &body)
{
    emit forwardWanted(id, from, body);
}

void KivAccount::dj_confirmHttpAuth(const KivHttpAuthRequest &request)
{
    d->httpAuthManager->confirm(request);
}

void KivAccount::dj_denyHttpAuth(const KivHttpAuthRequest &request)
{
    d->httpAuthManager->deny(request);
}

void KivAccount::dj_rename(const XMPP::Jid &jid, const QString &name)
{
    d->rosterActions.rename(jid, name);
}

void KivAccount::actionRename(const XMPP::Jid &jid, const QString &name)
{
    dj_rename(jid, name);
}

void KivAccount::actionGroupsSet(const XMPP::Jid &jid, const QStringList &groups)
{
    d->rosterActions.setGroups(jid, groups);
}

// The picture the user gave the contact goes along with the contact. dj_remove() alone leaves it
// in place.
void KivAccount::actionRemove(const XMPP::Jid &jid)
{
    d->avatarFactory->removeCustomAvatar(jid);
    dj_remove(jid);
}

void KivAccount::dj_auth(const XMPP::Jid &jid)
{
    d->rosterActions.authorize(jid);
}

void KivAccount::dj_deny(const XMPP::Jid &jid)
{
    d->rosterActions.deny(jid);
}

void KivAccount::dj_authReq(const XMPP::Jid &jid)
{
    d->rosterActions.requestAuthorization(jid);
}

void KivAccount::dj_remove(const XMPP::Jid &jid)
{
    d->rosterActions.remove(jid);
}

// Enters behind the receiving step: the message neither waits in the decryption queue nor holds
// back an acknowledgement. The rules of acceptance, such as those for strangers and repeats, still
// apply, so the message may be dropped.
void KivAccount::acceptIncomingMessage(const XMPP::Message &message)
{
    d->incoming.accept(message);
}

// The way in for events that no received message brought. No acknowledgement is held for them,
// unlike the events that IncomingMessages routes itself.
void KivAccount::routeEvent(const KivEvent::Ptr &event, ActivationType activation)
{
    d->router.route(event, activation);
}

void KivAccount::writeToHistory(const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType)
{
    d->router.writeToHistory(jid, event, contactType);
}

void KivAccount::playSound(SoundKind kind)
{
    d->router.playSound(kind);
}

// Popups are held back for two separate reasons: the account is not yet ready to notify, or the
// present status does not want them. Either one is enough.
bool KivAccount::popupsSuppressed() const
{
    return !d->state.notificationsReady || d->state.statusSuppressesPopups();
}

void KivAccount::enqueueEvent(const KivEvent::Ptr &event, ActivationType activation)
{
    d->router.enqueue(event, activation);
}

int KivAccount::forwardPendingEvents(const XMPP::Jid &jid)
{
    return d->router.forwardPendingEvents(jid);
}

void KivAccount::dj_add(const XMPP::Jid &jid, const QString &name, const QStringList &groups, bool authReq)
{
    d->rosterActions.add(jid, name, groups, authReq);
}

void KivAccount::dj_addAuth(const XMPP::Jid &jid, const QString &nick)
{
    d->rosterActions.addAuth(jid, nick);
}

void KivAccount::actionAdd(const XMPP::Jid &jid)
{
    dj_addAuth(jid);
}

void KivAccount::actionAuth(const XMPP::Jid &jid)
{
    dj_auth(jid);
}

void KivAccount::actionAuthRequest(const XMPP::Jid &jid)
{
    dj_authReq(jid);
}

void KivAccount::actionAuthRemove(const XMPP::Jid &jid)
{
    dj_deny(jid);
}

void KivAccount::dj_rosterExchange(const XMPP::RosterExchangeItems &items)
{
    d->rosterActions.acceptExchange(items);
}

void KivAccount::renameContactFromVCard(const XMPP::Jid &jid)
{
    d->rosterActions.renameFromVCard(jid);
}

void KivAccount::refreshClientIdentity()
{
    d->identity.refreshClientIdentity();
}

void KivAccount::refreshFeatures()
{
    d->identity.refreshFeatures();
}

void KivAccount::sendTuneItem(const Tune &tune)
{
    d->identity.sendTune(tune);
}

AccountIdentity *KivAccount::identity() const
{
    return &d->identity;
}

bool KivAccount::checkContactKey(const XMPP::Jid &jid)
{
    return d->pgp.checkContactKey(jid);
}

void KivAccount::actionAssignPgpKey(const XMPP::Jid &jid)
{
    d->pgp.assignKey(jid);
}

QString KivAccount::choosePublicKey(const QString &title)
{
    return d->state.promptsInUse()->chooseContactKey(this, QString(), title);
}

void KivAccount::actionUnassignPgpKey(const XMPP::Jid &jid)
{
    d->pgp.unassignKey(jid);
}

bool KivAccount::chatEncryptionWanted(const XMPP::Jid &jid) const
{
    return d->pgp.chatEncryptionWanted(jid);
}

void KivAccount::setChatEncryptionWanted(const XMPP::Jid &jid, bool wanted)
{
    d->pgp.setChatEncryptionWanted(jid, wanted);
}

void KivAccount::verifyPresenceSignature(UserListItem *item, const XMPP::Resource &resource)
{
    d->pgp.verifyPresenceSignature(item, resource);
}

int KivAccount::encryptLegacyMessage(const XMPP::Message &message)
{
    return d->pgp.encrypt(message);
}

AccountPgp *KivAccount::legacyPgp() const
{
    return &d->pgp;
}

// The result does not come back to the caller but through the decryptionFinished() signal of the
// pgp part. The incoming part listens to it as well, and ignores a result while it has no
// decryption of its own running.
void KivAccount::startLegacyDecryption(const XMPP::Message &message)
{
    d->pgp.startDecryption(message);
}

bool KivAccount::groupChatJoin(
    const QString &host, const QString &room, const QString &nick, const QString &password, bool noHistory)
{
    return d->groupChat.join(host, room, nick, password, noHistory);
}

void KivAccount::leaveRoom(const QString &host, const QString &room)
{
    d->groupChat.leave(host, room);
}

void KivAccount::addGroupChatEntry(const QString &roomJid)
{
    d->groupChat.addEntry(roomJid);
}

const QStringList &KivAccount::joinedRooms() const
{
    return d->groupChat.joinedRooms();
}

XMPP::Status KivAccount::occupantStatus(const XMPP::Jid &jid) const
{
    return d->groupChat.occupantStatus(jid);
}

Rooms *KivAccount::rooms() const
{
    return d->groupChat.roomModels();
}

XMPP::Jid KivAccount::realJid(const XMPP::Jid &jid) const
{
    return d->groupChat.realJid(jid);
}

void KivAccount::actionJoin(const ConferenceBookmark &bookmark, bool connectImmediately, bool custom)
{
    d->groupChat.openJoinDialog(bookmark, connectImmediately, custom);
}

void KivAccount::actionJoin(const XMPP::Jid &mucJid, const QString &password)
{
    d->groupChat.openJoinDialog(mucJid, password);
}

void KivAccount::actionInvite(const XMPP::Jid &contact, const QString &room)
{
    d->groupChat.invite(contact, room);
}

void KivAccount::invokeGCChat(const XMPP::Jid &jid)
{
    d->windowActions.openOccupantChat(jid);
}

void KivAccount::invokeGCMessage(const XMPP::Jid &jid)
{
    d->windowActions.openOccupantMessage(jid);
}

void KivAccount::invokeGCInfo(const XMPP::Jid &jid)
{
    actionInfo(jid, true);
}

void KivAccount::openJoinWindow()
{
    emit joinWindowWanted(JoinWindowRequest());
}

// Without an OpenWindows object or a dialog there is nothing to note, and the call is ignored. A
// window that is not tracked cannot be found by findDialog().
void KivAccount::trackDialog(QObject *dialog, const XMPP::Jid &jid)
{
    if (OpenWindows *windows = d->state.openWindows(); windows && dialog)
        windows->track(this, dialog, jid);
}

void KivAccount::untrackDialog(QObject *dialog)
{
    if (OpenWindows *windows = d->state.openWindows())
        windows->untrack(dialog);
}

// Returns the first window tracked for the address that is of the given type or derived from it,
// or null. The type is compared through the meta objects, so this code needs no declaration of the
// window classes; the caller casts the result.
QObject *KivAccount::findDialog(const QMetaObject &type, const XMPP::Jid &jid, bool compareResource) const
{
    OpenWindows *windows = d->state.openWindows();
    if (!windows)
        return nullptr;
    for (QObject *window : windows->windowsFor(this, jid, compareResource)) {
        if (window->metaObject()->inherits(&type))
            return window;
    }
    return nullptr;
}

GroupChatWindow *KivAccount::findGroupChatDialog(const XMPP::Jid &jid, bool compareResource) const
{
    return d->state.findWindow<GroupChatWindow>(this, jid, compareResource);
}

QList<QWidget *> KivAccount::findChatDialogs(const XMPP::Jid &jid, bool compareResource) const
{
    return d->windowActions.chatWindows(jid, compareResource);
}

QWidget *KivAccount::findChatDialog(const XMPP::Jid &jid, bool compareResource) const
{
    return d->windowActions.chatWindow(jid, compareResource);
}

QStringList KivAccount::chatResources(const XMPP::Jid &jid) const
{
    return d->windowActions.chatResources(jid);
}

QWidget *KivAccount::findChatDialogAnyResource(const XMPP::Jid &jid, bool allowAnyResource) const
{
    return d->windowActions.chatWindowAnyResource(jid, allowAnyResource);
}

// Returns whether some window took the line. The notice about an undelivered message relies on
// this: on false it is shown as an incoming error instead.
bool KivAccount::showSystemLine(const XMPP::Jid &jid, const QString &html)
{
    // Under a joined room's JID the chat windows are private chats with its occupants: the
    // room itself has its own window, and an occupant only the chat with exactly it.
    const bool inRoom = joinedRooms().contains(jid.bare());
    QWidget *chat = nullptr;
    // In a joined room, the room's own address skips this search and goes on to the room window,
    // while an occupant's address looks for the private chat. Outside rooms the search is done for
    // any address.
    if (!inRoom || !jid.resource().isEmpty())
        chat = findChatDialogAnyResource(jid, false);
    // The wider search without the resource is for contacts only. Under a room's address it would
    // find the private chat of some other occupant and put the line there.
    if (!chat && !inRoom)
        chat = findChatDialog(jid, false);
    if (chat) {
        OpenWindows *windows = d->state.openWindows();
        return windows && windows->showSystemLine(chat, html);
    }
    // Reached when no chat was found. The address is compared with its resource, so a line meant
    // for an occupant without a private chat does not end up in the room for all to be seen beside
    // other talk.
    GroupChatWindow *room = d->state.findWindow<GroupChatWindow>(this, jid, true);
    return room && room->showSystemLine(html);
}

QString KivAccount::nameWithJid() const
{
    return name() + QStringLiteral(" (") + jid().full() + QLatin1Char(')');
}

TabbableWidget *KivAccount::chatWindowFor(const XMPP::Jid &jid)
{
    return d->windowActions.chatWindowFor(jid);
}

TabbableWidget *KivAccount::openChat(const XMPP::Jid &jid, ActivationType activation)
{
    return d->windowActions.openChat(jid, activation);
}

QWidget *KivAccount::createEventDialog(const XMPP::Jid &jid)
{
    return d->windowActions.createEventDialog(jid);
}

void KivAccount::refreshReadNext(const XMPP::Jid &jid)
{
    d->windowActions.refreshReadNext(jid);
}

QStringList KivAccount::chatWindowJids(const XMPP::Jid &jid) const
{
    return d->windowActions.chatWindowJids(jid);
}

TabbableWidget *KivAccount::actionOpenChat(const XMPP::Jid &jid)
{
    return d->windowActions.openChatByUser(jid);
}

void KivAccount::actionOpenChat2(const XMPP::Jid &jid)
{
    d->windowActions.openChatWithAnyone(jid);
}

SxeManager *KivAccount::sxeManager() const
{
    return d->sxeManager;
}

WhiteboardFront *KivAccount::whiteboard() const
{
    return d->whiteboard.get();
}

// Takes ownership: the front set before is deleted, and passing null leaves the account without
// one.
void KivAccount::setWhiteboard(WhiteboardFront *whiteboard)
{
    d->whiteboard.reset(whiteboard);
}

void KivAccount::actionOpenWhiteboard(const XMPP::Jid &jid, bool fromFile)
{
    // A board is with one client: the contact's best resource.
    actionOpenWhiteboardSpecific(fileTransferPeer(jid), XMPP::Jid(), false, fromFile);
}

void KivAccount::actionOpenWhiteboardSpecific(
    const XMPP::Jid &target, const XMPP::Jid &ownJid, bool groupChat, bool fromFile)
{
    if (!d->whiteboard) {
        qWarning("no whiteboard to open for %s", qPrintable(target.full()));
        return;
    }
    // An empty own address stands for the account's session. In a room the user is known by
    // another address, which the caller has to pass.
    d->whiteboard->openWhiteboard(target, ownJid.isEmpty() ? jid() : ownJid, groupChat, fromFile);
}

void KivAccount::actionOpenChatSpecific(const XMPP::Jid &jid)
{
    d->windowActions.openChat(jid, ActivateByUser);
}

// Differs from its neighbours above and below just in the activation it passes on: the first
// counts as the user's act, this one as passive, and a saved chat as opened by something incoming.
void KivAccount::actionOpenPassiveChatSpecific(const XMPP::Jid &jid)
{
    d->windowActions.openChat(jid, ActivatePassive);
}

void KivAccount::actionOpenSavedChat(const XMPP::Jid &jid)
{
    d->windowActions.openChat(jid, ActivateIncoming);
}

void KivAccount::actionHistory(const XMPP::Jid &jid)
{
    emit historyWanted(jid);
}

void KivAccount::actionHistoryBox(const KivEvent::Ptr &event)
{
    d->windowActions.showStoredEvent(event);
}

void KivAccount::processReadNext(const XMPP::Jid &jid)
{
    d->windowActions.processReadNext(jid);
}

void KivAccount::processReadNext(const UserListItem &item)
{
    d->windowActions.processReadNext(item);
}

void KivAccount::ed_addAuth(const XMPP::Jid &jid)
{
    d->windowActions.answerAuthorization(jid, true, false);
}

void KivAccount::ed_deny(const XMPP::Jid &jid)
{
    d->windowActions.answerAuthorization(jid, false, false);
}

// The two shorter calls above answer a single request; here the caller decides with everyQueued
// whether all that wait are answered.
void KivAccount::answerAuthorization(const XMPP::Jid &jid, bool grant, bool everyQueued)
{
    d->windowActions.answerAuthorization(jid, grant, everyQueued);
}

void KivAccount::actionInfo(const XMPP::Jid &jid, bool showStatusInfo)
{
    d->windowActions.showContactInfo(jid, showStatusInfo);
}

void KivAccount::actionRegister(const XMPP::Jid &jid)
{
    if (ensureConnected(nullptr))
        emit registrationWanted(jid);
}

void KivAccount::actionSearch(const XMPP::Jid &jid)
{
    if (ensureConnected(nullptr))
        emit searchWanted(jid);
}

void KivAccount::showXmlConsole()
{
    emit xmlConsoleWanted(false);
}

// Carries out what the user chose for an entry by testing the feature against each kind of action
// in turn. The first match wins, so the order decides for a feature that fits more than one test.
// A feature that fits none does nothing.
void KivAccount::featureActivated(const QString &feature, const XMPP::Jid &jid, const QString &node)
{
    const XMPP::Features features(feature);
    if (features.canRegister()) {
        actionRegister(jid);
    } else if (features.canSearch()) {
        actionSearch(jid);
    } else if (features.canGroupchat()) {
        actionJoin(jid);
    } else if (features.canCommand()) {
        actionExecuteCommand(jid, node);
    } else if (features.canDisco()) {
        actionDisco(jid, node);
    } else if (features.canGateway()) {
        askToUnregister(jid);
    } else if (features.hasVCard()) {
        actionInfo(jid, true);
    } else if (features.test(QStringLiteral("kiv:add"))) {
        // The contact is added without asking for authorization, and the request follows as a step
        // of its own.
        dj_add(jid, QString(), QStringList(), false);
        dj_authReq(jid);
    } else if (features.hasVersion()) {
        actionQueryVersion(jid);
    }
}

void KivAccount::actionDisco(const XMPP::Jid &jid, const QString &node)
{
    emit discoWanted(jid, node);
}

void KivAccount::askToUnregister(const XMPP::Jid &jid)
{
    // Not in a loop of its own: the account may go while the question is open.
    AccountMessages *messages = d->state.messages();
    if (!messages)
        return;
    messages->confirm(tr("Unregister from %1").arg(jid.full()), tr("Are you sure?"), this, [this, jid](bool yes) {
        if (yes)
            actionUnregister(jid);
    });
}

void KivAccount::actionUnregister(const XMPP::Jid &jid)
{
    auto *task = new XMPP::JT_UnRegister(client()->rootTask());
    task->unreg(jid);
    // The task deletes itself once it has finished, so no pointer to it is kept. The outcome is
    // not looked at here.
    task->go(true);
}

void KivAccount::actionQueryVersion(const XMPP::Jid &jid)
{
    auto *task = new XMPP::JT_ClientVersion(client()->rootTask());
    // Connected before the task starts, so that the answer cannot be missed. The slot learns from
    // sender() which task has finished, and so several queries can run side by side.
    connect(task, &XMPP::Task::finished, this, &KivAccount::queryVersionFinished);
    task->get(jid);
    task->go(true);
}

void KivAccount::queryVersionFinished()
{
    // Works only as a slot: called directly, there is no sender and it returns. The task is read
    // during the signal, as it deletes itself afterwards.
    auto *task = qobject_cast<XMPP::JT_ClientVersion *>(sender());
    if (!task)
        return;
    // The peer's words stay text, and the box waits without holding up the session.
    if (AccountMessages *messages = d->state.messages()) {
        // The three texts are filled in by a single call of arg(). Chained calls would go over the
        // peer's text again, and a client calling itself %2 would have its version put in place of
        // its name.
        messages->open(AccountMessageKind::Information, tr("Version Query Information"),
            tr("Name:\t%1\nVersion:\t%2\nOs:\t%3").arg(task->name(), task->version(), task->os()),
            QStringLiteral("versionQueryBox"));
    }
}

// A command is carried out by one session, so a bare address is completed with the contact's best
// resource. If the contact is unknown, offline or without a resource, the bare address is used as
// it is, which suits services that have no resources.
void KivAccount::actionExecuteCommand(const XMPP::Jid &jid, const QString &node)
{
    XMPP::Jid target = jid;
    if (jid.resource().isEmpty()) {
        const KivContact *contact = findContact(jid);
        if (contact && contact->isOnline()) {
            const ContactResourceList &resources = contact->userResourceList();
            const auto best = resources.priority();
            if (best != resources.cend())
                target = jid.withResource(best->name());
        }
    }
    actionExecuteCommandSpecific(target, node);
}

void KivAccount::actionExecuteCommandSpecific(const XMPP::Jid &jid, const QString &node)
{
    emit commandWanted(jid, node);
}

void KivAccount::changeVCard()
{
    actionInfo(d->state.configuredJid, true);
}

void KivAccount::actionSetMood()
{
    emit moodWindowWanted();
}

void KivAccount::actionManageBookmarks()
{
    emit bookmarkEditorWanted();
}

void KivAccount::actionSetActivity()
{
    emit activityWindowWanted();
}

void KivAccount::actionSetGeoLocation()
{
    emit geoLocationWindowWanted();
}

void KivAccount::showStatusDialog(const QString &presetName)
{
    StatusPreset preset;
    preset.fromOptions(KivOptions::instance(), presetName);
    const std::optional<int> priority = preset.priority();
    // A preset without a priority borrows the one of the present status, and the flag in the
    // signal tells the dialog which case it is. Example: a preset with 5 gives 5 and true; one
    // without, while the account is at 0, gives 0 and false.
    const XMPP::Status status(
        preset.status(), preset.message(), priority ? *priority : d->state.loginStatus.priority());
    emit statusDialogRequested(status, priority.has_value());
}

void KivAccount::actionSendStatus(const XMPP::Jid &jid)
{
    d->windowActions.openDirectedStatusWindow(jid);
}

// An empty file name means that the user chose nothing, and the avatar stays. A file that cannot
// be read as a picture is refused with a message and changes nothing either.
void KivAccount::actionSetAvatar()
{
    const QString fileName = d->state.promptsInUse()->chooseAvatarFile(this);
    if (fileName.isEmpty())
        return;
    // A file that is no picture would withdraw the avatar the user has now.
    if (QImageReader(fileName).canRead()) {
        d->avatarFactory->clearOwnAvatar(fileName);
        return;
    }
    d->state.showMessage(AccountMessageKind::Warning, tr("Set Avatar"),
        tr("The file %1 is not a picture that can be shown.").arg(QDir::toNativeSeparators(fileName)));
}

// The same call as for a new avatar, but with an empty file name, which withdraws the present one.
void KivAccount::actionUnsetAvatar()
{
    d->avatarFactory->clearOwnAvatar(QString());
}

void KivAccount::openAddContactDialog(const XMPP::Jid &jid, const QString &nick, const QString &group)
{
    d->windowActions.openAddContactDialog(jid, nick, group);
}

void KivAccount::openUri(const QUrl &uri)
{
    d->windowActions.openUri(uri);
}

QWidget *KivAccount::dj_newMessage(
    const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread)
{
    return d->windowActions.newMessage(jid, body, subject, thread);
}

QWidget *KivAccount::dj_replyMessage(
    const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread)
{
    return d->windowActions.replyMessage(jid, body, subject, thread);
}

QWidget *KivAccount::dj_replyMessage(const XMPP::Jid &jid, const QString &body)
{
    return d->windowActions.replyMessage(jid, body, QString(), QString());
}

QWidget *KivAccount::actionSendMessage(const XMPP::Jid &jid)
{
    return d->windowActions.openMessageWindow(jid.full(), MessageDraft());
}

// Opens one window for all recipients, with their addresses joined by a comma and a space, and not
// one window each. The list order is kept.
QWidget *KivAccount::actionSendMessage(const QList<XMPP::Jid> &jids)
{
    QStringList recipients;
    recipients.reserve(jids.size());
    for (const XMPP::Jid &jid : jids)
        recipients.append(jid.full());
    return d->windowActions.openMessageWindow(recipients.join(QStringLiteral(", ")), MessageDraft());
}

QWidget *KivAccount::actionSendUrl(const XMPP::Jid &jid)
{
    MessageDraft draft;
    draft.askForUrl = true;
    return d->windowActions.openMessageWindow(jid.full(), draft);
}

void KivAccount::loadBitsOfBinary(
    const XMPP::Jid &owner, const QString &cid, QObject *context, const BitsOfBinaryCallback &callback)
{
    // A caller without a context object gets the account as context, so the loading is always
    // given one.
    d->outgoing.loadBitsOfBinary(owner, cid, context ? context : this, callback);
}

// Called when something outside the queue has changed that may let its head go on, such as whether
// decryption is possible. With an empty queue or a decryption under way it does nothing.
void KivAccount::drainDecryptionQueue()
{
    d->incoming.drainDecryptionQueue();
}

IncomingMessages *KivAccount::incomingMessages() const
{
    return &d->incoming;
}

// Requests that peers open through the account's protocol managers become events here
// and go through routing like every other event.
void KivAccount::wbRequest(const XMPP::Jid &j, int id)
{
    // Held by a plain pointer only while it is filled in, since the setters belong to this type of
    // event. The shared pointer made in the last line takes it over, and it must not be deleted
    // here.
    auto *event = new SxeEvent(id, this);
    XMPP::Message message;
    message.setFrom(j);
    message.setSubject(tr("Whiteboard invitation"));
    event->setMessage(message);
    event->setFrom(j);
    routeEvent(KivEvent::Ptr(event), ActivateIncoming);
}
