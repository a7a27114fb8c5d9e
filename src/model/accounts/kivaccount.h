#pragma once

#include "accounteventkinds.h"
#include "encryptionhandler.h"
#include "historycontacttype.h"
#include "jid.h"
#include "kivevent.h"
#include "message.h"
#include "rosterexchangeitem.h"
#include "status.h"
#include "userlistitem.h"
#include "vcardsession.h"
#include "windowrequests.h"
#include "xmlring.h"

#include <QtCore/QList>
#include <QtCore/QObject>

#include <functional>

class AccountEnvironment;
class AccountConnection;
class AccountKeychain;
class AccountPgp;
class AccountIdentity;
class AccountOffers;
class AccountRoster;
class ConferenceBookmark;
class Conversations;
class AccountPluginHooks;
class AccountPrompts;
struct CertificateQuestion;
struct CertificateTrust;
enum class CertificateAnswer : int;
class AvatarFactory;
class BookmarkManager;
class EventQueue;
class HistoryStore;
class IncomingMessages;
class FileSharingDeviceOpener;
class GroupChatWindow;
class IncomingTransfer;
class KivHttpAuthRequest;
class KivIcon;
class ContactBlocking;
class ContactPresence;
class KivPrivacyManager;
class KivContact;
class KivContactList;
class PEPManager;
class ProxyLookup;
class ProxyManager;
class ReconnectSchedule;
class Rooms;
class RosterActions;
class StrangerOffers;
class StrangerRequests;
class SxeManager;
class WhiteboardFront;
class QIcon;
class QPixmap;
class QWidget;
class TabbableWidget;
class Tune;
struct QMetaObject;
class QUrl;
class UserAccount;
class VCardFactory;

namespace XMPP {
class Client;
class ClientStream;
class RosterItem;
namespace Jingle {
class Session;
} // namespace Jingle
} // namespace XMPP

class AvCallManager;
class AccountCalls;
class Transfers;

// One XMPP account of the user: its settings, its session object, its contacts and its
// unread events. Logging in and everything on the wire build on this. The work lives in
// one class per concern (connection, status, roster, presence, messages, events,
// windows, ...) that the account builds and owns; this class is their one face.
class KivAccount : public QObject, public AccountEventKinds, public XMPP::EncryptionHandler, public VCardSession {
    Q_OBJECT

public:
    // The account writes its history rows to history and reads them back through it;
    // without one it keeps none.
    KivAccount(const UserAccount &account, KivContactList *parent, HistoryStore *history = nullptr);
    ~KivAccount() override;

    virtual void setUserAccount(const UserAccount &account);
    UserAccount storedSettings() const;
    // Refreshes the roster cache inside the record first.
    const UserAccount &userAccount() const;

    void setEnabled(bool enabled = true);
    bool enabled() const;

    XMPP::Client *client() const override;
    const XMPP::Jid &jid() const override;
    QString name() const;
    XMPP::Status status() const;
    static XMPP::Status statusAfterLogout();
    EventQueue *eventQueue() const;
    // The user list and the contact entries the contact list shows for the account.
    AccountRoster *roster() const;
    // What the user changes in the roster: names, groups, adding, authorising, removing.
    RosterActions *rosterActions() const;
    // The one-to-one conversations, with contacts and room occupants, whether or not a
    // window shows them.
    Conversations *conversations() const;
    // The history the account keeps its rows in; null when it keeps none.
    HistoryStore *history() const;
    // The subscription requests from outside the roster that wait for an answer.
    StrangerRequests *strangerRequests() const;
    // The files, calls and whiteboard sessions offered from outside the roster that wait.
    StrangerOffers *strangerOffers() const;
    QList<KivContact *> contacts() const;
    // The contacts, in the account's order, that have an open chat window.
    QList<KivContact *> activeContacts() const;
    KivContactList *contactList() const;
    bool isActive() const;
    bool isConnected() const override;
    bool loggedIn() const;
    bool isAvailable() const;

    bool ensureConnected(QWidget *parent);
    void setNick(const QString &nick);
    QString nick() const;
    void notifyContactUpdate(const UserListItem &item, const QString &resource = QString(), bool fromPresence = false);
    UserListItem *find(const XMPP::Jid &jid) const;

