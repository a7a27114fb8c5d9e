#pragma once

#include "jid.h"
#include "openwindows.h"
#include "status.h"
#include "useraccount.h"

#include <optional>

class AccountEnvironment;
class AccountMessages;
class AccountPluginHooks;
class AccountPrompts;
class AccountConnection;
class CallsFront;
class ContactUpdatesManager;
class EventQueue;
class ChatSessionSettings;
class EventSettings;
class KivContactList;
class MessageSettings;
class PgpSettings;
class PresenceSettings;
class ProxyManager;
class RoomSettings;
class StatusSettings;
class VCardFactory;
enum class AccountMessageKind : int;

namespace XMPP {
class Client;
}

// What the parts of one account share: its settings, its session object and where the
// session stands. The account owns it and hands it to each part it builds.
class AccountState {
public:
    explicit AccountState(KivContactList *contactList);

    KivContactList *const contactList;
    // The program's services; null when the contact list has none.
    AccountEnvironment *const environment;
    XMPP::Client *client = nullptr;
    EventQueue *eventQueue = nullptr;
    // The calls the program gave the account; null without them.
    CallsFront *calls = nullptr;

    UserAccount settings;
    // The JID of the session (the server may change it while logging in) and the one
    // the settings name.
    XMPP::Jid sessionJid;
    XMPP::Jid configuredJid;

    // Active from login() until the session ends; logged in from the first presence on.
    bool active = false;
    bool loggedIn = false;
    bool disconnecting = false;
    bool rosterReceived = false;
    // False while the queue file is read back: no popups, no automatic opening.
    bool notificationsReady = true;

    XMPP::Status loginStatus { XMPP::Status::Offline };
    XMPP::Status lastManualStatus { XMPP::Status::Offline, QStringLiteral("") };
    bool loginWithPriority = false;
    // The SHA-1 of the own card's photo (empty for none) that the next presence carries once.
    std::optional<QByteArray> pendingPhotoHash;
    // Set once the own card named the user; the JID's node no longer stands in.
    bool nickFromVCard = false;

    // The connection part, for where the stream stands; set by the account once built.
    const AccountConnection *connection = nullptr;

    const XMPP::Jid &jid() const { return sessionJid; }
    const QString &name() const { return settings.name; }
    // The stream is up (not yet logged in, maybe).
    bool isConnected() const;
    // From the first presence on, until the session ends.
    bool isLoggedIn() const { return active && loggedIn; }
    // Logged in on a live stream and not on the way out.
    bool isAvailable() const;

    // Passive popups stay away while the user's chosen status asks for quiet.
    bool statusSuppressesPopups() const;

    // Who answers the account's questions; no and cancel when the owner set none.
    AccountPrompts *prompts = nullptr;
    AccountPrompts *promptsInUse() const;

    // The options the account reads, shared by every account of the contact list.
    const MessageSettings &messageSettings() const;
    const EventSettings &eventSettings() const;
    const PresenceSettings &presenceSettings() const;
    const RoomSettings &roomSettings() const;
    const PgpSettings &pgpSettings() const;
    StatusSettings &statusSettings() const;
    const ChatSessionSettings &chatSessionSettings() const;

    AccountMessages *messages() const;
    AccountPluginHooks *hooks() const;
    // The program's registry of open windows; null without one.
    OpenWindows *openWindows() const;
    // The account's window of type Window registered under jid; null without the registry.
    template<class Window>
    Window *findWindow(const KivAccount *account, const XMPP::Jid &jid, bool compareResource = true) const
    {
        OpenWindows *windows = openWindows();
        return windows ? windows->find<Window>(account, jid, compareResource) : nullptr;
    }
    ContactUpdatesManager *contactUpdates() const;
    VCardFactory *vcardFactory() const;
    ProxyManager *proxyManager() const;
    // "name: " before the texts of message boxes while more than one account is enabled.
    QString messagePrefix() const;
    // Through the program, which shows one message box at a time; none without it.
    void showMessage(AccountMessageKind kind, const QString &title, const QString &text) const;
};
