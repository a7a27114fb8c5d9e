#pragma once

#include "accounteventkinds.h"
#include "kivevent.h"
#include "transportpopupblocks.h"

#include <QtCore/QObject>
#include <QtCore/QTimer>

class AccountRoster;
class AccountState;
class ContactResource;
class KivAccount;
class UserListItem;

namespace XMPP {
class Jid;
class Resource;
class Status;
} // namespace XMPP

// The presence of the account's contacts (its own other resources and room occupants
// included): resources coming and going with their sounds and popups, subscription
// stanzas, and the quiet start during which contacts coming online are not announced.
class ContactPresence : public QObject {
    Q_OBJECT

public:
    // The owner is passed on to the authorisation events, which name the account; never called.
    ContactPresence(AccountState &state, AccountRoster &roster, KivAccount *owner, QObject *parent = nullptr);

    void resourceAvailable(const XMPP::Jid &jid, const XMPP::Resource &resource);
    void resourceUnavailable(const XMPP::Jid &jid, const XMPP::Resource &resource);
    // Every subscription stanza becomes an authorisation event; routing decides whether
    // it is granted at once, queued or only heard.
    void subscription(const XMPP::Jid &jid, const QString &type, const QString &nick);
    // A presence error of a contact takes it offline and keeps the error's text on its entry.
    void presenceError(const XMPP::Jid &jid, int code, const QString &text);
    // The client software a resource runs, once its announced capabilities are known.
    void capsChanged(const XMPP::Jid &jid);
    // Shows a contact offline now, with the sounds and popups of each resource leaving.
    void simulateContactOffline(UserListItem *item);
    void setAllContactsOffline();

    // Contact-online notifications stay off for the window after the first presence,
    // and again for as long while contacts keep pouring in.
    void setOnlineNotifyWindow(int ms) { notifyOnlineTimer.setInterval(ms); }
    bool notifyOnlineAllowed() const { return notifyAllowed; }
    void holdNotifications();
    // Holds back the popups of a transport's users while it reports them.
    TransportPopupBlocks &transportPopupBlocks() { return popupBlocks; }
    void startQuietWindow();
    void enableNotifyOnline();

    // Room occupants' entries follow their presence in the room.
    bool hasOccupantEntry(const XMPP::Jid &jid) const;
    void takeOccupantOffline(const XMPP::Jid &jid);
    void occupantPresence(const XMPP::Jid &jid, const XMPP::Status &status);

signals:
    // A contact came online, went offline or changed its status.
    void popupRequested(AccountEventKinds::PopupType kind, const XMPP::Jid &jid);
    // A contact came online or went offline where the user hears it.
    void onlineSoundWanted();
    void offlineSoundWanted();
    // A signed presence of the resource, for its signature to be checked.
    void presenceSignatureToVerify(UserListItem *item, const XMPP::Resource &resource);
    // A subscription stanza made into an event, to be routed as an incoming one.
    void authorizationEvent(const KivEvent::Ptr &event);
    // Every contact is taken offline in between.
    void beginBulkContactUpdate();
    void endBulkContactUpdate();

private:
    // The entries a presence of jid concerns: the self entry for the session's own
    // address, else the user-list entries of that address.
    QList<UserListItem *> entriesFor(const XMPP::Jid &jid);
    bool isLocalResource(const UserListItem *item, const QString &name) const;
    // Our own session's resource runs this program; any other, what its capabilities say.
    void setClientSoftware(ContactResource &resource, const XMPP::Jid &jid, bool local) const;
    void dropResource(UserListItem *item, const XMPP::Resource &resource, bool *playSound, bool *doPopup);

    AccountState &state;
    AccountRoster &roster;
    KivAccount *const owner;
    QTimer notifyOnlineTimer;
    TransportPopupBlocks popupBlocks;
    int quietStartCount = 0;
    bool notifyAllowed = false;
};