    // The ring's records, oldest first, for the XML console's replay.
    QList<XmlRing::Entry> xmlRingBuffer() const;

    // Who answers the password prompt and certificate questions; dialogs when unset.
    void setPrompts(AccountPrompts *prompts);
    // The HTTPS services of the account's server (its upload service, say) are trusted
    // as its XMPP connection is. Whether the host is the server's: its domain, a name under
    // it, or the host the account connects to.
    bool servesHost(const QString &host) const;
    // A certificate of such a service that the stored trust does not accept: the user is
    // asked as at login, and a trust the answer gives is kept in the settings; answer
    // hears the choice, unless the account goes first.
    void askAboutServiceCertificate(const CertificateQuestion &question, std::function<void(CertificateAnswer)> answer);
    // The connection from login to logout: the stream, the certificate check and the trust
    // the settings keep, the last error, the reconnection schedule, the liveness check.
    AccountConnection *connection() const;

    // Where the proxy profiles named by ".proxy-id" are found; the program's when unset.
    void setProxyLookup(ProxyLookup *lookup);
    // The contacts' presence: resources coming and going, subscription stanzas, and the
    // quiet window after the first presence in which contacts coming online are not told.
    ContactPresence *contactPresence() const;
    bool notifyOnlineAllowed() const;

    void login();
    void logout(bool fast, const XMPP::Status &status);
    void commitStatus(const XMPP::Status &status, bool withPriority);
    XMPP::Status lastManualStatus() const;
    // While connecting the account shows an animation in its row.
    bool alerting() const;
    // The current frame of the connecting animation, or an empty icon.
    QIcon alertFrameIcon() const;
    // A status chosen from the account's menu; the status dialog, when the options ask
    // for it, is requested with statusDialogRequested().
    void changeStatusFromMenu(int type, bool forceDialog = false);
    // Auto-away: 0 back from idle, 1 away, 2 extended away, 3 offline.
    void applyIdleStatus(int kind);
    // When the account tries to connect again after losing its connection; its clock
    // runs the waits (real timers when unset).
    ReconnectSchedule *reconnectSchedule() const;

    // Puts the password, the SCRAM salted password and the TURN password of the
    // settings into the keychain (service "xmpp", key the bare JID).
    void savePassword();
    // The account's secrets in the system keychain.
    AccountKeychain *keychain() const;

    bool decryptMessageElement(QDomElement &message) override;
    bool encryptMessageElement(QDomElement &message) override;
    bool wantsMessage(const XMPP::ParsedElement &message) override;
    // Whether an encryption plug-in encrypts what goes to this contact or room; and a file
    // sealed by that plug-in for an encrypted file link (see AccountPluginHooks).
    bool encryptsFor(const XMPP::Jid &jid) const;
    bool encryptFileFor(const XMPP::Jid &jid, const QByteArray &plain, QByteArray *sealed, QByteArray *keyMaterial);

