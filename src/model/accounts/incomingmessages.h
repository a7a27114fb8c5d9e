#pragma once

#include "heldacknowledgement.h"
#include "message.h"
#include "messagecopies.h"

#include <QtCore/QList>
#include <QtCore/QObject>

class AccountEventRouter;
class AccountGroupChat;
class AccountPgp;
class AccountRoster;
class AccountState;
class AccountWindowActions;
class KivAccount;
class OutgoingMessages;

// Incoming messages up to their event: the sender checks of forwards and carbons, the
// decryption queue that keeps a sender's messages in order, and the acceptance rules
// (content, CAPTCHA challenges, strangers, errors, the forced type, receipts) before
// the message goes to routing. The server hears that a received message was handled
// only once what the account keeps of it (history row, queued event) is on disk.
class IncomingMessages : public QObject {
    Q_OBJECT

public:
    // owner is passed on to the events, which name the account by it; never called.
    IncomingMessages(KivAccount *owner, AccountState &state, AccountRoster &roster, AccountPgp &pgp,
        AccountGroupChat &groupChat, AccountWindowActions &windowActions, AccountEventRouter &router,
        OutgoingMessages &outgoing, QObject *parent = nullptr);

    // Sessions in a row that ended because a received message could not be stored, left
    // unacknowledged for the server to send again. After that many the session goes on:
    // a message that cannot be stored stays unacknowledged, and the user is told.
    static constexpr int maxRedeliveries = 3;

    // A message the session received.
    void receive(const XMPP::Message &message);
    // hold: the held acknowledgement of the stanza that brought the message, if any.
    void accept(const XMPP::Message &message, const HeldAcknowledgement::Ptr &hold = HeldAcknowledgement::Ptr());
    // While a legacy OpenPGP payload is decrypted, later messages of the same sender wait
    // behind it, so that all are accepted in arrival order.
    void drainDecryptionQueue();
    void decryptionFinished(const XMPP::Message &decrypted, bool ok);
    int decryptionQueueSize() const { return int(decryptionQueue.size()); }
    // What a session learnt of copies and failed stores ends with it.
    void sessionEnded();

signals:
    // A fresh CAPTCHA challenge (the display message that carries it) of the room it
    // guards, or of the service or contact that sent it: the windows above show the
    // prompt over the window of that JID.
    void captchaRequested(const XMPP::Jid &room, const XMPP::Message &challenge);
    // Whether what came from jid was encrypted.
    void resourceSecurityLearned(const XMPP::Jid &jid, bool secure);
    // A new session, so that the server sends again what this one did not acknowledge.
    void reconnectWanted();

private:
    struct Pending {
        XMPP::Message message;
        HeldAcknowledgement::Ptr hold;
    };

    HeldAcknowledgement::Owner acknowledgementOwner();
    // A store could not keep a received message: returns whether it stays unacknowledged.
    bool storeFailed(const QString &store);
    // Every store of a received message kept it.
    void stored();
    // Once for each run of failures: the store named cannot keep what the account receives.
    void tellUser(const QString &store);
    bool needsDecryption(const XMPP::Message &message) const;
    // Queues a message behind an earlier one of the same sender that waits for its
    // decryption; false when none waits.
    bool holdBehindDecryption(const Pending &pending);
    // A message from a room occupant: a room window is open for its bare JID.
    bool isRoomPrivateMessage(const XMPP::Jid &sender) const;
    bool receiptWanted(const XMPP::Jid &peer) const;

    KivAccount *const owner;
    AccountState &state;
    AccountRoster &roster;
    AccountPgp &pgp;
    AccountGroupChat &groupChat;
    AccountWindowActions &windowActions;
    AccountEventRouter &router;
    OutgoingMessages &outgoing;
    // Messages in arrival order whose head is being decrypted or about to be.
    QList<Pending> decryptionQueue;
    bool decrypting = false;
    MessageCopies copies;
    // Sessions in a row in which a store failed, and whether the current one is such.
    int failedSessions = 0;
    bool failedThisSession = false;
    bool userTold = false;
};
