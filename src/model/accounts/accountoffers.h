#pragma once

#include "accountshares.h"
#include "advancedconnector.h"
#include "kivevent.h"

#include <QtCore/QObject>

#include <memory>

class AccountRoster;
class AccountState;
class CallsFront;
class IncomingTransfer;
class KivAccount;
class Transfers;

namespace XMPP {
class Jid;
}

// What the account makes of the offers of its transfers and calls: it builds the transfers
// and has the program make the calls for the session object, and gives them the account's
// rules on strangers and the program's shares; the file offers the transfers let through
// become file events, and opening an event of a file offer or a call asks for its window.
class AccountOffers : public QObject {
    Q_OBJECT

public:
    // The owner is passed on to the calls and the refusal notices, which name the account;
    // never called.
    AccountOffers(AccountState &state, KivAccount *owner, AccountRoster &roster, QObject *parent = nullptr);
    ~AccountOffers() override;

    // Once the session object exists.
    void create();
    Transfers *transfers() const { return transfers_; }
    // Null when the program gave the account no calls.
    CallsFront *calls() const { return calls_.get(); }
    // The calls go before the session object, the transfers after it, so that the files of
    // its sessions are forgotten as they go.
    void dropCalls();
    void dropTransfers();

    // The data-transfer settings (in-band only, the SOCKS5 proxy) and the STUN/TURN servers.
    void applyFileTransferSettings();
    void applyCallIceSettings(const XMPP::AdvancedConnector::Proxy &proxy);

    // A Jingle offer of files, and the stream-initiation offer announced last (none when
    // it is taken already), become file events.
    void takeJingleOffer(IncomingTransfer *transfer);
    void takeStreamOffer();
    // The offer the event carries leaves the queue and its window is asked for: the file
    // offer's with transferWanted(), the call's through the calls; an incoming call whose
    // call is gone (read back after a restart) is dropped. False when the event carries no
    // Jingle file offer, or is no call event.
    bool openFileEvent(const KivEvent::Ptr &event);
    bool openCallEvent(const KivEvent::Ptr &event);

signals:
    // An offer's event, to be routed as one that came in now.
    void eventReady(const KivEvent::Ptr &event);
    void transferWanted(IncomingTransfer *transfer);
    void queueChanged();

private:
    // True for a JID in no roster entry while the user ignores non-roster contacts.
    bool ignoresStranger(const XMPP::Jid &jid) const;
    // The opened event leaves the queue and its contact's row follows.
    void takeOffQueue(const KivEvent::Ptr &event);

    AccountState &state;
    KivAccount *const owner;
    AccountRoster &roster;
    AccountShares shares;
    Transfers *transfers_ = nullptr;
    std::unique_ptr<CallsFront> calls_;
};