    // What the contacts, the contact list and the event queue need of the account.
    // The program's services, from the contact list; null when it has none.
    AccountEnvironment *environment() const;
    KivContact *selfContact() const;
    KivContact *findContact(const XMPP::Jid &jid) const;
    // The own record for the account's JID, else the records of the same bare JID.
    QList<UserListItem *> contactsMatching(const XMPP::Jid &jid) const;
    UserListItem *firstContactMatching(const XMPP::Jid &jid) const;
    // Remembers for the contact's resource whether the last message exchanged with it was
    // encrypted; the contact list and its tooltips show the mark.
    void setResourceSecure(const XMPP::Jid &jid, bool secure);
    AvatarFactory *avatarFactory() const;
    // The program's store of contact cards; null when the program has none.
    VCardFactory *vcardFactory() const;
    // The program's proxy profiles; null when the program has none.
    ProxyManager *proxyManager() const;
    KivPrivacyManager *privacyManager() const;
    // The privacy manager as the contacts ask it; null while the account has none.
    ContactBlocking *contactBlocking() const;
    // Takes over the privacy manager the program made for the account, given twice: as
    // itself and as the contacts' view of it.
    void setPrivacyManager(KivPrivacyManager *manager, ContactBlocking *contactBlocking);
    PEPManager *pepManager() const override;
    SxeManager *sxeManager() const;
    // The whiteboard made for the account by the program above it; null without one.
    WhiteboardFront *whiteboard() const;
    // Takes the whiteboard over, replacing the one the program made.
    void setWhiteboard(WhiteboardFront *whiteboard);
    QObject *sessionObject() override { return this; }
    // Opens the shared media of this account's chat text; null while the program has no
    // file-sharing manager.
    FileSharingDeviceOpener *mediaOpener();
    void deleteQueueFile();
    // Roster changes: the user-list item changes at once, the server learns by a roster set.
    void dj_rename(const XMPP::Jid &jid, const QString &name);
    void actionRename(const XMPP::Jid &jid, const QString &name);
    void actionGroupsSet(const XMPP::Jid &jid, const QStringList &groups);
    // Answers a form received in a message.
    void dj_formSubmit(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid);
    void dj_formCancel(const XMPP::XData &form, const QString &thread, const XMPP::Jid &jid);
    // Whether a received roster-exchange item would change the roster.
    bool isRosterExchangeItemApplicable(const XMPP::RosterExchangeItem &item) const;
    void actionRemove(const XMPP::Jid &jid);
    void dj_auth(const XMPP::Jid &jid);
    void dj_deny(const XMPP::Jid &jid);
    void dj_authReq(const XMPP::Jid &jid);
    void dj_remove(const XMPP::Jid &jid);
    void dj_add(const XMPP::Jid &jid, const QString &name, const QStringList &groups, bool authReq);
    // Roster set, then asks for and grants presence both ways.
    void dj_addAuth(const XMPP::Jid &jid, const QString &nick = QString());
    void actionAdd(const XMPP::Jid &jid);
    void actionAuth(const XMPP::Jid &jid);
    void actionAuthRequest(const XMPP::Jid &jid);
    void actionAuthRemove(const XMPP::Jid &jid);

    // Accessors and small contact services used across the program.
    const QString &id() const;
    // The OpenPGP key in effect for the account; empty without one.
    QString pgpKeyId() const;
    bool hasPgp() const;
    // Rooms whose bookmarks join automatically on this computer only, and those that
    // join automatically everywhere but here.
    QStringList mucBookmarks() const;
    QStringList mucBookmarksIgnore() const;
    // The machine's host name up to its first dot; the resource when it is automatic.
    static QString localHostName();
    // The own published mood, activity and location as last received.
    Mood mood() const;
    Activity activity() const;
    GeoLocation geolocation() const;
    // The own avatar; null when none is known.
    QPixmap avatar() const;
    // True once TLS or a SASL security layer protects the stream, until it is dropped.
    bool securityLayerActive() const;
    // Brings the contact entry of a user-list item up to date, adding one when missing.
    void refreshContactEntry(const UserListItem &item);
    // Keeps the contact's "always visible" mark in the account's settings, and so in the
    // accounts file for the next start.
    void updateAlwaysVisibleContact(const KivContact *contact);
    // Forgets the OpenPGP key assigned to a contact (or to the own JID).
    void clearContactKey(const QString &jid);

    // Incoming messages: the acceptance rules, then routing.
    void acceptIncomingMessage(const XMPP::Message &message);
    void routeEvent(const KivEvent::Ptr &event, ActivationType activation);
    void writeToHistory(const XMPP::Jid &jid, const KivEvent::Ptr &event, HistoryContactType contactType);
    void playSound(SoundKind kind);
    void enqueueEvent(const KivEvent::Ptr &event, ActivationType activation);
    bool popupsSuppressed() const;
    // Sends every queued message to another resource of the user; returns how many
    // message events left the queue.
    int forwardPendingEvents(const XMPP::Jid &jid);
    // Reading queued events: the first of all, or the first of one contact.
    void openNextEventOfContact(const UserListItem &item, ActivationType activation);
    // Hands the queued chats of a JID to its chat window; with remove they leave the
    // queue. False when no chat window takes them.
    bool flushQueuedChats(const XMPP::Jid &jid, bool remove);

    // The windows open on this account, kept in the program's window registry (none
    // without one): a window registers under a JID while it is open and leaves on its own
    // when it is destroyed; the program's registry has the typed lookups.
    void trackDialog(QObject *dialog, const XMPP::Jid &jid);
    void untrackDialog(QObject *dialog);
    // The first window registered under the JID that is of that class or a derived one.
    QObject *findDialog(const QMetaObject &type, const XMPP::Jid &jid, bool compareResource = true) const;
    // The room window registered under the JID (a room's is its bare JID), whatever
    // class the program made it of.
    GroupChatWindow *findGroupChatDialog(const XMPP::Jid &jid, bool compareResource = true) const;
    // The chat windows, which live above the accounts, in registration order.
    QList<QWidget *> findChatDialogs(const XMPP::Jid &jid, bool compareResource) const;
    // The first chat window registered for the JID; null when there is none.
    QWidget *findChatDialog(const XMPP::Jid &jid, bool compareResource) const;
    // The resources of the chat windows open with the JID's bare JID.
    QStringList chatResources(const XMPP::Jid &jid) const;
    // The chat window that should take a message from jid.
    QWidget *findChatDialogAnyResource(const XMPP::Jid &jid, bool allowAnyResource = false) const;
    // Shows the HTML as a system line in the window for jid: the chat window that would
    // take its messages, else one of its bare JID, else the room window of exactly jid; a
    // joined room's own JID goes to the room window. False when there is no such window;
    // nothing waits for one.
    bool showSystemLine(const XMPP::Jid &jid, const QString &html);
    QString nameWithJid() const;

    // Group chat: joins with the history limits of the options, leaves with the leave
    // status message; false when the session already holds the room.
    bool groupChatJoin(
        const QString &host, const QString &room, const QString &nick, const QString &password, bool noHistory = false);
    void leaveRoom(const QString &host, const QString &room);
    void addGroupChatEntry(const QString &roomJid);
    const QStringList &joinedRooms() const;
    XMPP::Status occupantStatus(const XMPP::Jid &jid) const;
    // The rooms the account joins, one object each, which the room windows show.
    Rooms *rooms() const;
    QStringList groupNames() const;
    // The keeper of the server's bookmarks; it lives as long as the account.
    BookmarkManager *bookmarkManager() const;

public slots:
    // The join dialog preset from a bookmark (the account's nick when it names none),
    // joining at once with connectImmediately; custom tells a join the user asked for
    // from an automatic one.
    void actionJoin(const ConferenceBookmark &bookmark, bool connectImmediately, bool custom = true);
    void actionJoin(const XMPP::Jid &mucJid, const QString &password = QString());
    // A mediated invitation to the room, with the password the session holds for it.
    void actionInvite(const XMPP::Jid &contact, const QString &room);
    // A private chat, a message window and the information window of a room occupant.
    void invokeGCChat(const XMPP::Jid &jid);
    void invokeGCMessage(const XMPP::Jid &jid);
    void invokeGCInfo(const XMPP::Jid &jid);

public:
    // What the client announces about itself, and the tune it publishes.
    void refreshFeatures();
    void refreshClientIdentity();
    void sendTuneItem(const Tune &tune);
    // The client identity, features and published tune, with what plug-ins override.
    AccountIdentity *identity() const;

    // Incoming side: messages held back for decryption, CAPTCHA challenges, the
    // add-contact dialog and contact names taken from vCards.
    // The messages the session receives, up to their events; its decryption queue keeps
    // a sender's messages in arrival order behind a legacy OpenPGP payload, and the
    // CAPTCHA challenges among them are handed to the windows above.
    IncomingMessages *incomingMessages() const;
    void drainDecryptionQueue();
    void startLegacyDecryption(const XMPP::Message &message);
    // The add-contact dialog lives above this library, among the account's windows.
    using AddContactDialogRequest = ::AddContactDialogRequest;
    // A join dialog without presets, as the join menu opens it.
    void openJoinWindow();
    // Renames a roster contact after its vCard: the nickname, else the full name.
    void renameContactFromVCard(const XMPP::Jid &jid);
    // The records of roster contacts, correspondents outside the roster and rooms.
    const QList<UserListItem *> &userList() const;

public:
    // Legacy OpenPGP: the contacts' keys, the chat switch, signed presence, and message
    // bodies encrypted to a contact's key or to the account's own.
    // The part that does it, and decrypts through gpg unless a decryptor is installed.
    AccountPgp *legacyPgp() const;
    // True when a key is known for the contact or the user chose one now.
    bool checkContactKey(const XMPP::Jid &jid);
    bool chatEncryptionWanted(const XMPP::Jid &jid) const;
    void setChatEncryptionWanted(const XMPP::Jid &jid, bool wanted);
    void verifyPresenceSignature(UserListItem *item, const XMPP::Resource &resource);
    // Starts encrypting the body to the recipient's key; the transaction id, or -1 when
    // the message cannot be encrypted. The outcome comes with encryptedMessageSent().
    int encryptLegacyMessage(const XMPP::Message &message);
    // Lets the user pick one of gpg's public keys under the title: its 16-character id,
    // empty when cancelled.
    QString choosePublicKey(const QString &title);

public slots:
    void actionAssignPgpKey(const XMPP::Jid &jid);
    void actionUnassignPgpKey(const XMPP::Jid &jid);

public slots:
    // Follows an "xmpp" link with this account.
    void openUri(const QUrl &uri);
    // Logs in again after the system woke up, when the settings ask for it.
    void connectAfterSleep();
    // The data-transfer settings (in-band only, the SOCKS5 proxy) reach the managers.
    void applyDataTransferSettings();

    // Whether the peer can take files by Jingle file transfer, as its capabilities say.
    bool canReceiveJingleFiles(const XMPP::Jid &jid) const;
    // The account's audio and video calls.
    AvCallManager *avCallManager() const;
    AccountCalls *calls() const;
    // The account's file transfers: offers taken in, received files named and written.
    Transfers *transfers() const;
    // Hands the account's STUN and TURN settings to its calls' and transfers' ICE agents.
    void updateCallIceSettings();
    // Where files for jid go: a bare JID of a contact becomes its resource of highest
    // priority, when the contact has resources.
    XMPP::Jid fileTransferPeer(const XMPP::Jid &jid) const;
    // Where a call to jid goes: jid's own resource when it takes audio calls, else the
    // contact's resource of highest priority among those that do, else where files go.
    XMPP::Jid callPeer(const XMPP::Jid &jid) const;
    // The offers of files and calls the account's transfers and calls take in, and the
    // opening of their events.
    AccountOffers *offers() const;
    // Opens the call window for a call to the contact, a bare JID completed with its best
    // resource.
    void actionVoice(const XMPP::Jid &jid);
    // Offers to forward a message shown in one of the account's windows to other contacts.
    void actionForwardMessage(const QString &id, const XMPP::Jid &from, const QString &body);

public slots:
    // Sends the files to the peer: in one Jingle session when its client can take them
    // so, otherwise one stream-initiation request per file.
    void sendFiles(const XMPP::Jid &jid, const QStringList &paths);

public slots:
    void openNextEvent(KivAccount::ActivationType activation);
    void actionRecvEvent(const XMPP::Jid &jid);
    // The contact list's default action (double click): the contact's next event.
    void actionDefault(const XMPP::Jid &jid);
    // Read notices of chat and room windows.
    void chatMessagesRead(const XMPP::Jid &jid);
    void groupChatMessagesRead(const XMPP::Jid &jid);
    void actionRecvRosterExchange(const XMPP::Jid &jid, const QList<XMPP::RosterExchangeItem> &items);
    void enableNotifyOnline();
    void eventFromXml(const KivEvent::Ptr &event);
    void incomingHttpAuthRequest(const KivHttpAuthRequest &request);
    void dj_confirmHttpAuth(const KivHttpAuthRequest &request);
    void dj_denyHttpAuth(const KivHttpAuthRequest &request);
    // Incoming sessions and requests of peers, each made into an event and routed.
    void wbRequest(const XMPP::Jid &j, int id);

signals:
    void accountDestroyed();
    void connectionError(const QString &errorInfo);
    void disconnected();
    void reconnecting();
    void updatedActivity();
    void updatedAccount();
    void queueChanged();
    void updateContact(const UserListItem &item);
    void updateContact(const XMPP::Jid &jid);
    void updateContact(const XMPP::Jid &jid, bool fromPresence);
    void removeContact(const XMPP::Jid &jid);
    void nickChanged();
    void pgpKeyChanged();
    // Id, success, gpg's exit code, the reason of a failure and gpg's text on it.
    void encryptedMessageSent(int, bool, int, const QString &, const QString &);
    void enabledChanged();
    void startBounce();
    void addedContact(KivContact *contact);
    void removedContact(KivContact *contact);
    void beginBulkContactUpdate();
    void endBulkContactUpdate();
    void rosterRequestFinished();
    // A sound of the kind passed the account's rules and went to the program's player.
    // Popup kinds of contacts' presence: 1 (online), 2 (offline), 3 (status change).
    void soundRequested(SoundKind kind);
    // The status dialog for this account is wanted, prefilled with the status; the
    // account opens it through the program's windows.
    void statusDialogRequested(const XMPP::Status &remembered, bool withPriority);
    void popupRequested(PopupType kind, const XMPP::Jid &jid);
    // Changes of what the account row of the contact list shows.
    void moodChanged();
    void activityChanged();
    void avatarChanged();
    void securityLayerChanged(bool active);
    // The account has applied changed options; its helpers follow.
    void optionsApplied();
    // What the account wants shown; the program's window registry finds or makes the
    // window, places it and decides whether it comes to the front.
    // The chat with exactly jid should show, as the reason says (opened by the user,
    // passively, for an incoming message).
    void chatWanted(const XMPP::Jid &jid, KivAccount::ActivationType reason);
    // The user asked for the chat with a contact: the program picks the window's resource
    // among the open ones, knowing what the account knows of the contact's resources.
    void contactChatWanted(const ContactChatRequest &request);
    // A chat window for jid should exist, the open one switched to jid; nothing shows yet.
    void chatWindowWanted(const XMPP::Jid &jid);
    // The window of the joined room should show (with show false it only exists, as after
    // a hidden automatic join); the room's JID carries the own nick once the session is in.
    void roomWindowWanted(const XMPP::Jid &room, bool show = true);
    // A new message window to the recipients of the address text, prefilled and shown.
    void messageWindowWanted(const QString &to, const MessageDraft &draft);
    // The message window reading jid's events should exist, not shown yet; the events go
    // into it with nextEventRead(), what is left to read with readNextChanged().
    void eventWindowWanted(const XMPP::Jid &jid);
    void nextEventRead(const XMPP::Jid &jid, const KivEvent::Ptr &event);
    void readNextChanged(const XMPP::Jid &jid, const KivIcon *icon, int count);
    // A reply to jid went out: its message window may close.
    void replySentTo(const XMPP::Jid &jid);
    // A stored event, read again in a message window of its own.
    void storedEventWanted(const KivEvent::Ptr &event);
    // The history browser of jid, raised when open.
    void historyWanted(const XMPP::Jid &jid);
    // The window of a peer's Jingle offer of files.
    void transferWanted(IncomingTransfer *transfer);
    // The window that sends the files to peer in one Jingle session, and, to a peer
    // without Jingle file transfer, one request per file the older way.
    void fileSendingWanted(const XMPP::Jid &peer, const QStringList &paths);
    void fileRequestsWanted(const XMPP::Jid &peer, const QStringList &paths);
    // The call window for a call to peer.
    void callWanted(const XMPP::Jid &peer);
    // The window that forwards a message shown in one of the account's windows.
    void forwardWanted(const QString &id, const XMPP::Jid &from, const QString &body);
    // The list of the offers from outside the roster.
    void strangerOffersWanted();
    void addContactWanted(const AddContactDialogRequest &request);
    // The information window of a JID that has none open.
    void contactInfoWanted(const ContactInfoRequest &request);
    // The service browser of jid and its node.
    void discoWanted(const XMPP::Jid &jid, const QString &node);
    // The commands of jid to choose from (an empty node), or the command of that node run.
    void commandWanted(const XMPP::Jid &jid, const QString &node);
    // The registration with and the directory search of the service at jid, raised when open.
    void registrationWanted(const XMPP::Jid &jid);
    void searchWanted(const XMPP::Jid &jid);
    // The account's XML console, made on first use; with enableLogging it shows traffic.
    void xmlConsoleWanted(bool enableLogging);
    // The status dialog for a presence to jid alone.
    void directedStatusDialogWanted(const XMPP::Jid &jid, const XMPP::Status &status, bool withPriority);
    // The dialogs that publish the user's mood, activity and location; a new one each time.
    void moodWindowWanted();
    void activityWindowWanted();
    void geoLocationWindowWanted();
    // The editor of the bookmarks, raised when open.
    void bookmarkEditorWanted();
    // The dialog that joins a room.
    void joinWindowWanted(const JoinWindowRequest &request);
    // Another shown window of the account (an information window, say) should come to
    // the front.
    void windowWanted(QWidget *window);

public slots:
    void optionsUpdate();
    // Sends a message; false when it could not go out or a plug-in dropped it. The
    // message is changed in place (type, body, subject, nick). With log set it goes to
    // the history and plays the outgoing sound.
    bool dj_sendMessage(const XMPP::Message &message, bool log = true);
    void fastLogout();
    void reconnect();
    // Drops the session and logs in again once, with the last manual status.
    void reconnectOnce();
    // Logs in at start-up when the account is enabled and set to log in on its own.
    void autoLogin();
    // Sends an available status, logging in first when needed; an offline one logs out.
    void setStatus(const XMPP::Status &status, bool withPriority = false, bool isManualStatus = false);
    void showCert();
    // Whether global status changes and auto-away pass this account by; kept in memory.
    void actionSetBlock(bool blocked);
    // A directed presence to a transport or any address.
    void actionAgentSetStatus(const XMPP::Jid &jid, const XMPP::Status &status);

private slots:
    void queryVersionFinished();
    // The file offers the transfers let through become file events, in the offers part.
    void client_incomingJingle(IncomingTransfer *transfer);
    void client_incomingFileTransfer();

private:
    // The question whether to leave the gateway at jid; on Yes, actionUnregister.
    void askToUnregister(const XMPP::Jid &jid);

    class Private;
    Private *d;

public:
    // The chat window that takes messages from jid, switched to jid, else a new one;
    // null while no windows are installed.
    TabbableWidget *chatWindowFor(const XMPP::Jid &jid);
    // Opens the chat for an opened event: queued chats move into it, and it comes to the
    // front as the activation asks.
    TabbableWidget *openChat(const XMPP::Jid &jid, ActivationType activation);
    // A message window reading jid's events, wired to the account and not shown yet.
    QWidget *createEventDialog(const XMPP::Jid &jid);
    // Tells jid's message window what is left to read, and everyone that the queue changed.
    void refreshReadNext(const XMPP::Jid &jid);
    // The full JIDs of the open chat windows of a bare JID, oldest first.
    QStringList chatWindowJids(const XMPP::Jid &jid) const;
    // The real JID behind a room occupant (empty when the room hides it); others as given.
    XMPP::Jid realJid(const XMPP::Jid &jid) const;

public slots:
    TabbableWidget *actionOpenChat(const XMPP::Jid &jid);
    // Also for addresses outside the roster.
    void actionOpenChat2(const XMPP::Jid &jid);
    void actionOpenChatSpecific(const XMPP::Jid &jid);
    // fromFile: the board starts from an SVG file the user picks, else empty.
    void actionOpenWhiteboard(const XMPP::Jid &jid, bool fromFile = false);
    // The account's own JID stands in for an empty ownJid.
    void actionOpenWhiteboardSpecific(
        const XMPP::Jid &target, const XMPP::Jid &ownJid = XMPP::Jid(), bool groupChat = false, bool fromFile = false);
    void actionOpenPassiveChatSpecific(const XMPP::Jid &jid);
    void actionOpenSavedChat(const XMPP::Jid &jid);
    void actionHistory(const XMPP::Jid &jid);
    // A stored event shown again in a read-only message window.
    void actionHistoryBox(const KivEvent::Ptr &event);
    // The read-next step of an open message window; the message windows call these.
    void processReadNext(const XMPP::Jid &jid);
    void processReadNext(const UserListItem &item);
    // The message window's answers to an authorization request.
    void ed_addAuth(const XMPP::Jid &jid);
    void ed_deny(const XMPP::Jid &jid);
    // The same, and with everyQueued to every request queued, the strangers' included.
    void answerAuthorization(const XMPP::Jid &jid, bool grant, bool everyQueued);
    // The information window of a contact, room, occupant or the own account, raised
    // when open; with showStatusInfo its status page is shown.
    void actionInfo(const XMPP::Jid &jid, bool showStatusInfo = true);
    // The commands of jid to choose from (an empty node) or the command of that node run
    // at once; a contact's bare JID stands for its highest-priority resource.
    void actionExecuteCommand(const XMPP::Jid &jid, const QString &node = QString());
    // The same for exactly that JID.
    void actionExecuteCommandSpecific(const XMPP::Jid &jid, const QString &node = QString());
    // The own card, to edit and publish.
    void changeVCard();
    // Registration with the service at jid, when connected: its open dialog raised, or a
    // new one shown.
    void actionRegister(const XMPP::Jid &jid);
    // The directory search at jid, when connected: its open dialog raised, or a new one
    // shown.
    void actionSearch(const XMPP::Jid &jid);
    // The account's XML console, made on first use and kept for the account's life,
    // brought to the front.
    void showXmlConsole();
    // The window listing the offers from outside the roster, brought to the front.
    void showStrangerOffers();
    // What a feature chosen in the service browser opens for jid (and its node): its
    // registration, search, room, commands, information, or a roster entry asking for
    // presence. Other features do nothing.
    void featureActivated(const QString &feature, const XMPP::Jid &jid, const QString &node);
    // A new service browser for jid and its node, shown; chosen features come back here.
    void actionDisco(const XMPP::Jid &jid, const QString &node = QString());
    // Removes the account's registration with the service at jid; nothing is reported.
    void actionUnregister(const XMPP::Jid &jid);
    // Asks jid for its software and shows the answer (empty fields when it failed).
    void actionQueryVersion(const XMPP::Jid &jid);
    // The windows that publish the user's mood, activity and location for this account
    // alone; a new one each time.
    void actionSetMood();
    // The editor of the bookmarks, raised when open.
    void actionManageBookmarks();
    void actionSetActivity();
    void actionSetGeoLocation();
    // The status dialog for this account, prefilled from the preset of that name.
    void showStatusDialog(const QString &presetName);
    // The status dialog for a presence to that contact alone.
    void actionSendStatus(const XMPP::Jid &jid);
    // The own avatar from a picture the user chooses, and its withdrawal.
    void actionSetAvatar();
    void actionUnsetAvatar();
    // Through the opener the program installed; menus call it by name.
    void openAddContactDialog(
        const XMPP::Jid &jid = XMPP::Jid(), const QString &nick = QString(), const QString &group = QString());

    // New-message and reply windows: each returns the shown window,
    // or null when message windows are off.
    QWidget *dj_newMessage(const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread);
    QWidget *dj_replyMessage(const XMPP::Jid &jid, const QString &body, const QString &subject, const QString &thread);
    QWidget *dj_replyMessage(const XMPP::Jid &jid, const QString &body);
    QWidget *actionSendMessage(const XMPP::Jid &jid);
    QWidget *actionSendMessage(const QList<XMPP::Jid> &jids);
    QWidget *actionSendUrl(const XMPP::Jid &jid);
    // Carries out the accepted additions of a received roster exchange.
    void dj_rosterExchange(const XMPP::RosterExchangeItems &items);

public:
    using BitsOfBinaryCallback = std::function<void(bool success, const QByteArray &data, const QByteArray &mediaType)>;
    // Fetches a bits-of-binary item from owner, or from the session's cache when it has
    // it. The callback runs only while context (the account when null) lives.
    void loadBitsOfBinary(
        const XMPP::Jid &owner, const QString &cid, QObject *context, const BitsOfBinaryCallback &callback);
};
